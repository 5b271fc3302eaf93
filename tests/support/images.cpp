/*
 * Converts images between the forms the tests use and builds reference pictures. PNM bytes from
 * decoder commands are parsed into Rgb (top-down RGB triples). CxImage pixels are copied in and
 * out with their rows flipped, and Compare measures channel differences. Grey, black-and-white and
 * quarter-turned copies and the generated test pages are all built as Rgb, and PageBmp writes a
 * page as a bottom-up 24-bit BMP followed by a filler block. Decode gives an invalid Rgb (width 0)
 * when the command exits non-zero or its output does not parse.
 */
#include "images.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "files.h"
#include "kit/ximage.h"
#include "shell.h"

namespace vctest {

Rgb Blank(uint32_t width, uint32_t height) {
    Rgb img;
    img.width = width;
    img.height = height;
    // Casting width to size_t before multiplying keeps the product in size_t instead of 32-bit
    // arithmetic.
    img.pixels.assign(size_t(width) * height * 3, 0);
    return img;
}

namespace {

// Next header number of a PNM file, skipping white space and comments.
bool PnmNumber(const std::vector<uint8_t>& b, size_t& pos, uint32_t& value) {
    // Skips white space and '#' comments up to the end of their line, then reads decimal digits;
    // it returns false at the end of the bytes or on any other character.
    while (pos < b.size()) {
        if (b[pos] == '#') {
            while (pos < b.size() && b[pos] != '\n') ++pos;
        } else if (std::isspace(b[pos])) {
            ++pos;
        } else {
            break;
        }
    }
    if (pos >= b.size() || !std::isdigit(b[pos])) return false;
    value = 0;
    while (pos < b.size() && std::isdigit(b[pos])) value = value * 10 + uint32_t(b[pos++] - '0');
    return true;
}

}  // namespace

Rgb ParsePnm(const std::vector<uint8_t>& b) {
    Rgb img;
    // Only the magic numbers P1 to P6 are accepted; anything else returns the empty, invalid
    // image.
    if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return img;
    const char kind = char(b[1]);
    size_t pos = 2;
    uint32_t w, h, maxval = 1;
    // P1 and P4 are bi-level and have no maxval field, so maxval stays 1 for them.
    if (!PnmNumber(b, pos, w) || !PnmNumber(b, pos, h)) return img;
    if (kind != '1' && kind != '4' && !PnmNumber(b, pos, maxval)) return img;
    // Zero would divide by zero in scale, and maxval above 255 means 16-bit samples, which are
    // rejected.
    if (maxval == 0 || maxval > 255) return img;
    std::vector<uint8_t> px(size_t(w) * h * 3);
    // Stretches 0..maxval to 0..255: with maxval 15, sample 15 gives 255 and sample 7 gives
    // 7*255/15 = 119.
    auto scale = [&](uint32_t v) { return uint8_t(v * 255 / maxval); };
    if (kind == '4') {
        // Skips the single white-space byte that ends the header before the binary samples begin.
        ++pos;
        // Rows are padded to whole bytes and the high bit is the leftmost pixel: w = 10 gives 2
        // bytes a row, and a set bit is black.
        size_t rowBytes = (w + 7) / 8;
        // Short data is rejected before reading, so a truncated file never reads past the end.
        if (b.size() < pos + rowBytes * h) return img;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                bool black = (b[pos + y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                std::fill_n(px.begin() + (size_t(y) * w + x) * 3, 3, black ? 0 : 255);
            }
    } else if (kind == '5' || kind == '6') {
        ++pos;
        // P5 has one sample per pixel, copied to all three channels; P6 has three.
        size_t comps = kind == '6' ? 3 : 1;
        if (b.size() < pos + size_t(w) * h * comps) return img;
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (size_t c = 0; c < 3; ++c) px[i * 3 + c] = scale(b[pos + i * comps + (comps == 3 ? c : 0)]);
    } else {
        // The plain forms P1 to P3 are read number by number. P1 values are not scaled: 1 becomes
        // 0 (black) and 0 becomes 255.
        size_t comps = kind == '3' ? 3 : 1;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            uint32_t v[3];
            for (size_t c = 0; c < comps; ++c)
                if (!PnmNumber(b, pos, v[c])) return img;
            for (size_t c = 0; c < 3; ++c) {
                uint32_t s = v[comps == 3 ? c : 0];
                px[i * 3 + c] = kind == '1' ? (s ? 0 : 255) : scale(s);
            }
        }
    }
    // The size is set only here, so every early return above leaves the image invalid.
    img.width = w;
    img.height = h;
    img.pixels = std::move(px);
    return img;
}

Rgb Decode(const std::string& command) {
    int status = 0;
    // The decoder's errors are discarded, and a non-zero exit status yields an invalid image
    // without parsing.
    std::string out = Shell(command + " 2>/dev/null", &status);
    if (status != 0) return Rgb{};
    return ParsePnm(std::vector<uint8_t>(out.begin(), out.end()));
}

Rgb DecodeFile(const std::string& path, int frame) {
    // A frame is passed as ImageMagick's "[N]" selector, so "doc.pdf[2]" is the third page;
    // "-depth 8 ppm:-" writes 8-bit binary PPM to standard output for ParsePnm.
    const std::string input = frame >= 0 ? path + "[" + std::to_string(frame) + "]" : path;
    return Decode("convert-im6.q16 " + Quote(input) + " -depth 8 ppm:-");
}

std::string Identify(const std::string& path) {
    // -ping reads only the header. The format prints one line per frame, so only the first line is
    // kept.
    std::string out = Shell("identify-im6.q16 -ping -format '%m %wx%h\\n' " + Quote(path) + " 2>/dev/null");
    size_t end = out.find('\n');
    return end == std::string::npos ? out : out.substr(0, end);
}

Diff Compare(const Rgb& a, const Rgb& b) {
    Diff d;
    // Mismatched or empty images report 256, above any real channel difference of 255.
    if (a.width != b.width || a.height != b.height || !a.Valid() || a.pixels.size() != b.pixels.size()) {
        d.max = 256;
        d.mean = 256;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int e = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        d.max = std::max(d.max, e);
        sum += e;
    }
    // The mean is taken over channel bytes, not pixels: a 2x1 image with one channel off by 30 has
    // mean 30/6 = 5.
    d.mean = sum / double(a.pixels.size());
    return d;
}

Rgb FromImage(const CxImage& image) {
    Rgb img = Blank(image.GetWidth(), image.GetHeight());
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            // The kit image's row 0 is taken as the bottom row, so y is flipped to give rows from
            // the top.
            const RGBQUAD c = image.GetPixelColor(x, img.height - 1 - y);
            uint8_t* p = img.At(x, y);
            p[0] = c.rgbRed;
            p[1] = c.rgbGreen;
            p[2] = c.rgbBlue;
        }
    return img;
}

