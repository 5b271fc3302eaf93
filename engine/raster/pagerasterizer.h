// The engine's only contact with Poppler: opens one PDF document, renders one page at a
// time in 24-bit blue-green-red and hands the page out as a page BMP image (pagebmp.h).
//
// Use: Open, then per page SetParam (zoom, DPI, text switch), optionally GetPageWidth and
// GetPageHeight, RenderPage, GetBmp; Close (or destroy). One thread at a time per object;
// objects are created and destroyed on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

class PDFDoc;
class CRasterOutputDev;

// Parameter codes of CPageRasterizer::SetParam.
enum {
    RASTER_PARAM_ZOOM = 1,       // a = zoom percent, accepted when a > 0
    RASTER_PARAM_DPI = 2,        // a, b = horizontal, vertical DPI, accepted when both > 0
    RASTER_PARAM_RESERVED = 3,   // accepted when 1 <= a <= 3; changes nothing
    RASTER_PARAM_DRAW_TEXT = 4,  // a = 0: characters of ordinary fonts are not painted
};

// Results of CPageRasterizer::Open.
enum {
    RASTER_OPEN_OK = 1,
    RASTER_OPEN_FAILED = -1,     // not a PDF, damaged, unreadable, missing
    RASTER_OPEN_ENCRYPTED = -2,  // encrypted, and the passwords given do not open it
};

class CPageRasterizer {
public:
    // The first live rasteriser of the process creates Poppler's settings object and
    // silences its diagnostics; the last one destroyed releases the settings.
    CPageRasterizer();
    ~CPageRasterizer();
    CPageRasterizer(const CPageRasterizer&) = delete;
    CPageRasterizer& operator=(const CPageRasterizer&) = delete;

    // Passwords may be null (none); "" is the same as none. A document already open is
    // closed first. Returns RASTER_OPEN_OK, RASTER_OPEN_FAILED or RASTER_OPEN_ENCRYPTED.
    int Open(const char* path, const char* ownerPassword, const char* userPassword);
    // Releases the document, the output device and the last page BMP image; returns 1.
    int Close();
    int IsOpen() const;        // 1 when a document and its output device are held
    int GetPageCount() const;  // 0 without a document

    // 1 when accepted, 0 when refused or when no document is open (nothing changes then).
    int SetParam(int code, int a, int b = 0);

    // Pixel size of a page's crop box at the current parameters, ignoring the page's own
    // rotation: (int)(extent * scale + 0.5), saturated at INT32_MAX. 0 without a
    // document or for a page outside 1..count.
    int GetPageWidth(int page) const;
    int GetPageHeight(int page) const;

    // Draws the page; 1 on success. 0 without a document, for a page outside 1..count, a
    // page Poppler cannot load, a crop box of zero width or height, or a raster that could
    // not be made at the page's size. Each axis is limited to 14400 points at the
    // resolution; images wider or taller than 14400 samples are left out of a page so
    // limited.
    int RenderPage(int page);

    // The last rendered page as a complete BMP file and its size in bytes; null without a
    // document, before the first render, after a failed render, or when the image cannot
    // be made. The block stays owned here and is valid until the next RenderPage or
    // Close; the caller may read and write it until then.
    uint8_t* GetBmp(uint32_t* size);

    // Pixel size of the last rendered page's bitmap (kept across Close).
    int GetBitmapWidth() const { return bitmapWidth; }
    int GetBitmapHeight() const { return bitmapHeight; }

    // 1 when the last rendered page was limited to 14400 points in an axis.
    int IsPageClamped() const;

    // Number of live rasterisers in the process.
    static int GetGlobalParamsUsers();

private:
    std::unique_ptr<PDFDoc> document;
    std::unique_ptr<CRasterOutputDev> outputDevice;
    int zoom = 100;
    int xDpi = 72;
    int yDpi = 72;
    double hScale = 1.0;
    double vScale = 1.0;
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    bool rendered = false;  // the device's bitmap holds the page last asked for
};
