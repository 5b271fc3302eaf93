/*
 * Builds test pages and turns images into flat 8-bit RGB arrays, top row first. A test can then
 * use Compare to set what ImageMagick decodes from a written file (DecodeRgb) against the source
 * image (ImageRgb, TurnedRgb). The generators count y from the top but store each row at height -
 * 1 - y, and ImageRgb reads rows from height - 1 down, so all of them treat CxImage row 0 as the
 * bottom. PageBmp writes a 24-bit image as a whole BMP file by hand.
 */
#include "decoders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kit/ximage.h"

namespace testsupport {

// Any earlier contents are removed first. The trailing '/' lets callers append a file name.
std::string FreshDir(const std::string& base, const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(base) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

bool DecodeRgb(const std::string& path, uint32_t width, uint32_t height, std::vector<uint8_t>& rgb,
               int frame) {
    std::string input = frame >= 0 ? path + "[" + std::to_string(frame) + "]" : path;
    int status = 0;
    std::string out = Shell("convert-im6.q16 " + Quote(input) + " -depth 8 rgb:- 2>/dev/null", &status);
    // The size is taken in size_t so large pages do not wrap: 640 × 480 must yield exactly 921600
    // bytes. On any other length or a nonzero status, rgb is left untouched.
    if (status != 0 || out.size() != size_t(width) * height * 3) return false;
    rgb.assign(out.begin(), out.end());
    return true;
}

std::vector<uint8_t> ImageRgb(const CxImage& image) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(image.GetWidth()) * image.GetHeight() * 3);
    // y-- > 0 visits height - 1 down to 0 and stops after row 0 without unsigned wrap-around.
    for (uint32_t y = image.GetHeight(); y-- > 0;) {
        for (uint32_t x = 0; x < image.GetWidth(); ++x) {
            RGBQUAD c = image.GetPixelColor(x, y);
            rgb.push_back(c.rgbRed);
            rgb.push_back(c.rgbGreen);
            rgb.push_back(c.rgbBlue);
        }
    }
    return rgb;
}

Diff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Diff d;
    // Unequal or empty arrays report max 256, above the largest possible byte difference of 255,
    // so any tolerance check fails; mean stays 0.
    if (a.size() != b.size() || a.empty()) {
        d.max = 256;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int e = std::abs(int(a[i]) - int(b[i]));
        if (e > d.max) d.max = e;
        sum += e;
    }
    d.mean = sum / double(a.size());
    return d;
}

void MakePattern(CxImage& image, uint32_t width, uint32_t height, bool smoothOnly) {
    image.Create(width, height, 24);
    for (uint32_t y = 0; y < height; ++y) {       // y from the top
        for (uint32_t x = 0; x < width; ++x) {
            RGBQUAD c;
            c.rgbRed = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
            c.rgbGreen = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
            c.rgbBlue = uint8_t(255 - (x + y) * 255 / (width + height));
            c.rgbReserved = 0;
            if (!smoothOnly && y < height / 4) {
                // RGBQUAD fields run blue, green, red, so the first entry is red and the second
                // blue. In the top quarter, (x * 5) / width picks one of five bands: with width
                // 100, x 0–19 gives 0 and x 80–99 gives 4.
                static const RGBQUAD blocks[5] = {
                    {0, 0, 255, 0}, {255, 0, 0, 0}, {128, 128, 128, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}};
                c = blocks[(x * 5) / width];
            }
            image.SetPixelColor(x, height - 1 - y, c);
        }
    }
}

namespace {
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
}  // namespace

std::vector<uint8_t> PageBmp(const CxImage& image, int32_t pelsPerMeter) {
    const uint32_t rows = image.GetEffWidth() * image.GetHeight();
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header. A positive height marks
    // bottom-up rows.
    Put32(b, 54 + rows);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, image.GetWidth());
    Put32(b, image.GetHeight());
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);
    Put32(b, rows);
    Put32(b, uint32_t(pelsPerMeter));
    Put32(b, uint32_t(pelsPerMeter));
    Put32(b, 0);
    Put32(b, 0);
    // The pixel bytes are copied as stored, GetEffWidth bytes per row, under a header that always
    // says 24 bits and no compression.
    b.insert(b.end(), image.GetBits(0), image.GetBits(0) + rows);
    return b;
}

void MakeBlocks(CxImage& image, uint32_t width, uint32_t height) {
    static const uint8_t colours[16][3] = {
        {0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},    {0, 255, 255},
        {255, 0, 255}, {255, 255, 0},   {128, 128, 128}, {64, 32, 200}, {200, 100, 30}, {30, 160, 90},
        {240, 200, 160}, {90, 20, 40},  {170, 220, 250}, {100, 100, 10}};
    image.Create(width, height, 24);
    for (uint32_t y = 0; y < height; ++y) {  // y from the top
        for (uint32_t x = 0; x < width; ++x) {
            // This indexes a row-major 4 × 4 grid from the top: with width 100, x 60 and y 0 give
            // index 2, red. The table is RGB, so RGBQUAD receives it reversed.
            const uint8_t* c = colours[(y * 4 / height) * 4 + x * 4 / width];
            image.SetPixelColor(x, height - 1 - y, RGBQUAD{c[2], c[1], c[0], 0});
        }
    }
}

// The weights sum to 1024, so the shift divides by it: white gives 261120 >> 10 = 255, black gives
// 0.
uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b) { return uint8_t((306 * r + 601 * g + 117 * b) >> 10); }

// The colour counts as white once the channel sum reaches 383: (128, 128, 127) is white, (128,
// 127, 127) is not.
bool WhiteOf(uint8_t r, uint8_t g, uint8_t b) { return r + g + b >= 383; }

std::vector<uint8_t> TurnedRgb(const CxImage& image) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    std::vector<uint8_t> src = ImageRgb(image), out;
    out.reserve(src.size());
    // Row r of the turned image (h wide) is column r of the source read from the bottom up.
    for (uint32_t r = 0; r < w; ++r) {
        for (uint32_t c = 0; c < h; ++c) {
            // Output (r, c) takes source column r, row h - 1 - c. With h 3, the first output pixel
            // is the source's bottom-left one.
            const uint8_t* p = &src[(size_t(h - 1 - c) * w + r) * 3];
            out.insert(out.end(), p, p + 3);
        }
    }
    return out;
}

}  // namespace testsupport
