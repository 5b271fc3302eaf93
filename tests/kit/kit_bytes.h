// Byte builders for hand-made DIB and PSD fixtures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/ximage.h"

// Builds a byte buffer by appending. Every method returns the same object, so chained calls write
// bytes in the order they are called.
struct Bytes {
    std::vector<uint8_t> data;

    // Keeps only the low eight bits of v.
    Bytes& u8(uint32_t v) {
        data.push_back(uint8_t(v));
        return *this;
    }
    // Little-endian, low byte first: le16(0x1234) appends 34 12, and le32 is two le16 calls, low
    // half first.
    Bytes& le16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& le32(uint32_t v) { return le16(v).le16(v >> 16); }
    // Big-endian, high byte first: be32(0x0001E240) appends 00 01 E2 40.
    Bytes& be16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v); }
    Bytes& raw(std::initializer_list<uint8_t> bytes) {
        data.insert(data.end(), bytes);
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& str(const std::string& s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& fill(size_t n, uint8_t v = 0) {
        data.insert(data.end(), n, v);
        return *this;
    }
    size_t size() const { return data.size(); }
};

// A 40-byte BITMAPINFOHEADER.
inline Bytes InfoHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0, uint32_t clrUsed = 0,
                        int32_t ppmX = 0, int32_t ppmY = 0, uint32_t sizeImage = 0) {
    // Fields in order: header size 40, width, height, one plane, bit count, compression, image
    // size, horizontal and vertical pels per metre, colours used, and zero colours important.
    // Negative sizes keep their two's-complement bits through the casts. No colour table or pixels
    // are appended.
    Bytes b;
    b.le32(40).le32(uint32_t(w)).le32(uint32_t(h)).le16(1).le16(bits).le32(compression).le32(sizeImage);
    b.le32(uint32_t(ppmX)).le32(uint32_t(ppmY)).le32(clrUsed).le32(0);
    return b;
}

// Top-down row y of the image (the first row a viewer shows).
inline uint32_t TopRow(const CxImage& image, uint32_t y) { return image.GetHeight() - 1 - y; }

// Packs red, green and blue as 0xRRGGBB and leaves out the reserved byte.
inline uint32_t Rgb(const RGBQUAD& c) { return (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue; }
