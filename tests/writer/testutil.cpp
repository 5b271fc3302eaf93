/*
 * Gives each test an empty scratch folder, runs shell commands and captures their output, and
 * turns images into one top-down RGB byte form for comparison. Decoder output goes through Run
 * into ParsePnm, and kit images go through FromImage. Synthetic pages come from MakeBmp and
 * MakeRgb, which are driven by the same per-pixel function, so a BMP given to a writer and its
 * expected RGB agree pixel for pixel. MaxDiff and MeanDiff then compare two Rgb images channel by
 * channel.
 */
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/ximage.h"

namespace wt {

// The folder is named "Suite.Test", with '/' turned into '_' so parameterised names make no
// subfolders; outside a test it is "misc". Old contents are removed first, and the path ends in a
// slash so callers can append file names.
std::string ScratchDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "misc";
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::path(VC_TEST_TMP) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

int Run(const std::string& command, std::string* output, bool withStderr) {
    int status = -1;
    // Without withStderr the error stream is dropped, so the output holds only standard output,
    // which a binary PNM from a decoder needs.
    std::string out = testsupport::Shell(command + (withStderr ? " 2>&1" : " 2>/dev/null"), &status);
    if (output) *output = std::move(out);
    return status;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // A missing or unreadable file reports size 0 instead of throwing.
    return ec ? 0 : size;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

// Next header number of a PNM file, skipping white space and comments.
bool PnmNumber(const std::vector<uint8_t>& b, size_t& pos, uint32_t& value) {
    while (pos < b.size()) {
        if (b[pos] == '#') {
            while (pos < b.size() && b[pos] != '\n') ++pos;
        } else if (std::isspace(b[pos])) {
            ++pos;
        } else {
            break;
        }
    }
    // Fails at the end of the input or on a non-digit such as a minus sign.
    if (pos >= b.size() || !std::isdigit(b[pos])) return false;
    value = 0;
    while (pos < b.size() && std::isdigit(b[pos])) value = value * 10 + uint32_t(b[pos++] - '0');
    return true;
}

}  // namespace

Rgb ParsePnm(const std::vector<uint8_t>& b) {
    Rgb img;
    // Any malformed input returns a default Rgb whose width is 0, which Valid() rejects.
    if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return img;
    const char kind = char(b[1]);
    size_t pos = 2;
    uint32_t w, h, maxval = 1;
    if (!PnmNumber(b, pos, w) || !PnmNumber(b, pos, h)) return img;
    // P1 and P4 have no maxval field, so maxval stays 1.
    if (kind != '1' && kind != '4' && !PnmNumber(b, pos, maxval)) return img;
    if (maxval == 0 || maxval > 255) return img;
    std::vector<uint8_t> px(size_t(w) * h * 3);
    // Scales samples to 0..255; with maxval 15, sample 15 gives 255 and 7 gives 119.
    auto scale = [&](uint32_t v) { return uint8_t(v * 255 / maxval); };
    if (kind == '4') {
        // Skips the single white-space byte that ends the header before the binary raster.
        ++pos;
        // P4 packs 8 pixels per byte, most significant bit first, and pads each row to a whole
        // byte; a width of 10 uses 2 bytes per row. A set bit is black.
        size_t rowBytes = (w + 7) / 8;
        if (b.size() < pos + rowBytes * h) return img;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                bool black = (b[pos + y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                std::fill_n(px.begin() + (size_t(y) * w + x) * 3, 3, black ? 0 : 255);
            }
    } else if (kind == '5' || kind == '6') {
        ++pos;
        size_t comps = kind == '6' ? 3 : 1;
        // A truncated raster returns the empty image.
        if (b.size() < pos + size_t(w) * h * comps) return img;
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (size_t c = 0; c < 3; ++c) px[i * 3 + c] = scale(b[pos + i * comps + (comps == 3 ? c : 0)]);
    } else {
        size_t comps = kind == '3' ? 3 : 1;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            uint32_t v[3];
            for (size_t c = 0; c < comps; ++c)
                if (!PnmNumber(b, pos, v[c])) return img;
            for (size_t c = 0; c < 3; ++c) {
                // A grey sample (comps 1) is copied into all three channels.
                uint32_t s = v[comps == 3 ? c : 0];
                // In P1 a nonzero sample is black.
                px[i * 3 + c] = kind == '1' ? (s ? 0 : 255) : scale(s);
            }
        }
    }
    img.width = w;
    img.height = h;
    img.pixels = std::move(px);
    return img;
}

Rgb DecodeWith(const std::string& command) {
    std::string out;
    if (Run(command, &out) != 0) return Rgb{};
    return ParsePnm(std::vector<uint8_t>(out.begin(), out.end()));
}

Rgb FromImage(const CxImage& image) {
    Rgb img;
    img.width = image.GetWidth();
    img.height = image.GetHeight();
    img.pixels.resize(size_t(img.width) * img.height * 3);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            // The kit image is read with y flipped here, which turns its rows into top-down order.
            RGBQUAD c = image.GetPixelColor(x, img.height - 1 - y);
            uint8_t* p = img.pixels.data() + (size_t(y) * img.width + x) * 3;
            p[0] = c.rgbRed;
            p[1] = c.rgbGreen;
            p[2] = c.rgbBlue;
        }
    return img;
}

