#include "rasteroutputdev.h"

#include <splash/SplashBitmap.h>

namespace {

SplashColor kPaperWhite = {255, 255, 255, 0};

}  // namespace

CRasterOutputDev::CRasterOutputDev() : SplashOutputDev(splashModeBGR8, 1, false, kPaperWhite, true) {
    setFontAntialias(true);
    setVectorAntialias(true);
}

void CRasterOutputDev::clampPageSize(double hDpi, double vDpi, int64_t* width, int64_t* height) {
    // Products rather than quotients: 8400 pixels at 42 DPI are exactly 14400 points.
    pageClamped = 0;
    if (static_cast<double>(*width) * 72.0 > kMaxPagePoints * hDpi) {
        *width = static_cast<int64_t>(kMaxPagePoints * hDpi / 72.0);
        pageClamped = 1;
    }
    if (static_cast<double>(*height) * 72.0 > kMaxPagePoints * vDpi) {
        *height = static_cast<int64_t>(kMaxPagePoints * vDpi / 72.0);
        pageClamped = 1;
    }
}

void CRasterOutputDev::startPage(int pageNum, GfxState* state, XRef* xref) {
    SplashOutputDev::startPage(pageNum, state, xref);
    pageBmp.invalidate();
}

void CRasterOutputDev::drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                                double originY, CharCode code, int nBytes, const Unicode* u, int uLen) {
    if (drawText == 0) return;
    SplashOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
}

// With text off a Type 3 glyph is not taken from the glyph cache: returning false makes
// Poppler run the glyph's own content as ordinary graphics, so Type 3 text still shows.
bool CRasterOutputDev::beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code,
                                      const Unicode* u, int uLen) {
    if (drawText == 0) return false;
    return SplashOutputDev::beginType3Char(state, x, y, dx, dy, code, u, uLen);
}

// Poppler calls this after every Type 3 glyph; the base pops the glyph begun by
// beginType3Char, which did not happen with text off.
void CRasterOutputDev::endType3Char(GfxState* state) {
    if (drawText == 0) return;
    SplashOutputDev::endType3Char(state);
}

void CRasterOutputDev::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors, bool inlineImg) {
    if (pageClamped && (width > kMaxImageSamples || height > kMaxImageSamples)) {
        // The generic device only reads past an inline image's data, which the content
        // parser needs to find the operators after it.
        OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
        return;
    }
    SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
}

uint8_t* CRasterOutputDev::getBmpFile() {
    if (uint8_t* built = pageBmp.getBmpFile(nullptr, 0, 0, 0)) return built;
    SplashBitmap* bitmap = getBitmap();
    if (!bitmap || bitmap->getMode() != splashModeBGR8) return nullptr;
    uint8_t* file =
        pageBmp.getBmpFile(bitmap->getDataPtr(), bitmap->getRowSize(), bitmap->getWidth(), bitmap->getHeight());
    // Poppler's raster stays with the device: the next page of the same size is drawn into it
    // again rather than into fresh memory.
    return file;
}
