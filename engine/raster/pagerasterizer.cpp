#include "pagerasterizer.h"

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <goo/GooString.h>

#include <climits>
#include <cmath>
#include <mutex>
#include <optional>

#include "rasteroutputdev.h"

namespace {

// Poppler's process-wide settings, shared by every live rasteriser.
std::mutex globalParamsMutex;
int globalParamsUsers = 0;

void DiscardDiagnostic(ErrorCategory, Goffset, const char*) {}

std::optional<GooString> Password(const char* text) {
    if (!text) return std::nullopt;
    return GooString(text);
}

// (int)(value + 0.5) as the page size functions and Poppler's page start round, saturated
// so that no page size is undefined behaviour.
int RoundedPixels(double value) {
    const double rounded = value + 0.5;
    if (!(rounded < static_cast<double>(INT_MAX))) return rounded >= 0 ? INT_MAX : 0;
    return rounded < 0 ? 0 : static_cast<int>(rounded);
}

// A page size in pixels as Poppler's page start makes it: (int)(size + 0.5), at least 1.
// Kept in 64 bits (capped far beyond any raster) so that the limit can be applied first.
int64_t PageStartPixels(double size) {
    double rounded = std::floor(size + 0.5);
    if (!(rounded >= 1)) return 1;
    if (rounded > 1e18) rounded = 1e18;
    return static_cast<int64_t>(rounded);
}

}  // namespace

CPageRasterizer::CPageRasterizer() {
    std::lock_guard<std::mutex> lock(globalParamsMutex);
    setErrorCallback(DiscardDiagnostic);
    if (globalParamsUsers == 0) {
        globalParams = std::make_unique<GlobalParams>();
        globalParams->setupBaseFonts(nullptr);
    }
    ++globalParamsUsers;
}

CPageRasterizer::~CPageRasterizer() {
    Close();
    std::lock_guard<std::mutex> lock(globalParamsMutex);
    if (globalParamsUsers > 0) --globalParamsUsers;
    if (globalParamsUsers == 0) globalParams.reset();
}

int CPageRasterizer::GetGlobalParamsUsers() {
    std::lock_guard<std::mutex> lock(globalParamsMutex);
    return globalParamsUsers;
}

int CPageRasterizer::Open(const char* path, const char* ownerPassword, const char* userPassword) {
    Close();
    if (!path) return RASTER_OPEN_FAILED;
    auto doc =
        std::make_unique<PDFDoc>(std::make_unique<GooString>(path), Password(ownerPassword), Password(userPassword));
    if (!doc->isOk()) {
        return doc->getErrorCode() == errEncrypted ? RASTER_OPEN_ENCRYPTED : RASTER_OPEN_FAILED;
    }
    auto device = std::make_unique<CRasterOutputDev>();
    device->startDoc(doc.get());
    document = std::move(doc);
    outputDevice = std::move(device);
    return RASTER_OPEN_OK;
}

int CPageRasterizer::Close() {
    document.reset();
    outputDevice.reset();
    rendered = false;
    return 1;
}

int CPageRasterizer::IsOpen() const { return document && outputDevice ? 1 : 0; }

int CPageRasterizer::GetPageCount() const { return document ? document->getNumPages() : 0; }

int CPageRasterizer::SetParam(int code, int a, int b) {
    if (!IsOpen()) return 0;
    switch (code) {
        case RASTER_PARAM_ZOOM:
            if (a <= 0) return 0;
            zoom = a;
            hScale = (a * 0.01) * (xDpi * (1.0 / 72));
            vScale = (a * 0.01) * (yDpi * (1.0 / 72));
            return 1;
        case RASTER_PARAM_DPI:
            if (a <= 0 || b <= 0) return 0;
            xDpi = a;
            yDpi = b;
            hScale = (zoom * 0.01) * (a * (1.0 / 72));
            vScale = (zoom * 0.01) * (b * (1.0 / 72));
            return 1;
        case RASTER_PARAM_RESERVED: return a >= 1 && a <= 3 ? 1 : 0;
        case RASTER_PARAM_DRAW_TEXT: outputDevice->setDrawText(a); return 1;
        default: return 0;
    }
}

int CPageRasterizer::GetPageWidth(int page) const {
    if (!IsOpen() || page < 1 || page > GetPageCount()) return 0;
    const Page* p = document->getPage(page);
    if (!p) return 0;
    const PDFRectangle* box = p->getCropBox();
    return RoundedPixels((box->x2 - box->x1) * hScale);
}

int CPageRasterizer::GetPageHeight(int page) const {
    if (!IsOpen() || page < 1 || page > GetPageCount()) return 0;
    const Page* p = document->getPage(page);
    if (!p) return 0;
    const PDFRectangle* box = p->getCropBox();
    return RoundedPixels((box->y2 - box->y1) * vScale);
}

int CPageRasterizer::RenderPage(int page) {
    rendered = false;
    if (!IsOpen() || page < 1 || page > GetPageCount()) return 0;
    Page* p = document->getPage(page);
    if (!p) return 0;  // Poppler would silently draw nothing

    const double hDpi = zoom == 100 ? xDpi : hScale * 72.0;
    const double vDpi = zoom == 100 ? yDpi : vScale * 72.0;
    const PDFRectangle* box = p->getCropBox();
    const double boxWidth = box->x2 - box->x1;
    const double boxHeight = box->y2 - box->y1;
    if (boxWidth == 0 || boxHeight == 0) return 0;

    // The raster size Poppler will make, computed as its graphics state does: the page's
    // own rotation by 90 or 270 degrees swaps the crop box's axes.
    const int rotate = p->getRotate();
    const bool sideways = rotate == 90 || rotate == 270;
    int64_t width = PageStartPixels(hDpi / 72.0 * (sideways ? boxHeight : boxWidth));
    int64_t height = PageStartPixels(vDpi / 72.0 * (sideways ? boxWidth : boxHeight));
    outputDevice->clampPageSize(hDpi, vDpi, &width, &height);
    // Poppler cannot address a raster of 2 GiB or more; asking would only print a complaint.
    if (width > INT_MAX / 3 || height > INT_MAX || width * 3 * height > INT_MAX) return 0;

    if (outputDevice->isPageClamped()) {
        // Only the top-left part of the turned page is drawn, at the limited size.
        document->displayPageSlice(outputDevice.get(), page, hDpi, vDpi, 0, false, true, true, 0, 0,
                                   static_cast<int>(width), static_cast<int>(height));
    } else {
        document->displayPage(outputDevice.get(), page, hDpi, vDpi, 0, false, true, true);
    }

    // Poppler falls back to a 1 x 1 raster when it cannot allocate the page's.
    const int drawnWidth = outputDevice->getBitmapWidth();
    const int drawnHeight = outputDevice->getBitmapHeight();
    if (drawnWidth != width || drawnHeight != height) return 0;
    bitmapWidth = drawnWidth;
    bitmapHeight = drawnHeight;
    rendered = true;
    return 1;
}

uint8_t* CPageRasterizer::GetBmp(uint32_t* size) {
    if (size) *size = 0;
    if (!IsOpen() || !rendered) return nullptr;
    uint8_t* block = outputDevice->getBmpFile();
    if (block && size) *size = outputDevice->getBmpFileSize();
    return block;
}

int CPageRasterizer::IsPageClamped() const { return outputDevice ? outputDevice->isPageClamped() : 0; }
