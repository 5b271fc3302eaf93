// Helpers shared by the kit's encoders: a checked output stream and row access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ximage.h"

namespace cx {

// Buffered writes to a stream; remembers the first failure.
class Out {
public:
    explicit Out(FILE* file) : file_(file) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { Drain(); }

    void Bytes(const void* data, size_t size);
    void U8(uint32_t v) { Byte(uint8_t(v)); }
    void LE16(uint32_t v) {
        Byte(uint8_t(v));
        Byte(uint8_t(v >> 8));
    }
    void LE32(uint32_t v) {
        LE16(v & 0xFFFF);
        LE16(v >> 16);
    }
    void BE16(uint32_t v) {
        Byte(uint8_t(v >> 8));
        Byte(uint8_t(v));
    }
    void BE32(uint32_t v) {
        BE16(v >> 16);
        BE16(v & 0xFFFF);
    }
    void Fill(uint8_t value, size_t count);
    // Writes what is buffered; false when any write so far failed.
    [[nodiscard]] bool Flush() {
        Drain();
        return ok_;
    }
    bool Ok() const { return ok_; }

private:
    void Byte(uint8_t b) {
        if (used_ == sizeof(buf_)) Drain();
        buf_[used_++] = b;
    }
    void Drain();  // writes what is buffered; a failure is remembered
    FILE* file_;
    bool ok_ = true;
    size_t used_ = 0;
    uint8_t buf_[1 << 16];
};

// Row y counted from the top.
inline const uint8_t* RowFromTop(const CxImage& image, uint32_t y) { return image.GetBits(image.GetHeight() - 1 - y); }

// One row (from the top) of a palette image as one palette index per pixel.
void RowIndices(const CxImage& image, uint32_t y, uint8_t* out);
// One row (from the top) of any image as red, green, blue bytes per pixel.
void RowRgb(const CxImage& image, uint32_t y, uint8_t* out);
// The palette as 256 entries, black past the image's own.
void FullPalette(const CxImage& image, RGBQUAD out[256]);
// Luminance 0..255 of a colour: the grey of GrayScale.
inline uint32_t Luma(uint8_t r, uint8_t g, uint8_t b) { return (306u * r + 601u * g + 117u * b) >> 10; }
inline uint32_t Luma(RGBQUAD c) { return Luma(c.rgbRed, c.rgbGreen, c.rgbBlue); }
// For a 1-bit image: which of the two indexes is white. The brighter entry is white and the
// darker black; two equal entries are both white or both black.
void BilevelWhite(const CxImage& image, bool white[2]);
// One row (from the top) of a 1-bit image as packed bits, a set bit meaning white when
// whiteIsOne, else black; the bits past the last pixel are clear.
void BilevelRow(const CxImage& image, const bool white[2], uint32_t y, bool whiteIsOne, uint8_t* out);
// A palette image whose entries are all grey (r = g = b).
bool IsGrayPalette(const CxImage& image);

}  // namespace cx
