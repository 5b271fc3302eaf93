// DIB import: builds the image from an information header, colour table, masks and rows held
// in memory. Every read stays within the size given.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ximadib.h"
#include "ximage.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

const char kShort[] = "DIB data too short";

int32_t DpiFromPelsPerMeter(int32_t ppm) {
    if (ppm == 0) return 72;
    return int32_t(std::floor(double(ppm) * 0.0254 + 0.5));
}

// One channel of a bit-field pixel scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (!mask) return;
        while (!((mask >> shift) & 1)) ++shift;
        max = mask >> shift;
    }
    uint8_t operator()(uint32_t pixel) const {
        if (!max) return 0;
        return uint8_t((uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max);
    }
};

// Run-length decoding into the image's bottom-up rows. Pixels that a run, block or delta puts
// past its row's end are dropped and decoding goes on; it ends at the end-of-bitmap code or
// once the position has left the last row. False when the data end before that.
bool DecodeRle(CxImage& image, const uint8_t* p, size_t size, bool rle4) {
    const uint64_t width = image.GetWidth();
    const uint64_t height = image.GetHeight();
    uint64_t x = 0;
    uint64_t y = 0;
    size_t pos = 0;
    // Pixels of the row from column x on, count of them at most; pixel(i) gives the i-th.
    auto put = [&](uint32_t count, auto pixel) {
        const uint64_t end = std::min<uint64_t>(x + count, width);
        for (uint64_t px = x; px < end; ++px) image.SetPixelIndex(uint32_t(px), uint32_t(y), pixel(uint32_t(px - x)));
        x += count;
    };
    while (y < height) {
        if (pos + 2 > size) return false;
        const uint32_t n = p[pos];
        const uint32_t value = p[pos + 1];
        pos += 2;
        if (n > 0) {  // a run
            if (rle4) put(n, [&](uint32_t i) { return uint8_t((i & 1) ? (value & 0x0F) : (value >> 4)); });
            else put(n, [&](uint32_t) { return uint8_t(value); });
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of bitmap
                return true;
            case 2:  // delta: right and up
                if (pos + 2 > size) return false;
                x += p[pos];
                y += p[pos + 1];
                pos += 2;
                break;
            default: {  // absolute block, padded to an even byte count
                const size_t bytes = rle4 ? (value + 1) / 2 : value;
                if (pos + bytes > size) return false;
                const uint8_t* block = p + pos;
                if (rle4)
                    put(value,
                        [&](uint32_t i) { return uint8_t((i & 1) ? (block[i / 2] & 0x0F) : (block[i / 2] >> 4)); });
                else put(value, [&](uint32_t i) { return block[i]; });
                pos += (bytes + 1) & ~size_t(1);
                break;
            }
        }
    }
    return true;
}

}  // namespace

bool ParseDibLayout(const uint8_t* p, size_t size, DibLayout& d, const char** error) {
    d = DibLayout{};
    if (!p || size < 4) {
        *error = kShort;
        return false;
    }
    d.headerSize = Le32(p);
    if (d.headerSize == 12) {
        if (size < 12) {
            *error = kShort;
            return false;
        }
        d.width = Le16(p + 4);
        d.height = Le16(p + 6);
        d.bitCount = Le16(p + 10);
        d.entrySize = 3;
        d.tableEntries = d.bitCount <= 8 ? (uint64_t(1) << d.bitCount) : 0;
        d.tableOffset = 12;
    } else {
        if (d.headerSize < 40 || size < 40) {
            *error = size < 40 ? kShort : "unsupported DIB header";
            return false;
        }
        d.width = int32_t(Le32(p + 4));
        d.height = int32_t(Le32(p + 8));
        d.bitCount = Le16(p + 14);
        d.compression = Le32(p + 16);
        d.xPelsPerMeter = int32_t(Le32(p + 24));
        d.yPelsPerMeter = int32_t(Le32(p + 28));
        uint32_t clrUsed = Le32(p + 32);
        d.tableEntries = clrUsed ? clrUsed : (d.bitCount <= 8 ? (uint64_t(1) << d.bitCount) : 0);
        d.tableOffset = d.headerSize;
        if (d.compression == BI_BITFIELDS && (d.bitCount == 16 || d.bitCount == 32)) {
            // The masks follow a 40-byte header; larger headers hold them at offset 40.
            if (d.headerSize < 52) d.tableOffset += 12;
            if (size < 52) {
                *error = kShort;
                return false;
            }
            for (int i = 0; i < 3; ++i) d.masks[i] = Le32(p + 40 + 4 * i);
        }
    }
    switch (d.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default: *error = "unsupported bit count"; return false;
    }
    if (d.width <= 0 || d.height <= 0) {
        *error = "invalid DIB size";
        return false;
    }
    d.dataOffset = d.tableOffset + d.tableEntries * d.entrySize;
    return true;
}

