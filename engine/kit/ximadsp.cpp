// Colour operations: greyscale, colour reduction, depth increase, channel shift.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "quantizer.h"
#include "ximage.h"
#include "ximanear.h"
#include "ximathreshold.h"
#include "ximawrite.h"

namespace {

inline uint8_t Gray(uint8_t r, uint8_t g, uint8_t b) { return uint8_t(cx::Luma(r, g, b)); }

// Rows are padded to a multiple of 32 bits. For example, width 10 at 4 bpp is 40 bits, and (40 +
// 31) / 32 * 4 gives 8 bytes. The product is taken in 64 bits so a wide row cannot wrap before the
// division.
uint32_t Stride(uint32_t width, uint32_t bpp) { return uint32_t((uint64_t(width) * bpp + 31) / 32 * 4); }

// Packs indices into rows of 1, 4 or 8 bits.
inline void PutIndex(uint8_t* row, uint32_t x, uint32_t bpp, uint8_t index) {
    // The 4- and 1-bit cases OR into the byte rather than assign it, so the row must already be
    // cleared. For 4 bits an even x goes to the high nibble. For 1 bit, x = 3 lands in byte 0 at
    // shift 7 - 3 = 4.
    switch (bpp) {
        case 8: row[x] = index; break;
        case 4: row[x >> 1] |= uint8_t((index & 0x0F) << ((x & 1) ? 0 : 4)); break;
        default: row[x >> 3] |= uint8_t((index & 1) << (7 - (x & 7))); break;
    }
}

// Black and white from true colour into rows of eff bytes, padding included.
void ThresholdRows(const CxImage& image, uint8_t* out, uint32_t eff) {
    // The input must be 24-bit rows. ThresholdRow writes (width + 7) / 8 bytes, for example 3
    // bytes for width 20, and the rest of each eff-byte row is zeroed here. Every output byte is
    // therefore written, which is why DecreaseBpp may leave this buffer uncleared.
    const uint32_t width = image.GetWidth();
    const uint32_t used = (width + 7) / 8;
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
        uint8_t* dst = out + size_t(y) * eff;
        cx::ThresholdRow(image.GetBits(y), width, dst);
        std::memset(dst + used, 0, eff - used);
    }
}

