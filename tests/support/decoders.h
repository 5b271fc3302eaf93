// Helpers for tests that check written files with the standard command-line decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell.h"

class CxImage;

namespace testsupport {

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

// The image (24 bits) as a page BMP image: a whole BMP file, bottom-up rows, at the given
// pels per metre.
std::vector<uint8_t> PageBmp(const CxImage& image, int32_t pelsPerMeter = 4724);

// A 24-bit page of 16 solid blocks in 16 distinct colours (4 × 4 blocks).
void MakeBlocks(CxImage& image, uint32_t width, uint32_t height);

// What the page writers make of a colour: grey level and black or white.
uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b);
bool WhiteOf(uint8_t r, uint8_t g, uint8_t b);

// The image turned a quarter clockwise, as RGB top row first.
std::vector<uint8_t> TurnedRgb(const CxImage& image);

}  // namespace testsupport
