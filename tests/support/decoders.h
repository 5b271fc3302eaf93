// Helpers for tests that check written files with the standard command-line decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CxImage;

namespace testsupport {

// Runs a shell command; returns its standard output, and its exit status in *status.
std::string Shell(const std::string& command, int* status = nullptr);
std::string Quote(const std::string& text);

// A fresh, empty folder under the test's output folder.
std::string FreshDir(const std::string& base, const std::string& name);

// Decodes an image file (optionally one frame) with ImageMagick into 8-bit RGB, top row first.
// False when ImageMagick fails or the size differs.
bool DecodeRgb(const std::string& path, uint32_t width, uint32_t height, std::vector<uint8_t>& rgb,
               int frame = -1);

// The image's pixels as 8-bit RGB, top row first.
std::vector<uint8_t> ImageRgb(const CxImage& image);

// Largest and mean absolute difference of two equally long sample arrays.
struct Diff {
    int max = 0;
    double mean = 0;
};
Diff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// A 24-bit test page: smooth colour ramps with solid blocks of red, blue, grey, white and black.
void MakePattern(CxImage& image, uint32_t width, uint32_t height, bool smoothOnly = false);

}  // namespace testsupport
