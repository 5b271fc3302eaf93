// Geometric operations: quarter turns, free rotation, resampling. Palette images keep their
// depth and palette throughout.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ximage.h"
#include "ximanear.h"

namespace {

// Bytes per row padded up to a multiple of 4, computed in 64 bits so width times bpp cannot
// overflow; for example width 10 at 4 bpp is 40 bits, (40 + 31) / 32 = 2 words, 8 bytes.
uint32_t Stride(uint32_t width, uint32_t bpp) { return uint32_t((uint64_t(width) * bpp + 31) / 32 * 4); }

// Any depth other than 8 or 4 is read as 1 bit, most significant bit first; at 4 bpp an even x
// sits in the high nibble, so x = 3 reads the low nibble of byte 1.
inline uint8_t IndexAt(const uint8_t* row, uint32_t x, uint32_t bpp) {
    switch (bpp) {
        case 8: return row[x];
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
        default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

// Clears only pixel x's bits before or-ing in the masked index, so the other pixels packed in the
// same byte keep their values.
inline void PutIndex(uint8_t* row, uint32_t x, uint32_t bpp, uint8_t index) {
    switch (bpp) {
        case 8: row[x] = index; break;
        case 4: {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = uint8_t((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
            break;
        }
        default: {
            const int shift = 7 - int(x & 7);
            row[x >> 3] = uint8_t((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
            break;
        }
    }
}

// Copies pixel (sx, sy) of the source rows to (dx, dy) of the destination rows.
struct PixelCopier {
    const uint8_t* src;
    // Byte strides of the source and destination buffers; they differ after a quarter turn, which
    // swaps width and height. Rows are indexed as stored, bottom-up, with no flip.
    uint32_t srcEff;
    uint8_t* dst;
    uint32_t dstEff;
    uint32_t bpp;

    // 24 bpp copies three bytes; other depths go through IndexAt and PutIndex, whose
    // read-modify-write keeps the destination's neighbouring pixels.
    void operator()(uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy) const {
        const uint8_t* s = src + size_t(sy) * srcEff;
        uint8_t* d = dst + size_t(dy) * dstEff;
        if (bpp == 24) {
            const uint8_t* p = s + size_t(sx) * 3;
            uint8_t* q = d + size_t(dx) * 3;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        } else {
            PutIndex(d, dx, bpp, IndexAt(s, sx, bpp));
        }
    }
};

// Destination pixel centres, relative to the centre, turned back counter-clockwise (y grows
// downwards, so a clockwise turn maps (u, v) to (u c - v s, u s + v c)); c and s are the
// cosine and sine of the turn.

// True colour: bilinear between the four nearest source pixels, white outside the source.
void RotateTrueColour(const CxImage& src, CxImage& out, double c, double s) {
    const uint32_t nw = out.GetWidth(), nh = out.GetHeight();
    const double w = src.GetWidth(), h = src.GetHeight();
    // The two images share their centre, so the output size, which is set by the caller, may
    // differ from the source's without shifting the picture.
    const double dcx = nw / 2.0, dcy = nh / 2.0, scx = w / 2.0, scy = h / 2.0;
    for (uint32_t ty = 0; ty < nh; ++ty) {
        // Rows are counted from the top, so the stored row is nh - 1 - ty.
        uint8_t* dst = out.GetBits(nh - 1 - ty);
        const double v = ty + 0.5 - dcy;
        for (uint32_t tx = 0; tx < nw; ++tx, dst += 3) {
            const double u = tx + 0.5 - dcx;
            // The - 0.5 turns a position in pixel units into an index whose integer values are
            // pixel centres. At zero angle with equal sizes, tx = 0 gives sx = 0 and fx = 0, which
            // is exactly source pixel 0.
            const double sx = u * c + v * s + scx - 0.5;
            const double sy = -u * s + v * c + scy - 0.5;
            const double x0 = std::floor(sx), y0 = std::floor(sy);
            const double fx = sx - x0, fy = sy - y0;
            double acc[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const double px = x0 + (k & 1), py = y0 + (k >> 1);
                // The four weights are products of fx or 1 - fx and fy or 1 - fy, so they always
                // sum to 1.
                const double weight = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
                // A tap of zero weight adds nothing, so it is skipped.
                if (weight == 0) continue;
                if (px < 0 || py < 0 || px >= w || py >= h) {
                    for (double& a : acc) a += 255.0 * weight;  // white outside
                } else {
                    const uint8_t* p = src.GetBits(src.GetHeight() - 1 - uint32_t(py)) + size_t(px) * 3;
                    for (int i = 0; i < 3; ++i) acc[i] += p[i] * weight;
                }
            }
            // Adding 0.5 rounds; the clamp keeps the value in 0..255 before the narrowing cast.
            for (int i = 0; i < 3; ++i) dst[i] = uint8_t(std::clamp(acc[i] + 0.5, 0.0, 255.0));
        }
    }
}

// A palette image: the nearest source pixel, the entry nearest to white outside the source.
void RotatePalette(const CxImage& src, CxImage& out, double c, double s) {
    const uint32_t nw = out.GetWidth(), nh = out.GetHeight(), bpp = src.GetBpp();
    const double w = src.GetWidth(), h = src.GetHeight();
    const double dcx = nw / 2.0, dcy = nh / 2.0, scx = w / 2.0, scy = h / 2.0;
    // Pixels that map outside the source take the palette entry NearestColor picks for white.
    const uint8_t white = NearestColor(src.GetPalette(), src.GetNumColors()).Search(255, 255, 255);
    for (uint32_t ty = 0; ty < nh; ++ty) {
        uint8_t* dst = out.GetBits(nh - 1 - ty);
        const double v = ty + 0.5 - dcy;
        for (uint32_t tx = 0; tx < nw; ++tx) {
            const double u = tx + 0.5 - dcx;
            // No - 0.5 here: flooring gives the source pixel whose area contains the point, which
            // is the nearest centre.
            const double sx = std::floor(u * c + v * s + scx);
            const double sy = std::floor(-u * s + v * c + scy);
            uint8_t index = white;
            if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                index = IndexAt(src.GetBits(src.GetHeight() - 1 - uint32_t(sy)), uint32_t(sx), bpp);
            // Every output pixel is written, either from the source or as white.
            PutIndex(dst, tx, bpp, index);
        }
    }
}

// Nearest pixel centre, counted from the top row.
void ResampleNearest(const CxImage& src, CxImage& out) {
    const uint32_t nw = out.GetWidth(), nh = out.GetHeight(), bpp = src.GetBpp();
    const uint64_t w = src.GetWidth(), h = src.GetHeight();
    std::vector<uint32_t> xs(nw);
    // The source column under each destination centre is floor((2x + 1) * w / (2 nw)), and it is
    // always below w. For w = 10 and nw = 4 it gives columns 1, 3, 6 and 8.
    for (uint32_t x = 0; x < nw; ++x) xs[x] = uint32_t((2 * uint64_t(x) + 1) * w / (2 * uint64_t(nw)));
    for (uint32_t ty = 0; ty < nh; ++ty) {
        // The same formula on rows counted from the top; the next line flips the result to the
        // stored row.
        const uint32_t sy = uint32_t((2 * uint64_t(ty) + 1) * h / (2 * uint64_t(nh)));
        const uint8_t* row = src.GetBits(src.GetHeight() - 1 - sy);
        uint8_t* dst = out.GetBits(nh - 1 - ty);
        if (bpp == 24) {
            for (uint32_t x = 0; x < nw; ++x) {
                const uint8_t* p = row + size_t(xs[x]) * 3;
                dst[3 * x] = p[0];
                dst[3 * x + 1] = p[1];
                dst[3 * x + 2] = p[2];
            }
        } else {
            for (uint32_t x = 0; x < nw; ++x) PutIndex(dst, x, bpp, IndexAt(row, xs[x], bpp));
        }
    }
}

// Bilinear between the four nearest pixel centres, weights in 1/256; a palette image maps
// each interpolated colour to its nearest entry.
void ResampleBilinear(const CxImage& src, CxImage& out) {
    const uint32_t nw = out.GetWidth(), nh = out.GetHeight(), bpp = src.GetBpp();
    const uint32_t width = src.GetWidth(), height = src.GetHeight();
    struct Tap {
        uint32_t a, b, weight;
    };
    // For each destination index, the source position of its centre is clamped to the edges. Tap a
    // is the pixel at or below it, b is the next one (capped at the last pixel), and the weight of
    // b is the fraction in 1/256. For from = 4 and to = 8: i = 0 gives -0.25, clamped to a = 0
    // with weight 0; i = 3 gives 1.25, so a = 1, b = 2 and weight 64.
    auto taps = [](uint32_t from, uint32_t to) {
        std::vector<Tap> t(to);
        for (uint32_t i = 0; i < to; ++i) {
            double pos = (i + 0.5) * double(from) / double(to) - 0.5;
            pos = std::clamp(pos, 0.0, double(from - 1));
            const uint32_t a = uint32_t(pos);
            t[i] = Tap{a, std::min(a + 1, from - 1), uint32_t(std::lround((pos - a) * 256.0))};
        }
        return t;
    };
    const std::vector<Tap> tx = taps(width, nw), ty = taps(height, nh);
    const RGBQUAD* palette = src.GetPalette();
    NearestColor nearest(palette, src.GetNumColors());
    // Widening to blue, green, red lets one blending loop serve both true colour and palette rows.
    std::vector<uint8_t> row0, row1;  // palette rows widened to blue, green, red
    auto widen = [&](const uint8_t* row, std::vector<uint8_t>& wide) {
        wide.resize(size_t(width) * 3);
        for (uint32_t x = 0; x < width; ++x) {
            const RGBQUAD& c = palette[IndexAt(row, x, bpp)];
            wide[3 * x] = c.rgbBlue;
            wide[3 * x + 1] = c.rgbGreen;
            wide[3 * x + 2] = c.rgbRed;
        }
    };
    for (uint32_t y = 0; y < nh; ++y) {
        const Tap& t = ty[y];
        const uint8_t* r0 = src.GetBits(height - 1 - t.a);
        const uint8_t* r1 = src.GetBits(height - 1 - t.b);
        // Both source rows are widened again for every destination row, including when consecutive
        // rows share the same taps.
        if (bpp != 24) {
            widen(r0, row0);
            widen(r1, row1);
            r0 = row0.data();
            r1 = row1.data();
        }
        uint8_t* dst = out.GetBits(nh - 1 - y);
        const uint32_t wy = t.weight;
        for (uint32_t x = 0; x < nw; ++x) {
            const Tap& s = tx[x];
            const uint32_t wx = s.weight;
            uint8_t pixel[3];
            for (int i = 0; i < 3; ++i) {
                // Each sum is at most 255 * 256. Multiplied by a weight of at most 256, it stays
                // within 32 bits; the + 32768 rounds the >> 16 back to 0..255.
                const uint32_t top = r0[3 * s.a + i] * (256 - wx) + r0[3 * s.b + i] * wx;
                const uint32_t bottom = r1[3 * s.a + i] * (256 - wx) + r1[3 * s.b + i] * wx;
                pixel[i] = uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
            if (bpp == 24) {
                dst[3 * x] = pixel[0];
                dst[3 * x + 1] = pixel[1];
                dst[3 * x + 2] = pixel[2];
            } else {
                // pixel holds blue, green, red, so it is passed to nearest in reverse as red,
                // green, blue.
                PutIndex(dst, x, bpp, nearest(pixel[2], pixel[1], pixel[0]));
            }
        }
    }
}

}  // namespace

bool CxImage::RotateRight() { return QuarterTurn(true); }

bool CxImage::RotateLeft() { return QuarterTurn(false); }

bool CxImage::QuarterTurn(bool clockwise) {
    const char* name = clockwise ? "RotateRight" : "RotateLeft";
    if (!IsValid()) {
        SetLastError((std::string(name) + ": invalid image").c_str());
        return false;
    }
    const uint32_t w = width_, h = height_;
    // The turned image is h wide and w high, so that is the size checked.
    if (!CheckSize(h, w, bpp_, name)) return false;
    const uint32_t eff = Stride(h, bpp_);
    CxBits out;
    try {
        // The buffer is zero-filled so that PutIndex's read-modify-write on packed depths starts
        // from known bytes; an allocation failure leaves the image untouched.
        out.assign(size_t(eff) * w, 0);
    } catch (const std::bad_alloc&) {
        SetLastError((std::string(name) + ": not enough memory").c_str());
        return false;
    }
    // Bottom-up rows: clockwise (x, y) goes to (y, w - 1 - x), counter-clockwise to
    // (h - 1 - y, x). Tiles keep both sides in cache.
    const PixelCopier copy{bits_.data(), effWidth_, out.data(), eff, bpp_};
    constexpr uint32_t kTile = 64;
    for (uint32_t ty = 0; ty < h; ty += kTile)
        for (uint32_t tx = 0; tx < w; tx += kTile)
            for (uint32_t x = tx; x < std::min(w, tx + kTile); ++x)
                for (uint32_t y = ty; y < std::min(h, ty + kTile); ++y) {
                    // For example, with w = 3 and h = 2 turning clockwise, pixel (0, 0) goes to
                    // (0, 2) in the 2-wide, 3-high result.
                    if (clockwise) copy(x, y, y, w - 1 - x);
                    else copy(x, y, h - 1 - y, x);
                }
    // The old pixels end up in out and are released when it goes out of scope.
    bits_.swap(out);
    width_ = h;
    height_ = w;
    effWidth_ = eff;
    // The axes are exchanged, so the horizontal and vertical resolutions follow them.
    std::swap(xDpi_, yDpi_);
    std::swap(xPelsPerMeter_, yPelsPerMeter_);
    return true;
}

// In place: row y swaps with row h - 1 - y, each read backwards.
void CxImage::HalfTurn() {
    // Works in place on the current buffer and does not check IsValid.
    const uint32_t w = width_, h = height_;
    auto swapPixels = [&](uint8_t* a, uint32_t xa, uint8_t* b, uint32_t xb) {
        if (bpp_ == 24) {
            for (int i = 0; i < 3; ++i) std::swap(a[size_t(xa) * 3 + i], b[size_t(xb) * 3 + i]);
        } else {
            const uint8_t ia = IndexAt(a, xa, bpp_), ib = IndexAt(b, xb, bpp_);
            PutIndex(a, xa, bpp_, ib);
            PutIndex(b, xb, bpp_, ia);
        }
    };
    for (uint32_t y = 0; y < h / 2; ++y) {
        uint8_t* a = GetBits(y);
        uint8_t* b = GetBits(h - 1 - y);
        // The pixel at x in row a swaps with the pixel at w - 1 - x in row b, which mirrors both
        // rows at once.
        for (uint32_t x = 0; x < w; ++x) swapPixels(a, x, b, w - 1 - x);
    }
    // With an odd height the middle row pairs with itself. Only its first half is visited, so no
    // pair is swapped back, and with an odd width the centre pixel stays put.
    if (h & 1) {
        uint8_t* middle = GetBits(h / 2);
        for (uint32_t x = 0; x < w / 2; ++x) swapPixels(middle, x, middle, w - 1 - x);
    }
}

bool CxImage::Rotate(float angle) {
    if (!IsValid()) {
        SetLastError("Rotate: invalid image");
        return false;
    }
    if (!std::isfinite(angle)) {
        SetLastError("Rotate: invalid angle");
        return false;
    }
    // fmod keeps the sign of the angle, so -90 becomes -90 and then 270, which selects RotateLeft.
    double degrees = std::fmod(double(angle), 360.0);
    if (degrees < 0) degrees += 360.0;
    const double quarters = std::round(degrees / 90.0);
    // Angles within 1e-3 degrees of a multiple of 90 take the exact paths. For 359.9995, quarters
    // is 4, 4 % 4 is 0, and the image is left unchanged.
    if (std::fabs(degrees - quarters * 90.0) < 1e-3) {
        switch (int(quarters) % 4) {
            case 0: return true;
            case 1: return RotateRight();
            case 2: HalfTurn(); return true;
            default: return RotateLeft();
        }
    }

    const double rad = degrees * M_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    const double w = width_, h = height_;
    // This is the bounding box of the turned rectangle, rounded. For 100 by 50 at 30 degrees: 86.6
    // + 25 rounds to 112 wide, and 50 + 43.3 rounds to 93 high.
    const double fw = std::floor(w * std::fabs(c) + h * std::fabs(s) + 0.5);
    const double fh = std::floor(w * std::fabs(s) + h * std::fabs(c) + 0.5);
    // Both sides are at most the sum of the image's sides, below 2^21.
    const uint32_t nw = uint32_t(std::max(1.0, fw)), nh = uint32_t(std::max(1.0, fh));
    if (!CheckSize(nw, nh, bpp_, "Rotate")) return false;

    CxImage out;
    if (!out.Create(nw, nh, bpp_, type_)) {
        SetLastError(out.GetLastError());
        return false;
    }
    // The source palette is copied so that indices keep the same colours in the result.
    out.palette_ = palette_;

    if (bpp_ == 24) RotateTrueColour(*this, out, c, s);
    else RotatePalette(*this, out, c, s);
    // Only the pixels, size and stride are taken over; resolutions and palette stay as they were.
    bits_.swap(out.bits_);
    width_ = nw;
    height_ = nh;
    effWidth_ = out.effWidth_;
    return true;
}

bool CxImage::Resample(int32_t newx, int32_t newy, int mode) {
    if (!IsValid()) {
        SetLastError("Resample: invalid image");
        return false;
    }
    if (newx <= 0 || newy <= 0) {
        SetLastError("Resample: invalid size");
        return false;
    }
    const uint32_t nw = uint32_t(newx), nh = uint32_t(newy);
    // Asking for the current size succeeds at once without resampling.
    if (nw == width_ && nh == height_) return true;
    if (!CheckSize(nw, nh, bpp_, "Resample")) return false;

    CxImage out;
    if (!out.Create(nw, nh, bpp_, type_)) {
        SetLastError(out.GetLastError());
        return false;
    }
    out.palette_ = palette_;
    // Any mode other than CXIMAGE_RESAMPLE_NEAREST gets bilinear.
    if (mode == CXIMAGE_RESAMPLE_NEAREST) ResampleNearest(*this, out);
    else ResampleBilinear(*this, out);
    bits_.swap(out.bits_);
    width_ = nw;
    height_ = nh;
    effWidth_ = out.effWidth_;
    return true;
}
