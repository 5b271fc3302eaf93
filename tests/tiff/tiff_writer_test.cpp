// The TIFF page writers: compression by depth and index, the multipage file, colour plates.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conv.h"
#include "files.h"
#include "images.h"
#include "kit/ximage.h"
#include "shell.h"
#include "writer/pagewriter.h"

using namespace vctest;

namespace {

// 96 × 64 fits whole 8- and 16-pixel blocks, unlike the odd sizes of the encoder tests.
constexpr uint32_t kW = 96, kH = 64;

// A TIFF page at 200 x 100 DPI unless a test says otherwise.
PageOutputSettings TiffSettings() {
    // Every check of the Resolution field below relies on these two values.
    PageOutputSettings s;
    s.imageType = CONV_TYPE_TIF;
    s.xDpi = 200;
    s.yDpi = 100;
    return s;
}

// One page as the conversion context writes it.
bool WritePage(CPageImageWriter& writer, std::vector<uint8_t>& bmp, const CxImage& page, const std::string& path,
               const PageOutputSettings& s) {
    // The writer receives the raw BMP bytes plus the page size, so a test can corrupt the bytes
    // while keeping the size.
    const PageImage image{bmp.data(), bmp.size(), int32_t(page.GetWidth()), int32_t(page.GetHeight())};
    return writer.WritePage(image, s, path.c_str());
}

bool WriteSingle(const CxImage& page, const std::string& path, const PageOutputSettings& s) {
    // A fresh writer per call means the multipage state of another test cannot leak into a single
    // page.
    std::vector<uint8_t> bmp = PageBmp(FromImage(page));
    CPageImageWriter writer;
    return WritePage(writer, bmp, page, path, s);
}

enum class Expect { Exact, Grey, BlackWhite };

// Builds what a decoded page must equal: the painted pixels as they are, converted to grey, or
// reduced to black and white.
Rgb Expected(const CxImage& page, Expect e) {
    switch (e) {
        case Expect::Exact: return FromImage(page);
        case Expect::Grey: return Grey(FromImage(page));
        case Expect::BlackWhite: return BlackWhite(FromImage(page));
    }
    return Rgb{};
}

// Returns the value after "  name: " up to the end of its line, or an empty string when the field
// is absent. For example, "  Bits/Sample: 8" gives "8".
std::string Field(const std::string& info, const std::string& name) {
    size_t at = info.find("  " + name + ": ");
    if (at == std::string::npos) return "";
    // The 4 skips the two leading spaces and the ": " around the name.
    at += name.size() + 4;
    return info.substr(at, info.find('\n', at) - at);
}

struct DepthCase {
    const char* name;
    // `index` is the writer's compression index, not a TIFF compression code. `grey` is the
    // grayscale flag, and `bpp` is the requested depth.
    int32_t bpp, grey, index;
    const char* compression;
    const char* photometric;
    const char* bits;
    bool predictor;
    Expect expect;
    int maxError;  // 0: lossless; JPEG is checked by its mean error as well
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class TiffDepthIndex : public ::testing::TestWithParam<DepthCase> {};

// Each row sets depth, grey flag and compression index, then checks what tiffinfo reports and the
// pixels after decoding.
TEST_P(TiffDepthIndex, CompressionAndPixels) {
    const DepthCase& c = GetParam();
    const ScratchDir scratch;
    const std::string path = scratch.path() + "page.tif";
    CxImage page;
    PaintImage(page, BlocksPage(kW, kH));
    PageOutputSettings s = TiffSettings();
    s.bitsPerPixel = c.bpp;
    s.grayscale = c.grey;
    s.compression = c.index;
    // Quality 90 applies only to the rows that end up as JPEG. Their maxError of 90 or 40 allows
    // for JPEG's loss.
    s.quality = 90;
    ASSERT_TRUE(WriteSingle(page, path, s));

    std::string info = Shell("tiffinfo " + Quote(path) + " 2>&1");
    EXPECT_EQ(Field(info, "Compression Scheme"), c.compression) << info;
    EXPECT_EQ(Field(info, "Photometric Interpretation"), c.photometric) << info;
    EXPECT_EQ(Field(info, "Bits/Sample"), c.bits) << info;
    // Only the exact text for horizontal differencing counts, so any other predictor value reads
    // as false.
    EXPECT_EQ(Field(info, "Predictor") == "horizontal differencing 2 (0x2)", c.predictor) << info;
    EXPECT_EQ(Field(info, "Resolution"), "200, 100 pixels/inch") << info;
    if (std::string(c.photometric) == "YCbCr") {
        EXPECT_EQ(Field(info, "YCbCr Subsampling"), "1, 1") << info;
    }
    EXPECT_EQ(Shell("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null"), "");

    Rgb rgb;
    rgb = DecodeFile(path);
    ASSERT_TRUE(rgb.width == kW && rgb.height == kH);
    Diff d = Compare(rgb, Expected(page, c.expect));
    EXPECT_LE(d.max, c.maxError);
    if (c.maxError > 0) {
        EXPECT_LT(d.mean, 2.0);
    }
}

constexpr const char* kPal = "palette color (RGB from colormap)";

// The table shows how the indexes fall back. For 24-bit, index 4 still gives JPEG. 8-bit colour
// with JPEG becomes grey, and 4-bit with JPEG becomes 8-bit RGB LZW. 1-bit pages take Group 4 for
// the PackBits, JPEG and grey requests.
INSTANTIATE_TEST_SUITE_P(
    Table, TiffDepthIndex,
    ::testing::Values(
        DepthCase{"c24_auto", 24, 0, 19999, "JPEG", "YCbCr", "8", false, Expect::Exact, 90},
        DepthCase{"c24_g4", 24, 0, 4, "JPEG", "YCbCr", "8", false, Expect::Exact, 90},
        DepthCase{"c24_lzw", 24, 0, 1, "LZW", "RGB color", "8", true, Expect::Exact, 0},
        DepthCase{"c24_packbits", 24, 0, 3, "PackBits", "RGB color", "8", false, Expect::Exact, 0},
        DepthCase{"c24_none", 24, 0, 0, "None", "RGB color", "8", false, Expect::Exact, 0},
        DepthCase{"c8_auto", 8, 0, 19999, "LZW", kPal, "8", true, Expect::Exact, 0},
        DepthCase{"c8_packbits", 8, 0, 3, "PackBits", kPal, "8", false, Expect::Exact, 0},
        DepthCase{"c8_jpeg_is_grey", 8, 0, 2, "JPEG", "min-is-black", "8", false, Expect::Grey, 40},
        DepthCase{"g8_auto", 8, 1, 19999, "LZW", kPal, "8", true, Expect::Grey, 0},
        DepthCase{"g8_jpeg", 8, 1, 2, "JPEG", "min-is-black", "8", false, Expect::Grey, 40},
        DepthCase{"c4_auto", 4, 0, 19999, "LZW", kPal, "4", false, Expect::Exact, 0},
        DepthCase{"c4_packbits", 4, 0, 3, "PackBits", kPal, "4", false, Expect::Exact, 0},
        DepthCase{"c4_jpeg_is_rgb_lzw", 4, 0, 2, "LZW", "RGB color", "8", true, Expect::Exact, 0},
        DepthCase{"g4_auto", 4, 1, 19999, "LZW", kPal, "4", false, Expect::Grey, 0},
        DepthCase{"bw_auto", 1, 0, 19999, "CCITT Group 4", "min-is-white", "1", false, Expect::BlackWhite, 0},
        DepthCase{"bw_g3", 1, 0, 5, "CCITT Group 3", "min-is-white", "1", false, Expect::BlackWhite, 0},
        DepthCase{"bw_rle", 1, 0, 6, "CCITT RLE", "min-is-white", "1", false, Expect::BlackWhite, 0},
        DepthCase{"bw_none", 1, 0, 0, "None", "min-is-white", "1", false, Expect::BlackWhite, 0},
        DepthCase{"bw_lzw", 1, 0, 1, "LZW", "min-is-white", "1", false, Expect::BlackWhite, 0},
        DepthCase{"bw_packbits", 1, 0, 3, "CCITT Group 4", "min-is-white", "1", false, Expect::BlackWhite, 0},
        DepthCase{"bw_jpeg", 1, 0, 2, "CCITT Group 4", "min-is-white", "1", false, Expect::BlackWhite, 0},
        DepthCase{"bw_grey", 1, 1, 7, "CCITT Group 4", "min-is-white", "1", false, Expect::BlackWhite, 0}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

TEST(TiffWriter, RotationAndSize) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage page;
    PaintImage(page, BlocksPage(kW, kH));
    PageOutputSettings s = TiffSettings();
    s.compression = CONV_COMP_LZW;
    // A 90-degree turn makes a 96 × 64 page come out 64 wide and 96 tall.
    s.rotation = 90;
    ASSERT_TRUE(WriteSingle(page, dir + "turned.tif", s));
    Rgb rgb;
    rgb = DecodeFile(dir + "turned.tif");
    ASSERT_TRUE(rgb.width == kH && rgb.height == kW) << "a turned page keeps its turned size";
    EXPECT_EQ(Compare(rgb, TurnedClockwise(FromImage(page))).max, 0);

    // Rotation stays at 90 here, yet the output is exactly 50 × 30, so the custom size is the
    // final size after turning.
    s.customWidth = 50;
    s.customHeight = 30;
    ASSERT_TRUE(WriteSingle(page, dir + "sized.tif", s));
    rgb = DecodeFile(dir + "sized.tif");
    EXPECT_TRUE(rgb.width == 50 && rgb.height == 30);
}

std::string PageNames(const std::string& path) {
    // Collects every PageName value in file order, each followed by ";". The 12 is the length of "
    // PageName: ".
    std::string info = Shell("tiffinfo " + Quote(path) + " 2>&1"), out;
    for (size_t at = 0; (at = info.find("  PageName: ", at)) != std::string::npos; ++at)
        out += info.substr(at + 12, info.find('\n', at) - at - 12) + ";";
    return out;
}

// One writer appends every page to the document's file, complete when the writer goes.
TEST(TiffWriter, MultipageFile) {
    const ScratchDir scratch;
    const std::string path = scratch.path() + "doc.tif";
    // Widths of 96, 97 and 98 make each page identifiable after decoding.
    std::vector<CxImage> pages(3);
    std::vector<std::vector<uint8_t>> bmps;
    for (uint32_t i = 0; i < 3; ++i) {
        PaintImage(pages[i], BlocksPage(kW + i, kH));
        bmps.push_back(PageBmp(FromImage(pages[i])));
    }
    PageOutputSettings s = TiffSettings();
    // With multipage set, each WritePage to the same path appends to one file instead of replacing
    // it.
    s.multipage = 1;
    s.compression = CONV_COMP_LZW;
    {
        // The file is complete only once this writer is destroyed at the end of the block. It is
        // read only after that.
        CPageImageWriter writer;
        // Pages are written out of index order, so names and frames must follow write order, not
        // index.
        for (int i : {0, 2, 1}) {
            EXPECT_TRUE(WritePage(writer, bmps[size_t(i)], pages[size_t(i)], path, s)) << i;
        }
    }
    EXPECT_EQ(PageNames(path), "Page 1;Page 2;Page 3;");
    std::string info = Shell("tiffinfo " + Quote(path) + " 2>&1");
    EXPECT_NE(info.find("Page Number: 2-2"), std::string::npos) << info;
    EXPECT_NE(info.find("Subfile Type: multi-page document (2 = 0x2)"), std::string::npos) << info;
    EXPECT_EQ(Shell("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null"), "");
    // Frame 0 is page 0, frame 1 is page 2 and frame 2 is page 1, the order in which they were
    // written.
    int frame = 0;
    for (int i : {0, 2, 1}) {
        Rgb rgb;
        rgb = DecodeFile(path, frame++);
        ASSERT_TRUE(rgb.width == kW + uint32_t(i) && rgb.height == kH) << i;
        EXPECT_EQ(Compare(rgb, FromImage(pages[size_t(i)])).max, 0) << i;
    }
}

// A page that cannot be filled is not appended; a file that got no page is not left.
TEST(TiffWriter, MultipageWithFailedPages) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage good;
    PaintImage(good, BlocksPage(kW, kH));
    std::vector<uint8_t> bmp = PageBmp(FromImage(good));
    // The broken copy keeps the good pixel data and only its header is altered.
    std::vector<uint8_t> broken = bmp;
    broken[14 + 8] = 0xFF;  // biHeight negative: a top-down DIB is refused
    broken[14 + 9] = 0xFF;
    broken[14 + 10] = 0xFF;
    broken[14 + 11] = 0xFF;
    PageOutputSettings s = TiffSettings();
    s.multipage = 1;
    {
        CPageImageWriter writer;
        // Good, broken, good: the broken page is skipped, and the two good ones become pages 1 and
        // 2.
        EXPECT_TRUE(WritePage(writer, bmp, good, dir + "some.tif", s));
        EXPECT_FALSE(WritePage(writer, broken, good, dir + "some.tif", s));
        EXPECT_TRUE(WritePage(writer, bmp, good, dir + "some.tif", s));
    }
    EXPECT_EQ(PageNames(dir + "some.tif"), "Page 1;Page 2;");
    EXPECT_EQ(Shell("tiffinfo -D " + Quote(dir + "some.tif") + " 2>&1 >/dev/null"), "");
    {
        // A writer that never gets a good page must leave no file at all.
        CPageImageWriter writer;
        EXPECT_FALSE(WritePage(writer, broken, good, dir + "none.tif", s));
        EXPECT_FALSE(WritePage(writer, broken, good, dir + "none.tif", s));
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "none.tif"));
    // An existing file is replaced only by a file with pages; until the writer closes, the
    // earlier file stays whole.
    {
        // Only failures go to an existing path, so the earlier two-page file must survive
        // untouched.
        CPageImageWriter writer;
        EXPECT_FALSE(WritePage(writer, broken, good, dir + "some.tif", s));
    }
    EXPECT_EQ(PageNames(dir + "some.tif"), "Page 1;Page 2;");
    {
        CPageImageWriter writer;
        // One good page to an existing path: until this writer is destroyed, the path still shows
        // the old two pages.
        EXPECT_TRUE(WritePage(writer, bmp, good, dir + "some.tif", s));
        EXPECT_EQ(PageNames(dir + "some.tif"), "Page 1;Page 2;");
    }
    // After the writer closes, the file holds just the new single page.
    EXPECT_EQ(PageNames(dir + "some.tif"), "Page 1;");
    {
        CPageImageWriter writer;
        // A path whose directory does not exist fails, and the writer must not create the
        // directory.
        EXPECT_FALSE(WritePage(writer, bmp, good, dir + "missing/doc.tif", s));
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "missing"));
}