void PaintImage(CxImage& image, const Rgb& rgb) {
    // Create rebuilds the pixel buffer at 24 bits for the new size before any pixel is set.
    image.Create(rgb.width, rgb.height, 24);
    for (uint32_t y = 0; y < rgb.height; ++y)
        for (uint32_t x = 0; x < rgb.width; ++x) {
            const uint8_t* p = rgb.At(x, y);
            // RGBQUAD holds blue, green, red, then a reserved byte, hence p[2], p[1], p[0].
            image.SetPixelColor(x, rgb.height - 1 - y, RGBQUAD{p[2], p[1], p[0], 0});
        }
}

// The weights sum to 1024, so >>10 divides by 1024: white (255,255,255) stays 255, and pure red
// gives 306*255/1024 = 76.
uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b) { return uint8_t((306 * r + 601 * g + 117 * b) >> 10); }

// The channel sum must reach 383: grey 128 sums to 384 and is white, while grey 127 sums to 381
// and is black.
bool WhiteOf(uint8_t r, uint8_t g, uint8_t b) { return r + g + b >= 383; }

namespace {

template <typename Fn>
Rgb EachPixel(const Rgb& in, Fn fn) {
    Rgb out = in;
    // The one value fn returns goes to all three channels, so the result is grey or
    // black-and-white.
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
        const uint8_t v = fn(in.pixels[i], in.pixels[i + 1], in.pixels[i + 2]);
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = v;
    }
    return out;
}

}  // namespace

Rgb Grey(const Rgb& image) { return EachPixel(image, GreyOf); }

Rgb BlackWhite(const Rgb& image) {
    return EachPixel(image, [](uint8_t r, uint8_t g, uint8_t b) { return uint8_t(WhiteOf(r, g, b) ? 255 : 0); });
}

Rgb TurnedClockwise(const Rgb& image) {
    // Width and height swap. A 3x2 source gives a 2x3 result whose top-left pixel is the source's
    // bottom-left, (0,1).
    Rgb out = Blank(image.height, image.width);
    // Row r of the turned image is column r of the source read from the bottom up.
    for (uint32_t r = 0; r < out.height; ++r)
        for (uint32_t c = 0; c < out.width; ++c) std::copy_n(image.At(r, image.height - 1 - c), 3, out.At(c, r));
    return out;
}

