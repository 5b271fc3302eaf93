// PNG with libpng: palette images as a PLTE of 2^bpp entries at their own depth, 24-bit
// images as 8-bit RGB; pHYs in pixels per metre. libpng's errors return through its
// longjmp and its warnings are dropped.
#include <csetjmp>

#include <png.h>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

void PngError(png_structp png, png_const_charp message) {
    auto* image = static_cast<CxImage*>(png_get_error_ptr(png));
    if (image) image->SetLastError(message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame across setjmp.
bool WritePng(CxImage& image, FILE* file, png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    const uint32_t w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBpp();
    png_init_io(png, file);
    if (bpp <= 8) {
        png_set_IHDR(png, info, w, h, int(bpp), PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        RGBQUAD pal[256];
        cx::FullPalette(image, pal);
        png_color colors[256];
        const int count = 1 << bpp;
        for (int i = 0; i < count; ++i) colors[i] = png_color{pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue};
        png_set_PLTE(png, info, colors, count);
    } else {
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_bgr(png);
    }
    png_set_pHYs(png, info, uint32_t(image.GetXPelsPerMeter()), uint32_t(image.GetYPelsPerMeter()),
                 PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, cx::RowFromTop(image, y));
    png_write_end(png, info);
    return true;
}

}  // namespace

bool EncodePng(CxImage& image, FILE* file) {
    if (image.GetBpp() != 1 && image.GetBpp() != 4 && image.GetBpp() != 8 && image.GetBpp() != 24) {
        image.SetLastError("PNG: unsupported bit depth");
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &image, PngError, PngWarning);
    if (!png) {
        image.SetLastError("PNG: not enough memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    bool ok = info && WritePng(image, file, png, info);
    if (!info) image.SetLastError("PNG: not enough memory");
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}
