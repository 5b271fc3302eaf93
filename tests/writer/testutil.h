// Helpers for the writer tests: scratch folders, running decoders, reading their output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell.h"

class CxImage;

namespace wt {

// A fresh, empty folder under the build tree, named after the running test.
std::string ScratchDir();

// Runs a shell command; its standard output (and error when asked) goes to `output`.
// Returns the exit status (-1 when it could not run).
int Run(const std::string& command, std::string* output = nullptr, bool withStderr = false);
using testsupport::Quote;

bool Exists(const std::string& path);
uint64_t FileSize(const std::string& path);
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// An image as red, green, blue bytes, rows from the top.
struct Rgb {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    bool Valid() const { return width > 0 && height > 0; }
    const uint8_t* At(uint32_t x, uint32_t y) const { return pixels.data() + (size_t(y) * width + x) * 3; }
};

// Parses P1..P6 (maxval 255 or 1); grey and bi-level become RGB (bi-level 1 = black).
Rgb ParsePnm(const std::vector<uint8_t>& bytes);
// Runs a decoder command that writes PNM to its standard output.
Rgb DecodeWith(const std::string& command);
// The kit image's pixels.
Rgb FromImage(const CxImage& image);

// Largest difference of any channel, or 256 when the sizes differ.
int MaxDiff(const Rgb& a, const Rgb& b);
double MeanDiff(const Rgb& a, const Rgb& b);

// A page BMP image: a whole 24-bit BMP file as the rasteriser makes it (54-byte headers,
// bottom-up rows padded to 4 bytes, pels per metre 0), with a block of spare bytes after.
// The pattern: six colour bands (red, green, blue, grey 128, white, black) in the top
// half, a horizontal grey ramp and a colour ramp in the bottom half.
std::vector<uint8_t> MakePageBmp(uint32_t width, uint32_t height);
// The same page as RGB, to compare with decoded files.
Rgb PageRgb(uint32_t width, uint32_t height);
// A page of a few flat colours only (no ramps): every palette writer keeps it exactly.
std::vector<uint8_t> MakeFlatPageBmp(uint32_t width, uint32_t height);
Rgb FlatPageRgb(uint32_t width, uint32_t height);
// The BMP file's size as its header says (the bytes before the spare block).
uint64_t BmpFileSize(const std::vector<uint8_t>& bmp);

}  // namespace wt
