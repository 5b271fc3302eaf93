/*
 * Buffered output and row access for the encoders. Out gathers small writes in its fixed buffer
 * and hands them to fwrite when the buffer fills, on Flush and on destruction. ok_ keeps the first
 * failure, so a caller can write everything and check once at the end. The row helpers take rows
 * counted from the top, although storage is bottom-up. They unpack palette indices, expand them to
 * red, green, blue, or repack 1-bit rows so that a set bit means the chosen colour.
 */
#include "ximawrite.h"

#include <algorithm>
#include <cstring>

namespace cx {

void Out::Bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A block at least as large as the buffer drains what is buffered first, to keep the byte
    // order, then goes straight to the stream.
    if (size >= sizeof(buf_)) {
        Drain();
        // Once a write has failed, later data is dropped rather than written.
        if (ok_ && std::fwrite(p, 1, size, file_) != size) ok_ = false;
        return;
    }
    if (used_ + size > sizeof(buf_)) Drain();
    std::memcpy(buf_ + used_, p, size);
    used_ += size;
}

void Out::Fill(uint8_t value, size_t count) {
    while (count > 0) {
        // Large counts are written in buffer-sized chunks, draining whenever the buffer is full.
        if (used_ == sizeof(buf_)) Drain();
        size_t n = std::min(count, sizeof(buf_) - used_);
        std::memset(buf_ + used_, value, n);
        used_ += n;
        count -= n;
    }
}

void Out::Drain() {
    if (used_ > 0) {
        // used_ is reset even on failure, so the buffer keeps accepting bytes, which are then
        // discarded.
        if (ok_ && std::fwrite(buf_, 1, used_, file_) != used_) ok_ = false;
        used_ = 0;
    }
}

void RowIndices(const CxImage& image, uint32_t y, uint8_t* out) {
    const uint8_t* row = RowFromTop(image, y);
    uint32_t w = image.GetWidth();
    switch (image.GetBpp()) {
        case 8: std::memcpy(out, row, w); break;
        case 4:
            for (uint32_t x = 0; x < w; ++x) out[x] = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
            break;
        case 1:
            for (uint32_t x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 0x01;
            break;
        // Depths without palette indices, such as 24 bpp, yield index 0 for every pixel.
        default: std::memset(out, 0, w); break;
    }
}

void RowRgb(const CxImage& image, uint32_t y, uint8_t* out) {
    uint32_t w = image.GetWidth();
    if (image.GetBpp() == 24) {
        const uint8_t* p = RowFromTop(image, y);
        for (uint32_t x = 0; x < w; ++x, p += 3, out += 3) {
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
        return;
    }
    RGBQUAD pal[256];
    FullPalette(image, pal);
    // The indices go into the tail of the output row, which the colours then overwrite
    // from the front without reaching an index not yet read.
    uint8_t* idx = out + 2 * size_t(w);
    RowIndices(image, y, idx);
    for (uint32_t x = 0; x < w; ++x) {
        RGBQUAD c = pal[idx[x]];
        out[3 * x] = c.rgbRed;
        out[3 * x + 1] = c.rgbGreen;
        out[3 * x + 2] = c.rgbBlue;
    }
}

void FullPalette(const CxImage& image, RGBQUAD out[256]) {
    // Zeroing first makes entries past the image's own count black, and a null palette leaves all
    // 256 entries black.
    std::memset(out, 0, 256 * sizeof(RGBQUAD));
    const RGBQUAD* pal = image.GetPalette();
    uint32_t n = std::min<uint32_t>(image.GetNumColors(), 256);
    if (pal) std::memcpy(out, pal, n * sizeof(RGBQUAD));
}

void BilevelWhite(const CxImage& image, bool white[2]) {
    // The Luma weights sum to 1024. For a black-and-white palette, l0 = 0 and l1 = 255, so index 1
    // is white.
    uint32_t l0 = Luma(image.GetPaletteColor(0));
    uint32_t l1 = Luma(image.GetPaletteColor(1));
    if (l0 != l1) {
        white[0] = l0 > l1;
        white[1] = l1 > l0;
    } else {
        white[0] = white[1] = l0 >= 128;
    }
}

void BilevelRow(const CxImage& image, const bool white[2], uint32_t y, bool whiteIsOne, uint8_t* out) {
    const uint32_t w = image.GetWidth();
    const size_t rowBytes = (size_t(w) + 7) / 8;
    const uint8_t* src = RowFromTop(image, y);
    // A set bit in the image means index 1.
    const bool oneIs = white[1] == whiteIsOne, zeroIs = white[0] == whiteIsOne;
    for (size_t i = 0; i < rowBytes; ++i) {
        const uint8_t b = src[i];
        // If both indices map to the same output value, the byte is constant; otherwise it is
        // copied or inverted.
        out[i] = oneIs && zeroIs ? 0xFF : !oneIs && !zeroIs ? 0x00 : oneIs ? b : uint8_t(~b);
    }
    // For w = 10, w % 8 = 2, so the shift is 6 and the mask 0xC0 keeps the last byte's 2 pixels.
    // For w = 8, the shift is 0 and the whole byte is kept.
    out[rowBytes - 1] &= uint8_t(0xFF << ((8 - w % 8) % 8));
}

// True only for depths of at most 8, and only when IsGrayScale also holds.
bool IsGrayPalette(const CxImage& image) { return image.GetBpp() <= 8 && image.IsGrayScale(); }

}  // namespace cx