bool CreateDibImage(CxImage& image, const uint8_t* p, size_t size, const DibLayout& d, bool filled,
                    const uint8_t* borrowed) {
    const uint32_t bpp = DibImageBpp(d.bitCount);
    if (d.width > INT32_MAX || d.height > INT32_MAX) return false;
    const CxImage::Rows rows = borrowed ? CxImage::Rows::Borrowed
                               : filled ? CxImage::Rows::Unset
                                        : CxImage::Rows::Cleared;
    if (!image.Allocate(uint32_t(d.width), uint32_t(d.height), bpp, CXIMAGE_FORMAT_UNKNOWN, rows, borrowed))
        return false;
    image.SetXDPI(DpiFromPelsPerMeter(d.xPelsPerMeter));
    image.SetYDPI(DpiFromPelsPerMeter(d.yPelsPerMeter));
    const uint64_t n = d.tableEntries < image.GetNumColors() ? d.tableEntries : image.GetNumColors();
    if (d.tableOffset + n * d.entrySize > size) {
        image.SetLastError(kShort);
        image.Destroy();
        return false;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* e = p + d.tableOffset + i * d.entrySize;
        image.SetPaletteColor(uint8_t(i), RGBQUAD{e[0], e[1], e[2], 0});
    }
    return true;
}

bool CxImage::CreateFromDib(const void* dib, size_t size, bool borrowRows) {
    Destroy();
    if (!dib) return false;
    const uint8_t* p = static_cast<const uint8_t*>(dib);
    DibLayout d;
    const char* error = nullptr;
    if (!ParseDibLayout(p, size, d, &error)) {
        SetLastError(error);
        return false;
    }
    auto fail = [&](const char* text) {
        SetLastError(text);
        Destroy();
        return false;
    };
    if (d.dataOffset > size) return fail(kShort);
    const uint8_t* data = p + d.dataOffset;
    const uint64_t avail = size - d.dataOffset;
    const uint64_t stride = DibStride(uint64_t(d.width), d.bitCount);
    const uint64_t need = stride * uint64_t(d.height);
    // Refusals and missing rows are found before the image is allocated.
    const bool runLength = d.bitCount <= 8 && (d.compression == BI_RLE8 || d.compression == BI_RLE4);
    if ((d.bitCount <= 8 && !runLength && d.compression != BI_RGB) || (d.bitCount == 24 && d.compression != BI_RGB))
        return fail("compression type not supported");
    if (d.bitCount == 32 && d.compression != BI_RGB && d.compression != BI_BITFIELDS)
        return fail("unknown compression");
    if (!runLength && avail < need) return fail(kShort);
    // Uncompressed rows are copied whole, padding included, or read where they lie.
    const bool whole = !runLength && (d.bitCount <= 8 || d.bitCount == 24);
    if (!CreateDibImage(*this, p, size, d, whole, whole && borrowRows ? data : nullptr)) return false;
    if (borrowed_) return true;

    if (runLength) {
        if (!DecodeRle(*this, data, size_t(avail), d.compression == BI_RLE4)) return fail(kShort);
        return true;
    }
    if (whole) {
        std::memcpy(bits_.data(), data, size_t(need));
        return true;
    }

    // 16 bits: the masks, or 5-5-5; 32 bits: the masks, or blue, green, red and a spare byte.
    uint32_t masks[3];
    if (d.compression == BI_BITFIELDS) {
        std::memcpy(masks, d.masks, sizeof masks);
    } else if (d.bitCount == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const uint32_t bytes = d.bitCount / 8;
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* src = data + uint64_t(y) * stride;
        uint8_t* dst = GetBits(y);
        for (uint32_t x = 0; x < width_; ++x, src += bytes, dst += 3) {
            uint32_t pixel = bytes == 2 ? Le16(src) : Le32(src);
            dst[0] = blue(pixel);
            dst[1] = green(pixel);
            dst[2] = red(pixel);
        }
    }
    return true;
}