// True colour, each pixel through map(r, g, b) to an index of nbit bits.
template <typename Map>
void MapRows(const CxImage& image, uint8_t* out, uint32_t eff, uint32_t nbit, Map& map) {
    // Source pixels are stored blue, green, red, so map receives src[2], src[1], src[0] as r, g,
    // b. The 8-bit case assigns whole bytes. Narrower indices go through PutIndex, which needs out
    // to be cleared already.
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
    // Each palette entry is mapped once, so a 256-entry palette costs 256 map calls whatever the
    // pixel count. lut starts zeroed, so indices past the palette's count map to 0.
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

// Converts the image to shades of grey, returning false with an error text when the image is
// invalid, too large or memory runs out.
bool CxImage::GrayScale() {
    if (!IsValid()) {
        SetLastError("GrayScale: invalid image");
        return false;
    }
    // Palette images keep their pixel indices and depth; only the colours become grey.
    if (bpp_ <= 8) {
        for (RGBQUAD& c : palette_) {
            uint8_t v = Gray(c.rgbRed, c.rgbGreen, c.rgbBlue);
            c = RGBQUAD{v, v, v, 0};
        }
        return true;
    }
    // The new 8-bit size is checked before eff and the buffer size are computed from it.
    if (!CheckSize(width_, height_, 8, "GrayScale")) return false;
    const uint32_t eff = Stride(width_, 8);
    CxBits out;
    // On allocation failure the image is left exactly as it was.
    try {
        out.resize(size_t(eff) * height_);
    } catch (const std::bad_alloc&) {
        SetLastError("GrayScale: not enough memory");
        return false;
    }
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* src = std::as_const(*this).GetBits(y);
        uint8_t* dst = out.data() + size_t(y) * eff;
        for (uint32_t x = 0; x < width_; ++x, src += 3) dst[x] = Gray(src[2], src[1], src[0]);
        // The new buffer's bytes may be uninitialised, so the padding past width is zeroed
        // explicitly.
        std::fill(dst + width_, dst + eff, uint8_t(0));  // row padding
    }
    ReplaceBits(out);
    // Depth, stride and palette are updated only after the new rows are in place.
    bpp_ = 8;
    effWidth_ = eff;
    palette_.resize(256);
    // An identity grey ramp, so each pixel's index equals its grey level.
    for (uint32_t i = 0; i < 256; ++i) palette_[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return true;
}

// Reduces the image to 1, 4 or 8 bits per pixel. The palette comes from ppal when given, from a
// black-and-white pair for 1 bit without ppal, or otherwise from a quantizer run over the image.
bool CxImage::DecreaseBpp(uint32_t nbit, bool /*errordiffusion*/, RGBQUAD* ppal, uint32_t clrimportant) {
    if (!IsValid()) {
        SetLastError("DecreaseBpp: invalid image");
        return false;
    }
    // nbit 0 is taken as 1.
    if (nbit == 0) nbit = 1;
    if (nbit != 1 && nbit != 4 && nbit != 8) {
        SetLastError("DecreaseBpp: bits must be 1, 4 or 8");
        return false;
    }
    // A target equal to the current depth is allowed and remaps the pixels to the new palette. A
    // target deeper than the image, such as 8 on a 4-bit image, is refused.
    if (nbit > bpp_) {
        SetLastError("DecreaseBpp: target bits above the image's");
        return false;
    }

    // entries is 2, 16 or 256.
    const uint32_t entries = 1u << nbit;
    std::vector<RGBQUAD> pal(entries, RGBQUAD{0, 0, 0, 0});
    uint32_t count = entries;
    const bool threshold = !ppal && nbit == 1;
    if (ppal) {
        // clrimportant limits both the entries copied and those searched. For example, nbit 8 with
        // clrimportant 16 copies 16 colours, leaves the other 240 black, and maps only to the
        // first 16. When clrimportant is 0 or at least entries, all entries are copied, so ppal
        // must hold count entries.
        if (clrimportant && clrimportant < entries) count = clrimportant;
        std::copy(ppal, ppal + count, pal.begin());
    } else if (threshold) {
        // Entry 0 stays black and entry 1 becomes white, matching the threshold's 0 and 1.
        pal[1] = RGBQUAD{255, 255, 255, 0};
    } else {
        CQuantizer quantizer(entries, 8);
        quantizer.ProcessImage(*this);
        quantizer.SetColorTable(pal.data());
        // count is at least 1, so NearestColor always has an entry to search even if the quantizer
        // reports no colours.
        count = std::max<uint32_t>(1, quantizer.GetColorCount());
    }

    if (!CheckSize(width_, height_, nbit, "DecreaseBpp")) return false;
    const uint32_t eff = Stride(width_, nbit);
    CxBits out;
    try {
        // The threshold writes every byte; the mappings fill indices into cleared rows.
        if (bpp_ == 24 && threshold) out.resize(size_t(eff) * height_);
        else out.assign(size_t(eff) * height_, 0);
    } catch (const std::bad_alloc&) {
        SetLastError("DecreaseBpp: not enough memory");
        return false;
    }

    // Searches only the first count palette entries.
    NearestColor nearest(pal.data(), count);
    auto map = [&](uint8_t r, uint8_t g, uint8_t b) -> uint8_t {
        // A colour is white when r + g + b >= 383. For example, 128, 128, 127 sums to 383 and
        // becomes white. The row thresholders below use the same rule.
        if (threshold) return (uint32_t(r) + g + b >= 383) ? 1 : 0;
        return nearest(r, g, b);
    };

    // True colour uses the row thresholder or NearestColor per pixel. A palette image goes through
    // map once per palette entry, so the threshold also applies to palette colours.
    if (bpp_ == 24 && threshold) ThresholdRows(*this, out.data(), eff);
    else if (bpp_ == 24) MapRows(*this, out.data(), eff, nbit, nearest);
    else MapIndices(*this, out.data(), eff, nbit, map);
    ReplaceBits(out);
    // The new palette has all 1 << nbit entries, even when fewer are used.
    palette_.swap(pal);
    bpp_ = nbit;
    effWidth_ = eff;
    return true;
}

// Raises a palette image to 4, 8 or 24 bits; 1 is never a target. An equal depth returns true
// without change.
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
        // Cleared because PutIndex ORs indices into place.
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
                // An index past the palette becomes black through GetPaletteColor.
                RGBQUAD c = GetPaletteColor(index);
                dst[3 * x] = c.rgbBlue;
                dst[3 * x + 1] = c.rgbGreen;
                dst[3 * x + 2] = c.rgbRed;
            } else {
                PutIndex(dst, x, nbit, index);
            }
        }
    }
    ReplaceBits(out);
    // Indices are kept as they are, so the existing entries stay and new ones are black. For
    // example, 1 to 4 bits keeps entries 0 and 1 and adds 14 black ones.
    if (nbit == 24) palette_.clear();
    else palette_.resize(size_t(1) << nbit, RGBQUAD{0, 0, 0, 0});
    bpp_ = nbit;
    effWidth_ = eff;
    return true;
}

