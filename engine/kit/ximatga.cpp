// TGA, uncompressed, bottom-left origin: 24-bit true colour (type 2), 8-bit grey with the
// identity ramp (type 3), or 8-bit colour-mapped with a 256-entry 24-bit map (type 1).
#include <utility>
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

bool IsIdentityGray(const CxImage& image) {
    if (image.GetBpp() != 8 || image.GetNumColors() != 256) return false;
    const RGBQUAD* pal = image.GetPalette();
    for (uint32_t i = 0; i < 256; ++i)
        if (pal[i].rgbRed != i || pal[i].rgbGreen != i || pal[i].rgbBlue != i) return false;
    return true;
}

}  // namespace

bool EncodeTga(CxImage& image, FILE* file) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    if (w > 0xFFFF || h > 0xFFFF) {
        image.SetLastError("TGA Images must be 65535 pixels or less in width and height");
        return false;
    }
    const bool rgb = image.GetBpp() == 24;
    const bool gray = !rgb && IsIdentityGray(image);
    const bool mapped = !rgb && !gray;

    cx::Out out(file);
    out.U8(0);                       // no image id
    out.U8(mapped ? 1 : 0);          // colour map type
    out.U8(rgb ? 2 : gray ? 3 : 1);  // image type
    out.LE16(0);                     // first map entry
    out.LE16(mapped ? 256 : 0);      // map length
    out.U8(mapped ? 24 : 0);         // map entry size
    out.LE16(0);                     // x origin
    out.LE16(0);                     // y origin
    out.LE16(w);
    out.LE16(h);
    out.U8(rgb ? 24 : 8);
    out.U8(0);  // no alpha, bottom-left origin
    if (mapped) {
        RGBQUAD pal[256];
        cx::FullPalette(image, pal);
        for (const RGBQUAD& c : pal) {
            out.U8(c.rgbBlue);
            out.U8(c.rgbGreen);
            out.U8(c.rgbRed);
        }
    }
    std::vector<uint8_t> row(w);
    for (uint32_t y = 0; y < h && out.Ok(); ++y) {  // bottom row first
        if (rgb) {
            out.Bytes(std::as_const(image).GetBits(y), size_t(w) * 3);
        } else {
            cx::RowIndices(image, h - 1 - y, row.data());
            out.Bytes(row.data(), w);
        }
    }
    if (!out.Flush()) {
        image.SetLastError("can't write TGA file");
        return false;
    }
    return true;
}
