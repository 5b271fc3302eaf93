// WBMP type 0: a 1-bit image, rows from the top, most significant bit first, 1 = white.
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

// Writes 7 bits per byte, the most significant group first, with 0x80 set on every byte but the
// last. For 300, the groups are 0x02 and 0x2C, written as 0x82 0x2C. Zero writes a single 0x00,
// and 32 bits need at most 5 bytes.
void PutMultiByte(cx::Out& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (n > 1) out.U8(bytes[--n] | 0x80);
    out.U8(bytes[0]);
}

}  // namespace

bool EncodeWbmp(CxImage& image, FILE* file) {
    if (image.GetBpp() != 1) {
        image.SetLastError("WBMP Images must be 1 bit");
        return false;
    }
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    bool white[2];
    // Works out which palette index is white, so the output is right for either palette order.
    cx::BilevelWhite(image, white);
    const size_t rowBytes = (size_t(w) + 7) / 8;

    cx::Out out(file);
    out.U8(0);  // type 0
    out.U8(0);  // fix header
    PutMultiByte(out, w);
    PutMultiByte(out, h);
    std::vector<uint8_t> row(rowBytes);
    // Rows stop once a write has failed; Flush then reports the failure.
    for (uint32_t y = 0; y < h && out.Ok(); ++y) {
        // In WBMP a set bit is white, so whiteIsOne is true.
        cx::BilevelRow(image, white, y, true, row.data());
        out.Bytes(row.data(), rowBytes);
    }
    if (!out.Flush()) {
        image.SetLastError("can't write WBMP file");
        return false;
    }
    return true;
}