// Adds r, g and b to each channel, clamping the results to 0 to 255.
bool CxImage::ShiftRGB(int32_t r, int32_t g, int32_t b) {
    if (!IsValid()) {
        SetLastError("ShiftRGB: invalid image");
        return false;
    }
    auto table = [](int32_t shift) {
        std::array<uint8_t, 256> t{};
        // For example, a shift of 40 takes 230 to 255, and a shift of -300 takes every value to 0.
        for (int32_t v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(std::clamp<int64_t>(int64_t(v) + shift, 0, 255));
        return t;
    };
    const auto tr = table(r), tg = table(g), tb = table(b);
    // Palette images change only their colours; true colour is changed in place with no new
    // buffer.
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
            // Stored order is blue, green, red.
            p[0] = tb[p[0]];
            p[1] = tg[p[1]];
            p[2] = tr[p[2]];
        }
    }
    return true;
}

namespace cx {

// Packs eight pixels per byte with the first in the high bit, and writes (width + 7) / 8 bytes.
// The low bits of a partial last byte are 0; for example, width 10 gives a second byte with only
// bits 7 and 6 set from pixels.
void ThresholdRowByPixel(const uint8_t* p, uint32_t width, uint8_t* out) {
    for (uint32_t x = 0; x < width; x += 8, ++out) {
        uint32_t byte = 0;
        for (uint32_t i = 0; i < 8 && x + i < width; ++i, p += 3)
            byte |= uint32_t(uint32_t(p[0]) + p[1] + p[2] >= 383) << (7 - i);
        *out = uint8_t(byte);
    }
}

}  // namespace cx

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// pshufb masks that gather one channel (0 blue, 1 green, 2 red) of 16 pixels from one of the
// three 16-byte parts of their 48 bytes; other lanes become 0. Lane j holds pixel 7 - j, lane
// 8 + j pixel 15 - j, so that the compare's sign bits are the two output bytes as they stand.
struct GatherMasks {
    // Indexed as [channel][part][lane]. A lane value of 0x80 makes pshufb write 0. For example,
    // lane 0 is pixel 7, whose blue byte at 21 lies in part 1 at index 5. Lane 8 is pixel 15,
    // whose red byte at 47 lies in part 2 at index 15.
    alignas(16) uint8_t m[3][3][16];
    constexpr GatherMasks() : m{} {
        for (int channel = 0; channel < 3; ++channel)
            for (int part = 0; part < 3; ++part)
                for (int lane = 0; lane < 16; ++lane) {
                    // Lane 7 holds pixel 0, so bit 7 of the first output byte is the row's first
                    // pixel, as in ThresholdRowByPixel.
                    const int pixel = lane < 8 ? 7 - lane : 23 - lane;
                    const int at = 3 * pixel + channel;
                    m[channel][part][lane] = uint8_t(at / 16 == part ? at % 16 : 0x80);
                }
    }
};
// Built at compile time, so the masks need no run-time setup.
constexpr GatherMasks kGather;

