// Layout of a device-independent bitmap held in memory: information header (or 12-byte core
// header), bit-field masks, colour table, pixel rows. Shared by the DIB import and BMP reader.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

struct DibLayout {
    uint32_t headerSize = 0;  // 12 (core header) or biSize
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bitCount = 0;
    uint32_t compression = BI_RGB;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t masks[3] = {};
    uint64_t tableOffset = 0;   // first colour-table entry
    uint64_t tableEntries = 0;  // entries stated by the header
    uint32_t entrySize = 4;     // 3 after a core header
    uint64_t dataOffset = 0;    // first byte of the pixel data
};

// Reads the header at p (size bytes available). False, with a reason, when the header is
// short or describes a bitmap that cannot be imported. Offsets are checked by the caller.
bool ParseDibLayout(const uint8_t* p, size_t size, DibLayout& layout, const char** error);

class CxImage;

// Creates the image from a parsed header (size, resolution, colour table at p) without
// pixels; false when the image cannot be created or the table lies beyond size.
// filled: the caller writes every pixel byte itself, so the pixels are not cleared first.
// borrowed: the image reads its rows there instead (CxImage::CreateFromDib).
bool CreateDibImage(CxImage& image, const uint8_t* p, size_t size, const DibLayout& layout, bool filled,
                    const uint8_t* borrowed = nullptr);

// Depth of the kit image made from a DIB of this bit count.
inline uint32_t DibImageBpp(uint32_t bitCount) {
    return bitCount == 1 ? 1 : bitCount <= 4 ? 4 : bitCount <= 8 ? 8 : 24;
}

// Row stride of a DIB with this width and bit count.
inline uint64_t DibStride(uint64_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }
