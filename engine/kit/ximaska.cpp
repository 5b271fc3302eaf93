// SKA: u16 width, u16 height, u8 3, u32 0x01000000, 256 palette entries of red, green,
// blue, then one index per pixel from the top row down (little-endian, no row padding).
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

bool EncodeSka(CxImage& image, FILE* file) {
    if (image.GetBpp() > 8) {
        image.SetLastError("SKA Images must be 8 bit or less");
        return false;
    }
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    if (w > 0xFFFF || h > 0xFFFF) {
        image.SetLastError("SKA Images must be 65535 pixels or less in width and height");
        return false;
    }
    RGBQUAD pal[256];
    cx::FullPalette(image, pal);

    cx::Out out(file);
    out.LE16(w);
    out.LE16(h);
    out.U8(3);
    out.LE32(0x01000000);
    for (const RGBQUAD& c : pal) {
        out.U8(c.rgbRed);
        out.U8(c.rgbGreen);
        out.U8(c.rgbBlue);
    }
    std::vector<uint8_t> row(w);
    for (uint32_t y = 0; y < h && out.Ok(); ++y) {
        cx::RowIndices(image, y, row.data());
        out.Bytes(row.data(), w);
    }
    if (!out.Flush()) {
        image.SetLastError("can't write SKA file");
        return false;
    }
    return true;
}