// Thresholds 16 pixels, that is 48 bytes, per step into two output bytes, loading only when 16
// whole pixels remain. Comparing sum > 382 is the same as sum >= 383.
__attribute__((target("ssse3"))) void ThresholdRowSsse3(const uint8_t* p, uint32_t width, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i limit = _mm_set1_epi16(382);
    auto mask = [](int channel, int part) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kGather.m[channel][part]));
    };
    const __m128i m[3][3] = {{mask(0, 0), mask(0, 1), mask(0, 2)},
                             {mask(1, 0), mask(1, 1), mask(1, 2)},
                             {mask(2, 0), mask(2, 1), mask(2, 2)}};
    uint32_t x = 0;
    // For example, width 20 runs one block, then passes 4 pixels to the per-pixel code, which
    // writes out[2].
    for (; x + 16 <= width; x += 16, p += 48, out += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // Paper: 16 white pixels, the most common case on a page.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(_mm_and_si128(a, b), c), ones)) == 0xFFFF) {
            out[0] = out[1] = 0xFF;
            continue;
        }
        __m128i sumLow = zero, sumHigh = zero;
        for (int ch = 0; ch < 3; ++ch) {
            // Each lane is non-zero in at most one part's shuffle, so OR joins the three parts
            // into one channel of 16 pixels.
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m[ch][0]), _mm_shuffle_epi8(b, m[ch][1])),
                                           _mm_shuffle_epi8(c, m[ch][2]));
            // The values are widened to 16 bits because a sum of three channels reaches 765. The
            // low half holds lanes 0 to 7, that is pixels 7 to 0.
            sumLow = _mm_add_epi16(sumLow, _mm_unpacklo_epi8(v, zero));
            sumHigh = _mm_add_epi16(sumHigh, _mm_unpackhi_epi8(v, zero));
        }
        // The compares give -1 or 0 per pixel, which packs keeps as 0xFF or 0, with low-half lanes
        // first.
        const __m128i white = _mm_packs_epi16(_mm_cmpgt_epi16(sumLow, limit), _mm_cmpgt_epi16(sumHigh, limit));
        const uint32_t bits = uint32_t(_mm_movemask_epi8(white));
        out[0] = uint8_t(bits);
        out[1] = uint8_t(bits >> 8);
    }
    cx::ThresholdRowByPixel(p, width - x, out);
}

using RowFunction = void (*)(const uint8_t*, uint32_t, uint8_t*);

// Uses the GCC/Clang builtins to pick the SSSE3 path only on CPUs that report SSSE3.
RowFunction ChooseThresholdRow() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? ThresholdRowSsse3 : cx::ThresholdRowByPixel;
}

}  // namespace

void cx::ThresholdRow(const uint8_t* bgr, uint32_t width, uint8_t* out) {
    // The static local is initialised once, thread-safely, so the CPU check runs on the first call
    // only.
    static const RowFunction row = ChooseThresholdRow();
    row(bgr, width, out);
}

#else

// Builds for other processors always use the per-pixel code.
void cx::ThresholdRow(const uint8_t* bgr, uint32_t width, uint8_t* out) { ThresholdRowByPixel(bgr, width, out); }

#endif
