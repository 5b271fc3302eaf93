// Colour operations: greyscale, colour reduction, depth increase, channel shift.
#include <algorithm>
#include <array>

#include "quantizer.h"
#include "ximage.h"
#include "ximanear.h"
#include "ximawrite.h"

namespace {

inline uint8_t Gray(uint8_t r, uint8_t g, uint8_t b) { return uint8_t(cx::Luma(r, g, b)); }

uint32_t Stride(uint32_t width, uint32_t bpp) { return uint32_t((uint64_t(width) * bpp + 31) / 32 * 4); }

// Packs indices into rows of 1, 4 or 8 bits.
inline void PutIndex(uint8_t* row, uint32_t x, uint32_t bpp, uint8_t index) {
    switch (bpp) {
        case 8: row[x] = index; break;
        case 4: row[x >> 1] |= uint8_t((index & 0x0F) << ((x & 1) ? 0 : 4)); break;
        default: row[x >> 3] |= uint8_t((index & 1) << (7 - (x & 7))); break;
    }
}

// Black and white from true colour, eight pixels to a byte (the page's common case).
void ThresholdRows(const CxImage& image, uint8_t* out, uint32_t eff) {
    const uint32_t width = image.GetWidth();
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
        const uint8_t* src = image.GetBits(y);
        uint8_t* dst = out + size_t(y) * eff;
        auto white = [](const uint8_t* p) { return uint32_t(uint32_t(p[0]) + p[1] + p[2] >= 383); };
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8, src += 24) {
            uint32_t byte = 0;
            for (uint32_t i = 0; i < 8; ++i) byte |= white(src + 3 * i) << (7 - i);
            dst[x >> 3] = uint8_t(byte);
        }
        if (x < width) {
            uint32_t byte = 0;
            for (uint32_t i = 0; x + i < width; ++i) byte |= white(src + 3 * i) << (7 - i);
            dst[x >> 3] = uint8_t(byte);
        }
    }
}

// True colour, each pixel through map(r, g, b) to an index of nbit bits.
template <typename Map>
void MapRows(const CxImage& image, uint8_t* out, uint32_t eff, uint32_t nbit, Map& map) {
    const uint32_t width = image.GetWidth();
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
        const uint8_t* src = image.GetBits(y);
        uint8_t* dst = out + size_t(y) * eff;
        if (nbit == 8) {
            for (uint32_t x = 0; x < width; ++x, src += 3) dst[x] = map(src[2], src[1], src[0]);
        } else {
            for (uint32_t x = 0; x < width; ++x, src += 3) PutIndex(dst, x, nbit, map(src[2], src[1], src[0]));
        }
    }
}

// A palette image: each entry through map once, then every pixel's index.
template <typename Map>
void MapIndices(const CxImage& image, uint8_t* out, uint32_t eff, uint32_t nbit, Map& map) {
    std::array<uint8_t, 256> lut{};
    const RGBQUAD* palette = image.GetPalette();
    for (size_t i = 0; i < image.GetNumColors(); ++i)
        lut[i] = map(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
        uint8_t* dst = out + size_t(y) * eff;
        for (uint32_t x = 0; x < image.GetWidth(); ++x) PutIndex(dst, x, nbit, lut[image.GetPixelIndex(x, y)]);
    }
}

}  // namespace

bool CxImage::GrayScale() {
    if (!IsValid()) {
        SetLastError("GrayScale: invalid image");
        return false;
    }
    if (bpp_ <= 8) {
        for (RGBQUAD& c : palette_) {
            uint8_t v = Gray(c.rgbRed, c.rgbGreen, c.rgbBlue);
            c = RGBQUAD{v, v, v, 0};
        }
        return true;
    }
    if (!CheckSize(width_, height_, 8, "GrayScale")) return false;
    const uint32_t eff = Stride(width_, 8);
    CxBits out;
    try {
        out.resize(size_t(eff) * height_);
    } catch (const std::bad_alloc&) {
        SetLastError("GrayScale: not enough memory");
        return false;
    }
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* src = GetBits(y);
        uint8_t* dst = out.data() + size_t(y) * eff;
        for (uint32_t x = 0; x < width_; ++x, src += 3) dst[x] = Gray(src[2], src[1], src[0]);
        std::fill(dst + width_, dst + eff, uint8_t(0));  // row padding
    }
    bits_.swap(out);
    bpp_ = 8;
    effWidth_ = eff;
    palette_.resize(256);
    for (uint32_t i = 0; i < 256; ++i) palette_[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return true;
}

