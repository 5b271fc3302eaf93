// Images in tests: pixels as RGB rows, the standard decoders, comparison, test pages and the
// page BMP image made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CxImage;

namespace vctest {

// An image as red, green, blue bytes, rows from the top.
struct Rgb {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    bool Valid() const { return width > 0 && height > 0; }
    const uint8_t* At(uint32_t x, uint32_t y) const { return pixels.data() + (size_t(y) * width + x) * 3; }
    uint8_t* At(uint32_t x, uint32_t y) { return pixels.data() + (size_t(y) * width + x) * 3; }
};
Rgb Blank(uint32_t width, uint32_t height);

// Parses P1..P6 (maxval 255 or less); grey and bi-level become RGB (bi-level 1 = black).
// An invalid image when the bytes are no PNM.
Rgb ParsePnm(const std::vector<uint8_t>& bytes);
// Runs a decoder command that writes PNM to its standard output (its errors are dropped).
Rgb Decode(const std::string& command);
// A file (frame: one page of it) read by ImageMagick.
Rgb DecodeFile(const std::string& path, int frame = -1);
// "FORMAT WIDTHxHEIGHT" of a file's first image as identify-im6.q16 reads it, or "".
std::string Identify(const std::string& path);

// The largest and the mean difference of any channel; max 256 when the sizes differ.
struct Diff {
    int max = 0;
    double mean = 0;
};
Diff Compare(const Rgb& a, const Rgb& b);

// A kit image's pixels.
Rgb FromImage(const CxImage& image);
// Makes image a 24-bit image of the pixels; its other settings stay as they were.
void PaintImage(CxImage& image, const Rgb& rgb);

// What the page writers make of a colour: its grey level, and whether it is white.
uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b);
bool WhiteOf(uint8_t r, uint8_t g, uint8_t b);
Rgb Grey(const Rgb& image);
Rgb BlackWhite(const Rgb& image);
// Turned a quarter clockwise: the left column becomes the top row.
Rgb TurnedClockwise(const Rgb& image);

// Test pages.
// Six colour bands (red, green, blue, grey 128, white, black) in the top half, a horizontal
// grey ramp and a colour ramp below.
Rgb BandsPage(uint32_t width, uint32_t height);
// A few flat colours only: every palette writer keeps it exactly.
Rgb FlatPage(uint32_t width, uint32_t height);
// Smooth colour ramps, with solid blocks of red, blue, grey, white and black across the top
// quarter unless smoothOnly.
Rgb RampPage(uint32_t width, uint32_t height, bool smoothOnly = false);
// 16 solid blocks in 16 distinct colours (4 x 4).
Rgb BlocksPage(uint32_t width, uint32_t height);

// The page BMP image of a page as the rasteriser makes it (54 header bytes, bottom-up rows,
// no resolution), followed by a spare block; bytes that carry no pixel are 0xCD.
std::vector<uint8_t> PageBmp(const Rgb& page);
// The BMP file's size as its header says (the bytes before the spare block).
uint64_t BmpFileSize(const std::vector<uint8_t>& bmp);

}  // namespace vctest