// The four plates of a page, as the watched-folder run asks for them.
TEST(TiffWriter, ColourPlates) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage page;
    PaintImage(page, RampPage(kW, kH));
    struct Plate {
        const char* suffix;
        // The shift braces set only the red shift. Green and blue are zero-initialised.
        int32_t shift[3];
        int32_t grey;
    } plates[] = {{"_c", {CONV_SHIFT_CYAN}, 0},
                  {"_m", {CONV_SHIFT_MAGENTA}, 0},
                  {"_y", {CONV_SHIFT_YELLOW}, 0},
                  {"_k", {CONV_SHIFT_NONE}, 1}};
    // Each plate is written as its own file, named with the plate's suffix.
    for (const Plate& p : plates) {
        PageOutputSettings s = TiffSettings();
        s.bitsPerPixel = 4;
        s.plateMode = 1;
        s.multipage = 1;  // ignored by plates
        // The plate output ignores the JPEG request and the multipage flag. It is still checked to
        // be a 4-bit LZW palette with no page name.
        s.compression = CONV_COMP_JPEG;
        s.grayscale = p.grey;
        s.shiftRed = p.shift[0];
        s.shiftGreen = p.shift[1];
        s.shiftBlue = p.shift[2];
        std::string path = dir + "page" + p.suffix + ".tif";
        ASSERT_TRUE(WriteSingle(page, path, s)) << p.suffix;

        std::string info = Shell("tiffinfo " + Quote(path) + " 2>&1");
        EXPECT_EQ(Field(info, "Compression Scheme"), "LZW") << info;
        EXPECT_EQ(Field(info, "Bits/Sample"), "4") << info;
        EXPECT_EQ(Field(info, "Photometric Interpretation"), kPal) << info;
        EXPECT_EQ(Field(info, "PageName"), "") << info;
        Rgb rgb;
        rgb = DecodeFile(path);
        ASSERT_TRUE(rgb.width == kW && rgb.height == kH) << p.suffix;
        // Each plate leaves two channels at or near white and varies the third. The black plate
        // must decode as pure grey.
        bool held = true;
        for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
            const uint8_t r = rgb.pixels[i], g = rgb.pixels[i + 1], b = rgb.pixels[i + 2];
            // suffix[1] is the plate letter after the underscore.
            switch (p.suffix[1]) {
                case 'c': held = held && g == 255 && b == 255; break;
                // The magenta plate keeps red at 207 or more and blue at 112 or more.
                case 'm': held = held && r >= 207 && b >= 112; break;
                case 'y': held = held && r == 255 && g == 255; break;
                default: held = held && r == g && g == b; break;
            }
        }
        EXPECT_TRUE(held) << p.suffix;
    }

    // A turned plate keeps the turned size; a custom size is honoured.
    PageOutputSettings s = TiffSettings();
    // Plate mode with no shifts set: the turned plate must still come out 64 wide and 96 tall.
    s.bitsPerPixel = 4;
    s.plateMode = 1;
    s.rotation = 90;
    Rgb rgb;
    ASSERT_TRUE(WriteSingle(page, dir + "turned_c.tif", s));
    rgb = DecodeFile(dir + "turned_c.tif");
    EXPECT_TRUE(rgb.width == kH && rgb.height == kW);
    // Rotation stays at 90, yet the plate comes out exactly 40 × 20, so the custom size wins here
    // too.
    s.customWidth = 40;
    s.customHeight = 20;
    ASSERT_TRUE(WriteSingle(page, dir + "sized_c.tif", s));
    rgb = DecodeFile(dir + "sized_c.tif");
    EXPECT_TRUE(rgb.width == 40 && rgb.height == 20);
}

}  // namespace