int MaxDiff(const Rgb& a, const Rgb& b) {
    // Different sizes or an empty first image give 256, above any real channel difference, so any
    // tolerance check fails.
    if (a.width != b.width || a.height != b.height || !a.Valid()) return 256;
    int m = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) m = std::max(m, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return m;
}

double MeanDiff(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height || !a.Valid()) return 256;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    // Averages over every channel byte, not over pixels.
    return sum / double(a.pixels.size());
}

namespace {

using PixelFn = void (*)(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t rgb[3]);

void PagePixel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t rgb[3]) {
    static const uint8_t bands[6][3] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {128, 128, 128}, {255, 255, 255}, {0, 0, 0}};
    // Runs from 0 at the first column to 255 at the last; a width of 1 gives 0 instead of dividing
    // by zero.
    const uint32_t ramp = w > 1 ? x * 255 / (w - 1) : 0;
    if (y < h / 2) {
        // Six equal vertical bands; a width of 12 gives 2 columns each, and min keeps the index at
        // most 5.
        const uint8_t* c = bands[std::min<uint32_t>(x * 6 / w, 5)];
        rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
    } else if (y < h * 3 / 4) {
        rgb[0] = rgb[1] = rgb[2] = uint8_t(ramp);
    } else {
        rgb[0] = uint8_t(ramp);
        rgb[1] = uint8_t(255 - ramp);
        // Blue depends on both x and y, so the bottom quarter is not flat.
        rgb[2] = uint8_t((x * 7 + y * 3) & 0xFF);
    }
}

void FlatPixel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t rgb[3]) {
    static const uint8_t colors[8][3] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {128, 128, 128},
                                         {255, 255, 255}, {0, 0, 0}, {255, 224, 0}, {0, 192, 192}};
    // Index from the column quarter, the row third and diagonal stripes 5 pixels wide; with w 100
    // and h 90, x 5 and y 0 give (0 + 0 + 1) % 8 = 1.
    const uint8_t* c = colors[(x * 4 / w + (y * 3 / h) * 4 + (x + y) / 5 % 2) % 8];
    rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
}

std::vector<uint8_t> MakeBmp(uint32_t w, uint32_t h, PixelFn fn) {
    // Rows are padded to a multiple of 4 bytes; a width of 5 gives 15 bytes, padded to 16.
    const uint32_t stride = (w * 3 + 3) / 4 * 4;
    const uint64_t imageSize = uint64_t(stride) * h;
    std::vector<uint8_t> b(54 + imageSize + 102400, 0xCD);  // fill bytes carry no meaning
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    auto le16 = [&](size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    b[0] = 'B';
    b[1] = 'M';
    // The size counts only the headers and the raster, so BmpFileSize marks where the real data
    // ends.
    le32(2, uint32_t(54 + imageSize));
    le32(6, 0);
    // Data offset 54, info header size 40, then width, a positive height (bottom-up rows), 1
    // plane, 24 bits, no compression, raster size, and zeroed resolution and palette fields.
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
        // Row y 0 is stored last because BMP rows run bottom-up; each pixel is stored blue, green,
        // red.
        uint8_t* row = b.data() + 54 + size_t(h - 1 - y) * stride;
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t rgb[3];
            fn(x, y, w, h, rgb);
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
    }
    return b;
}

Rgb MakeRgb(uint32_t w, uint32_t h, PixelFn fn) {
    Rgb img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) fn(x, y, w, h, img.pixels.data() + (size_t(y) * w + x) * 3);
    return img;
}

}  // namespace

std::vector<uint8_t> MakePageBmp(uint32_t width, uint32_t height) { return MakeBmp(width, height, PagePixel); }
Rgb PageRgb(uint32_t width, uint32_t height) { return MakeRgb(width, height, PagePixel); }
std::vector<uint8_t> MakeFlatPageBmp(uint32_t width, uint32_t height) { return MakeBmp(width, height, FlatPixel); }
Rgb FlatPageRgb(uint32_t width, uint32_t height) { return MakeRgb(width, height, FlatPixel); }

uint64_t BmpFileSize(const std::vector<uint8_t>& bmp) {
    // Reads the little-endian file size at offset 2; the vector needs at least 6 bytes.
    return uint64_t(bmp[2]) | uint64_t(bmp[3]) << 8 | uint64_t(bmp[4]) << 16 | uint64_t(bmp[5]) << 24;
}

}  // namespace wt
