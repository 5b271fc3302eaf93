// PCX version 5, run-length encoded, each plane line encoded on its own:
//   1 bit:  one 1-bit plane, 1 = white;
//   4 bits: four 1-bit planes, the 16 colours in the header;
//   8 bits: one 8-bit plane, the 256 colours after the data (0x0C, then red, green, blue);
//   24 bits: three 8-bit planes, red, green, blue.
#include <algorithm>
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

void PutRle(cx::Out& out, const uint8_t* data, size_t size, std::vector<uint8_t>& buf) {
    buf.clear();
    size_t i = 0;
    while (i < size) {
        uint8_t b = data[i];
        size_t run = 1;
        while (i + run < size && run < 63 && data[i + run] == b) ++run;
        if (run > 1 || b >= 0xC0) buf.push_back(uint8_t(0xC0 | run));
        buf.push_back(b);
        i += run;
    }
    out.Bytes(buf.data(), buf.size());
}

// The 128-byte header.
void PutHeader(cx::Out& out, const CxImage& image, uint32_t planes, uint32_t bitsPerPlane, uint64_t bytesPerLine,
               const RGBQUAD pal[256]) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBpp();
    out.U8(0x0A);  // manufacturer
    out.U8(5);     // version
    out.U8(1);     // run-length encoding
    out.U8(bitsPerPlane);
    out.LE16(0);
    out.LE16(0);
    out.LE16(w - 1);
    out.LE16(h - 1);
    out.LE16(uint32_t(std::clamp(image.GetXDPI(), 0, 0xFFFF)));
    out.LE16(uint32_t(std::clamp(image.GetYDPI(), 0, 0xFFFF)));
    for (uint32_t i = 0; i < 16; ++i) {  // header palette
        RGBQUAD c = pal[i];
        if (bpp == 1) {
            uint8_t v = i == 1 ? 255 : 0;  // black and white, 1 = white
            c = RGBQUAD{v, v, v, 0};
        } else if (bpp != 4) {
            c = RGBQUAD{0, 0, 0, 0};
        }
        out.U8(c.rgbRed);
        out.U8(c.rgbGreen);
        out.U8(c.rgbBlue);
    }
    out.U8(0);  // reserved
    out.U8(planes);
    out.LE16(uint32_t(bytesPerLine));
    out.LE16(1);  // colour palette
    out.LE16(0);
    out.LE16(0);
    out.Fill(0, 54);
}

// Row y (from the top) as its plane lines, each bpl bytes long; line is cleared first.
void PlaneLines(const CxImage& image, uint32_t y, size_t bpl, const bool white[2], std::vector<uint8_t>& line,
                std::vector<uint8_t>& idx) {
    const uint32_t w = image.GetWidth(), bpp = image.GetBpp();
    std::fill(line.begin(), line.end(), 0);
    const uint8_t* src = cx::RowFromTop(image, y);
    if (bpp == 24) {
        for (uint32_t x = 0; x < w; ++x) {
            line[x] = src[3 * x + 2];
            line[bpl + x] = src[3 * x + 1];
            line[2 * bpl + x] = src[3 * x];
        }
    } else if (bpp == 8) {
        std::copy_n(src, w, line.begin());
    } else if (bpp == 4) {
        cx::RowIndices(image, y, idx.data());
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t p = 0; p < 4; ++p)
                if (idx[x] & (1u << p)) line[p * bpl + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
    } else {
        cx::BilevelRow(image, white, y, true, line.data());
    }
}

}  // namespace

bool EncodePcx(CxImage& image, FILE* file) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBpp();
    const uint32_t planes = bpp == 24 ? 3 : bpp == 4 ? 4 : 1;
    const uint32_t bitsPerPlane = (bpp == 24 || bpp == 8) ? 8 : 1;
    const uint64_t bytesPerLine = ((uint64_t(w) * bitsPerPlane + 7) / 8 + 1) & ~uint64_t(1);
    if (w - 1 > 0xFFFF || h - 1 > 0xFFFF || bytesPerLine > 0xFFFF) {
        image.SetLastError("PCX Images must be 65535 pixels or less in width and height");
        return false;
    }
    RGBQUAD pal[256];
    cx::FullPalette(image, pal);
    bool white[2] = {false, true};
    if (bpp == 1) cx::BilevelWhite(image, white);

    cx::Out out(file);
    PutHeader(out, image, planes, bitsPerPlane, bytesPerLine, pal);
    const size_t bpl = size_t(bytesPerLine);
    std::vector<uint8_t> line(bpl * planes), idx(w), buf;
    for (uint32_t y = 0; y < h && out.Ok(); ++y) {
        PlaneLines(image, y, bpl, white, line, idx);
        for (uint32_t p = 0; p < planes; ++p) PutRle(out, line.data() + p * bpl, bpl, buf);
    }
    if (bpp == 8) {
        out.U8(0x0C);
        for (const RGBQUAD& c : pal) {
            out.U8(c.rgbRed);
            out.U8(c.rgbGreen);
            out.U8(c.rgbBlue);
        }
    }
    if (!out.Flush()) {
        image.SetLastError("can't write PCX file");
        return false;
    }
    return true;
}
