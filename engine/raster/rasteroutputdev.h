// Poppler's Splash output device with this engine's changes: a text switch, a per-axis
// page limit of 14400 points with oversized images left out of a limited page, and the
// page BMP image of the current page.
#pragma once

#include <SplashOutputDev.h>

#include <cstdint>

#include "pagebmp.h"

class CRasterOutputDev : public SplashOutputDev {
public:
    // The page limit per axis, in points.
    static constexpr double kMaxPagePoints = 14400.0;
    // Images wider or taller than this many samples are skipped on a limited page.
    static constexpr int kMaxImageSamples = 14400;

    // 24-bit blue-green-red, rows top-down without padding, white paper.
    CRasterOutputDev();

    // Limits a page raster of width x height pixels at hDpi x vDpi to 14400 points per
    // axis and sets pageClamped for the next page accordingly. Poppler makes the bitmap
    // inside its own page start, so the rasteriser calls this before it draws and asks
    // for the limited part of the page.
    void clampPageSize(double hDpi, double vDpi, int64_t* width, int64_t* height);
    int isPageClamped() const { return pageClamped; }

    void setDrawText(int value) { drawText = value; }
    int getDrawText() const { return drawText; }

    // The page BMP image of the page last drawn; null when it cannot be made.
    uint8_t* getBmpFile();
    uint32_t getBmpFileSize() const { return pageBmp.getBmpFileSize(); }

    void startPage(int pageNum, GfxState* state, XRef* xref) override;
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                  CharCode code, int nBytes, const Unicode* u, int uLen) override;
    bool beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code, const Unicode* u,
                        int uLen) override;
    void endType3Char(GfxState* state) override;
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                   bool interpolate, const int* maskColors, bool inlineImg) override;

private:
    int drawText = 1;
    int pageClamped = 0;
    CPageBmp pageBmp;
};