namespace {

template <typename Fn>
Rgb MakePage(uint32_t w, uint32_t h, Fn pixel) {
    Rgb img = Blank(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) pixel(x, y, img.At(x, y));
    return img;
}

void Set(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

}  // namespace

Rgb BandsPage(uint32_t w, uint32_t h) {
    return MakePage(w, h, [&](uint32_t x, uint32_t y, uint8_t* p) {
        static const uint8_t bands[6][3] = {{255, 0, 0},     {0, 160, 0},     {0, 0, 255},
                                            {128, 128, 128}, {255, 255, 255}, {0, 0, 0}};
        // Horizontal ramp from 0 at the left edge to 255 at the right; a 1-pixel-wide page gets 0,
        // which avoids dividing by zero.
        const uint32_t ramp = w > 1 ? x * 255 / (w - 1) : 0;
        if (y < h / 2) {
            // Splits the width into six bands, and min keeps the index at most 5. With w = 12, x
            // 0..1 are red and x 10..11 are black.
            const uint8_t* c = bands[std::min<uint32_t>(x * 6 / w, 5)];
            Set(p, c[0], c[1], c[2]);
        } else if (y < h * 3 / 4) {
            Set(p, uint8_t(ramp), uint8_t(ramp), uint8_t(ramp));
        } else {
            // Bottom quarter: red rises and green falls across the width, while blue follows (7x +
            // 3y) mod 256 to add fine texture.
            Set(p, uint8_t(ramp), uint8_t(255 - ramp), uint8_t((x * 7 + y * 3) & 0xFF));
        }
    });
}

Rgb FlatPage(uint32_t w, uint32_t h) {
    return MakePage(w, h, [&](uint32_t x, uint32_t y, uint8_t* p) {
        static const uint8_t colors[8][3] = {{255, 0, 0},     {0, 160, 0}, {0, 0, 255},   {128, 128, 128},
                                             {255, 255, 255}, {0, 0, 0},   {255, 224, 0}, {0, 192, 192}};
        // Column quarter (x*4/w), row third (y*3/h, times 4) and diagonal stripes 5 pixels wide
        // ((x+y)/5 % 2) are summed mod 8. With w = 100, (0,0) is red and (5,0) is green.
        const uint8_t* c = colors[(x * 4 / w + (y * 3 / h) * 4 + (x + y) / 5 % 2) % 8];
        Set(p, c[0], c[1], c[2]);
    });
}

Rgb RampPage(uint32_t w, uint32_t h, bool smoothOnly) {
    return MakePage(w, h, [&](uint32_t x, uint32_t y, uint8_t* p) {
        if (!smoothOnly && y < h / 4) {
            static const uint8_t blocks[5][3] = {{255, 0, 0}, {0, 0, 255}, {128, 128, 128}, {255, 255, 255}, {0, 0, 0}};
            // x < w keeps x*5/w within 0..4.
            const uint8_t* c = blocks[(x * 5) / w];
            Set(p, c[0], c[1], c[2]);
            return;
        }
        // Red rises along x, green down y, and blue falls along the diagonal; the w > 1 and h > 1
        // guards avoid dividing by zero.
        Set(p, uint8_t(x * 255 / (w > 1 ? w - 1 : 1)), uint8_t(y * 255 / (h > 1 ? h - 1 : 1)),
            uint8_t(255 - (x + y) * 255 / (w + h)));
    });
}

Rgb BlocksPage(uint32_t w, uint32_t h) {
    return MakePage(w, h, [&](uint32_t x, uint32_t y, uint8_t* p) {
        static const uint8_t colours[16][3] = {{0, 0, 0},       {255, 255, 255}, {255, 0, 0},     {0, 255, 0},
                                               {0, 0, 255},     {0, 255, 255},   {255, 0, 255},   {255, 255, 0},
                                               {128, 128, 128}, {64, 32, 200},   {200, 100, 30},  {30, 160, 90},
                                               {240, 200, 160}, {90, 20, 40},    {170, 220, 250}, {100, 100, 10}};
        // 4 x 4 grid indexed by row y*4/h and column x*4/w: the top-left block is black and the
        // top-right block is entry 3, green.
        const uint8_t* c = colours[(y * 4 / h) * 4 + x * 4 / w];
        Set(p, c[0], c[1], c[2]);
    });
}

std::vector<uint8_t> PageBmp(const Rgb& page) {
    const uint32_t w = page.width, h = page.height;
    // BMP rows are padded to a multiple of 4 bytes: w = 5 needs 15 bytes and gets a 16-byte
    // stride.
    const uint32_t stride = (w * 3 + 3) / 4 * 4;
    const uint64_t imageSize = uint64_t(stride) * h;
    // 54 header bytes, the pixel rows, then a 102400-byte spare block; the 0xCD fill is kept in
    // row padding and in the spare block.
    std::vector<uint8_t> b(54 + imageSize + 102400, 0xCD);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    auto le16 = [&](size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    b[0] = 'B';
    b[1] = 'M';
    // The file size excludes the spare block. Pixel data starts at 54 after a 40-byte info header.
    // The positive height means bottom-up rows, with 1 plane, 24 bits and compression 0. The
    // resolution and colour-count fields are 0.
    le32(2, uint32_t(54 + imageSize));
    le32(6, 0);
    le32(10, 54);
    le32(14, 40);
    le32(18, w);
    le32(22, h);
    le16(26, 1);
    le16(28, 24);
    le32(30, 0);
    le32(34, uint32_t(imageSize));
    le32(38, 0);
    le32(42, 0);
    le32(46, 0);
    le32(50, 0);
    for (uint32_t y = 0; y < h; ++y) {
        // Page row y lands in file row h-1-y, bottom-up, with each pixel in blue, green, red
        // order.
        uint8_t* row = b.data() + 54 + size_t(h - 1 - y) * stride;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = page.At(x, y);
            row[3 * x] = p[2];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[0];
        }
    }
    return b;
}

// Reads back the size field PageBmp wrote at offset 2, so it does not count the spare block.
uint64_t BmpFileSize(const std::vector<uint8_t>& bmp) { return Le32(bmp, 2); }

}  // namespace vctest
