/*
 * Implements a converter handle's document. Open resolves the PDF path and opens it in the
 * rasteriser. ConvertPageAs renders a page, lowers its DPI through ApplyMemoryGuard when needed,
 * names the file with OutputPath and hands the bitmap and PageSettings to a page writer. Close
 * ends the document and finishes the multipage TIFF writer. Setters only store options, clamping
 * or ignoring out-of-range values, and every page call reads them anew, so options may change
 * between pages. The caller's placed-file record is cleared at each page and at close, and Placed
 * fills it.
 */
#include "convcontext.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "convpaths.h"
#include "fsutil.h"
#include "raster/pagebmp.h"
#include "raster/pagerasterizer.h"
#include "textutil.h"
#include "writer/pagewriter.h"

namespace {

// DPI dropped per guard step, on both axes at once.
constexpr int kGuardStep = 10;

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

CConvertContext::CConvertContext()
    : rasterizer(std::make_unique<CPageRasterizer>()), tiffWriter(std::make_unique<CPageImageWriter>()) {}

CConvertContext::~CConvertContext() {
    rasterizer.reset();
    tiffWriter.reset();  // completes a multipage file
}

int CConvertContext::Open(const char* path, const char* ownerPassword, const char* userPassword) {
    if (path == nullptr) return CONV_ERR_NO_FILE;
    std::string full = vc::fs::FullPath(path);
    // An unresolvable path, one over kMaxPathChars characters, or a missing file all give
    // CONV_ERR_NO_FILE.
    if (full.empty() || vc::fs::CharCount(full) > kMaxPathChars || !FileExists(full.c_str())) return CONV_ERR_NO_FILE;

    const vc::SplitPath parts = vc::SplitPathParts(full);
    // Options set before Open win; only empty ones take the PDF's folder and name.
    if (outputFolder.empty()) outputFolder = parts.folder;
    if (baseName.empty()) baseName = parts.name;

    switch (rasterizer->Open(full.c_str(), ownerPassword, userPassword)) {
        case RASTER_OPEN_OK: return CONV_OK;
        case RASTER_OPEN_FAILED: return CONV_ERR_OPEN_FAILED;
        case RASTER_OPEN_ENCRYPTED: return CONV_ERR_PASSWORD;
        default: return CONV_ERR_UNEXPECTED;
    }
}

int CConvertContext::Close() {
    if (placedFile) placedFile->placed = 0;
    rasterizer->Close();
    // The multipage file is complete only now: one that cannot take its place fails the close.
    return tiffWriter->CloseTiffFile() ? CONV_OK : CONV_ERR_WRITE;
}

int CConvertContext::GetPageCount() const { return rasterizer->GetPageCount(); }

// Re-reads the page size after each lowering: from 120 x 120, a page that is too large tries 110,
// then 100, and so on. Both axes drop by 10, so unequal DPIs keep their difference but not their
// ratio. The rasteriser keeps the lowered DPI.
bool CConvertContext::ApplyMemoryGuard(int page) {
    int x = xDpi, y = yDpi;
    for (;;) {
        uint64_t width = static_cast<uint64_t>(std::max(0, rasterizer->GetPageWidth(page)));
        uint64_t height = static_cast<uint64_t>(std::max(0, rasterizer->GetPageHeight(page)));
        if (width * height * 3 < kPageRasterLimit) break;  // both below 2^31: no overflow
        if (x <= kGuardStep || y <= kGuardStep) return false;
        x -= kGuardStep;
        y -= kGuardStep;
        rasterizer->SetParam(RASTER_PARAM_DPI, x, y);
    }
    renderedXDpi = x;
    renderedYDpi = y;
    return true;
}

std::string CConvertContext::OutputPath(int page, const char* fileName) const {
    std::string ext = GetConvTypeExtension(imageType);
    // A multipage TIFF uses one name for all pages, ignoring both page and fileName.
    if (imageType == CONV_TYPE_TIF && multipage) return outputFolder + baseName + "." + ext;
    if (fileName != nullptr) {
        const std::string name = fileName;
        // A fileName that already ends in the extension, in any case, is kept as it is; otherwise
        // the extension is appended.
        if (vc::EqualsAsciiNoCase(vc::SplitPathParts(name).ext, "." + ext)) return outputFolder + name;
        return outputFolder + name + "." + ext;
    }
    char number[16];
    // Page 7 gives base00007; past 99999 more digits appear, and the buffer holds them for any
    // int.
    std::snprintf(number, sizeof number, "%05d", page);
    return outputFolder + baseName + number + "." + ext;
}

int CConvertContext::ConvertPageAs(int page, const char* fileName) {
    // Cleared first so a failing call never leaves an earlier file's record in place.
    if (placedFile) placedFile->placed = 0;
    if (page < 1 || page > rasterizer->GetPageCount()) return CONV_ERR_PAGE;

    uint8_t* bmp = nullptr;
    uint32_t bmpSize = 0;
    try {
        rasterizer->SetParam(RASTER_PARAM_ZOOM, zoom);
        // Reset to the configured DPI on each page, since the guard may have lowered it for an
        // earlier page.
        rasterizer->SetParam(RASTER_PARAM_DPI, xDpi, yDpi);
        rasterizer->SetParam(RASTER_PARAM_DRAW_TEXT, drawText);
        if (!ApplyMemoryGuard(page) || !rasterizer->RenderPage(page)) return CONV_ERR_PAGE;
        bmp = rasterizer->GetBmp(&bmpSize);
    } catch (const std::exception&) {
        return CONV_ERR_PAGE;
    }
    if (bmp == nullptr) return CONV_ERR_PAGE;

    bool written = false;
    try {
        lastOutputPath = OutputPath(page, fileName);
        if (vc::fs::CharCount(lastOutputPath) > kMaxPathChars) return CONV_ERR_WRITE;
        if (!FolderExists(outputFolder.c_str())) CreateFolderChain(outputFolder.c_str());

        std::unique_ptr<CPageImageWriter> pageWriter;
        CPageImageWriter* writer = tiffWriter.get();
        // Only a multipage TIFF uses the context's writer, which gathers pages until Close; every
        // other page gets a writer that is destroyed when the call returns.
        if (!(imageType == CONV_TYPE_TIF && multipage)) {
            pageWriter = std::make_unique<CPageImageWriter>();
            writer = pageWriter.get();
        }
        const PageImage image{bmp, bmpSize, rasterizer->GetBitmapWidth(), rasterizer->GetBitmapHeight()};
        writer->SetPlacement(
            {.keepExisting = keepExisting, .durable = flush, .placed = [this](const struct stat& st) { Placed(st); }});
        // The writer gets the configured DPI, not the DPI the guard rendered at.
        written = writer->WritePage(image, PageSettings(), lastOutputPath.c_str());
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) return CONV_ERR_WRITE;

    // Checked only when both callbacks are set, and only after the write, so an aborted call still
    // leaves its file.
    if (abortQuery != nullptr && abortNotify != nullptr && abortQuery() == 2) {
        abortNotify(0);
        return CONV_ERR_ABORTED;
    }
    return CONV_OK;
}

// Sets placed to 1 and copies the file's device, inode, size, and modification and status-change
// times, each widened to 64 bits.
void CConvertContext::Placed(const struct stat& status) {
    if (!placedFile) return;
    *placedFile = CONVPLACEDFILE{1,
                                 uint64_t(status.st_dev),
                                 uint64_t(status.st_ino),
                                 int64_t(status.st_size),
                                 int64_t(status.st_mtim.tv_sec),
                                 int64_t(status.st_mtim.tv_nsec),
                                 int64_t(status.st_ctim.tv_sec),
                                 int64_t(status.st_ctim.tv_nsec)};
}

PageOutputSettings CConvertContext::PageSettings() const {
    PageOutputSettings s;
    s.imageType = imageType;
    s.bitsPerPixel = bitsPerPixel;
    s.grayscale = grayscale;
    s.compression = compression;
    s.quality = quality;
    s.xDpi = xDpi;
    s.yDpi = yDpi;
    s.rotation = rotation;
    s.customWidth = customWidth;
    s.customHeight = customHeight;
    s.multipage = multipage;
    s.plateMode = cmykPlate;
    s.shiftRed = shiftRed;
    s.shiftGreen = shiftGreen;
    s.shiftBlue = shiftBlue;
    s.reservedFlag = reservedFlag;
    s.background = backgroundColor;
    return s;
}

void CConvertContext::SetOutputFolder(const char* folder) {
    // Null, empty or unresolvable folders keep the current one; a folder set here ends in a slash
    // so names can be appended directly.
    if (folder == nullptr || *folder == '\0') return;
    const std::string full = vc::fs::FullPath(folder);
    if (full.empty()) return;
    outputFolder = vc::fs::WithFinalSlash(full);
}

void CConvertContext::SetBaseName(const char* name) {
    if (name == nullptr || *name == '\0') return;
    baseName = name;
}

// For example, 5 becomes 10 and 500 becomes 200.
void CConvertContext::SetZoom(int percent) { zoom = Clamp(percent, 10, 200); }

void CConvertContext::SetImageType(int type) {
    // Out-of-range types fall back to BMP, not to the TIFF default.
    imageType = type >= 1 && type <= CONV_TYPE_COUNT ? type : CONV_TYPE_BMP;
}

void CConvertContext::SetXDpi(int dpi) { xDpi = Clamp(dpi, 72, 1200); }
void CConvertContext::SetYDpi(int dpi) { yDpi = Clamp(dpi, 72, 1200); }

void CConvertContext::SetWidth(int pixels) {
    // Values below 1 are ignored, so a width set earlier cannot be returned to 0 through this
    // setter.
    if (pixels >= 1) customWidth = pixels;
}

void CConvertContext::SetHeight(int pixels) {
    if (pixels >= 1) customHeight = pixels;
}

void CConvertContext::SetReservedData(int value, void* data) {
    if (value == 0) return;
    reservedValue = value;
    reservedData = data;
}

void CConvertContext::SetAbortNotify(CONVNOTIFYPROC proc) {
    // Null is ignored, so a callback once set cannot be cleared through this setter.
    if (proc != nullptr) abortNotify = proc;
}

void CConvertContext::SetAbortQuery(CONVQUERYPROC proc) {
    if (proc != nullptr) abortQuery = proc;
}

void CConvertContext::SetRgbShift(int red, int green, int blue) {
    shiftRed = red;
    shiftGreen = green;
    shiftBlue = blue;
}