bool CxImage::DecreaseBpp(uint32_t nbit, bool /*errordiffusion*/, RGBQUAD* ppal, uint32_t clrimportant) {
    if (!IsValid()) {
        SetLastError("DecreaseBpp: invalid image");
        return false;
    }
    if (nbit == 0) nbit = 1;
    if (nbit != 1 && nbit != 4 && nbit != 8) {
        SetLastError("DecreaseBpp: bits must be 1, 4 or 8");
        return false;
    }
    if (nbit > bpp_) {
        SetLastError("DecreaseBpp: target bits above the image's");
        return false;
    }

    const uint32_t entries = 1u << nbit;
    std::vector<RGBQUAD> pal(entries, RGBQUAD{0, 0, 0, 0});
    uint32_t count = entries;
    const bool threshold = !ppal && nbit == 1;
    if (ppal) {
        if (clrimportant && clrimportant < entries) count = clrimportant;
        std::copy(ppal, ppal + count, pal.begin());
    } else if (threshold) {
        pal[1] = RGBQUAD{255, 255, 255, 0};
    } else {
        CQuantizer quantizer(entries, 8);
        quantizer.ProcessImage(*this);
        quantizer.SetColorTable(pal.data());
        count = std::max<uint32_t>(1, quantizer.GetColorCount());
    }

    if (!CheckSize(width_, height_, nbit, "DecreaseBpp")) return false;
    const uint32_t eff = Stride(width_, nbit);
    CxBits out;
    try {
        out.assign(size_t(eff) * height_, 0);
    } catch (const std::bad_alloc&) {
        SetLastError("DecreaseBpp: not enough memory");
        return false;
    }

    NearestColor nearest(pal.data(), count);
    auto map = [&](uint8_t r, uint8_t g, uint8_t b) -> uint8_t {
        if (threshold) return (uint32_t(r) + g + b >= 383) ? 1 : 0;
        return nearest(r, g, b);
    };

    if (bpp_ == 24 && threshold) ThresholdRows(*this, out.data(), eff);
    else if (bpp_ == 24) MapRows(*this, out.data(), eff, nbit, map);
    else MapIndices(*this, out.data(), eff, nbit, map);
    bits_.swap(out);
    palette_.swap(pal);
    bpp_ = nbit;
    effWidth_ = eff;
    return true;
}

bool CxImage::IncreaseBpp(uint32_t nbit) {
    if (!IsValid()) {
        SetLastError("IncreaseBpp: invalid image");
        return false;
    }
    if (nbit != 4 && nbit != 8 && nbit != 24) {
        SetLastError("IncreaseBpp: bits must be 4, 8 or 24");
        return false;
    }
    if (nbit < bpp_) {
        SetLastError("IncreaseBpp: target bits below the image's");
        return false;
    }
    if (nbit == bpp_) return true;
    if (!CheckSize(width_, height_, nbit, "IncreaseBpp")) return false;
    const uint32_t eff = Stride(width_, nbit);
    CxBits out;
    try {
        out.assign(size_t(eff) * height_, 0);
    } catch (const std::bad_alloc&) {
        SetLastError("IncreaseBpp: not enough memory");
        return false;
    }
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* dst = out.data() + size_t(y) * eff;
        for (uint32_t x = 0; x < width_; ++x) {
            uint8_t index = GetPixelIndex(x, y);
            if (nbit == 24) {
                RGBQUAD c = GetPaletteColor(index);
                dst[3 * x] = c.rgbBlue;
                dst[3 * x + 1] = c.rgbGreen;
                dst[3 * x + 2] = c.rgbRed;
            } else {
                PutIndex(dst, x, nbit, index);
            }
        }
    }
    bits_.swap(out);
    if (nbit == 24)
        palette_.clear();
    else
        palette_.resize(size_t(1) << nbit, RGBQUAD{0, 0, 0, 0});
    bpp_ = nbit;
    effWidth_ = eff;
    return true;
}

bool CxImage::ShiftRGB(int32_t r, int32_t g, int32_t b) {
    if (!IsValid()) {
        SetLastError("ShiftRGB: invalid image");
        return false;
    }
    auto table = [](int32_t shift) {
        std::array<uint8_t, 256> t{};
        for (int32_t v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(std::clamp<int64_t>(int64_t(v) + shift, 0, 255));
        return t;
    };
    const auto tr = table(r), tg = table(g), tb = table(b);
    if (bpp_ <= 8) {
        for (RGBQUAD& c : palette_) {
            c.rgbRed = tr[c.rgbRed];
            c.rgbGreen = tg[c.rgbGreen];
            c.rgbBlue = tb[c.rgbBlue];
        }
        return true;
    }
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* p = GetBits(y);
        for (uint32_t x = 0; x < width_; ++x, p += 3) {
            p[0] = tb[p[0]];
            p[1] = tg[p[1]];
            p[2] = tr[p[2]];
        }
    }
    return true;
}
