// Sun raster (RT_STANDARD, big-endian): 24-bit blue-green-red, or 8-bit indices with an
// equal-RGB colour map; rows padded to 16 bits.
#include <algorithm>
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {
constexpr uint32_t kRasMagic = 0x59a66a95;
constexpr uint32_t kRtStandard = 1;
constexpr uint32_t kRmtNone = 0;
constexpr uint32_t kRmtEqualRgb = 1;
}  // namespace

bool EncodeRas(CxImage& image, FILE* file) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    const bool rgb = image.GetBpp() == 24;
    // Each row is padded to an even byte count: a 24-bit row of width 5 takes 15 bytes rounded to
    // 16, while an 8-bit row of width 4 stays at 4.
    const uint64_t rowBytes = (uint64_t(w) * (rgb ? 3 : 1) + 1) & ~uint64_t(1);
    const uint64_t length = rowBytes * h;
    // The data length goes into a 32-bit header field, so a larger image is refused before
    // anything is written.
    if (length > UINT32_MAX) {
        image.SetLastError("image too large for a RAS file");
        return false;
    }

    cx::Out out(file);
    out.BE32(kRasMagic);
    out.BE32(w);
    out.BE32(h);
    out.BE32(rgb ? 24 : 8);
    out.BE32(uint32_t(length));
    out.BE32(kRtStandard);
    out.BE32(rgb ? kRmtNone : kRmtEqualRgb);
    // An 8-bit image has a 768-byte map: three planes of 256 entries, all reds first, then all
    // greens, then all blues.
    out.BE32(rgb ? 0 : 768);
    std::vector<uint8_t> row(size_t(rowBytes), 0);
    if (rgb) {
        for (uint32_t y = 0; y < h && out.Ok(); ++y) {
            // Only the first w * 3 bytes are overwritten, so the padding byte of the zero-filled
            // buffer stays 0 on every row.
            std::copy_n(cx::RowFromTop(image, y), size_t(w) * 3, row.begin());
            out.Bytes(row.data(), row.size());
        }
    } else {
        RGBQUAD pal[256];
        cx::FullPalette(image, pal);
        for (const RGBQUAD& c : pal) out.U8(c.rgbRed);
        for (const RGBQUAD& c : pal) out.U8(c.rgbGreen);
        for (const RGBQUAD& c : pal) out.U8(c.rgbBlue);
        for (uint32_t y = 0; y < h && out.Ok(); ++y) {
            cx::RowIndices(image, y, row.data());
            out.Bytes(row.data(), row.size());
        }
    }
    if (!out.Flush()) {
        image.SetLastError("can't write RAS file");
        return false;
    }
    return true;
}
