// The page writer's EMF and WMF output: always the 24-bit page, the rectangle from the image as drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "conv.h"
#include "files.h"
#include "images.h"
#include "kit/ximage.h"
#include "shell.h"
#include "svgread.h"
#include "writer/pagewriter.h"

using namespace vctest;

namespace {

// The context's settings of a metafile page; compression and quality do nothing here.
PageOutputSettings MetaSettings() {
    // The background, G4 compression and quality are set to show they do not change the output:
    // the expected brush is still white.
    PageOutputSettings s;
    s.imageType = CONV_TYPE_EMF;
    s.background = 0x123456;
    s.compression = CONV_COMP_CCITT_G4;
    s.quality = 10;
    s.xDpi = 150;
    s.yDpi = 150;
    return s;
}

bool WriteMeta(const CxImage& page, const std::string& path, const PageOutputSettings& s) {
    // The page goes to the writer as 24-bit BMP bytes; the PageImage only points into bmp, which
    // outlives WritePage.
    std::vector<uint8_t> bmp = PageBmp(FromImage(page));
    CPageImageWriter writer;
    const PageImage image{bmp.data(), bmp.size(), int32_t(page.GetWidth()), int32_t(page.GetHeight())};
    return writer.WritePage(image, s, path.c_str());
}

// Depth, greyscale, compression, quality and a custom size do not change the metafile.
TEST(EmfPageWriter, AlwaysTheTrueColourPage) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage page;
    PaintImage(page, RampPage(100, 140));
    PageOutputSettings s = MetaSettings();
    // 1 bit, greyscale and an 80 x 60 custom size are all expected to be ignored, leaving the dump
    // at 100 x 140 and 24 bits.
    s.bitsPerPixel = 1;
    s.grayscale = 1;
    s.customWidth = 80;
    s.customHeight = 60;
    ASSERT_TRUE(WriteMeta(page, dir + "page.emf", s));
    std::string dump = EmfDump(dir + "page.emf");
    for (const char* line : {"biWidth:100 biHeight:140 biPlanes:1 biBitCount:24", "rclBox:         {0,0,100,140}",
                             "cDest:          {100,140}", "rclFrame:       {0,0,2645,3707}", "nRecords:       13",
                             "lbColor:{255,255,255}"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump.substr(0, 2500);
    Rgb rgb;
    rgb = SvgImage(dir + "page.emf.svg", dir + "page.png");
    ASSERT_TRUE(rgb.width == 100 && rgb.height == 140);
    EXPECT_EQ(Compare(rgb, FromImage(page)).max, 0);
}

// A turned page is drawn at its turned size, the frame measured from it.
TEST(EmfPageWriter, TurnedPage) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage page;
    PaintImage(page, RampPage(100, 140));
    PageOutputSettings s = MetaSettings();
    s.rotation = 90;
    ASSERT_TRUE(WriteMeta(page, dir + "turned.emf", s));
    std::string dump = EmfDump(dir + "turned.emf");
    // The frame follows the turned size: 140 x 508 / 1920 = 37.04 mm gives 3704, and 100 x 286 /
    // 1080 = 26.48 mm gives 2648.
    for (const char* line : {"cSrc:           {140,100}", "cDest:          {140,100}", "rclBox:         {0,0,140,100}",
                             "rclFrame:       {0,0,3704,2648}"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump.substr(0, 2500);
    Rgb rgb;
    rgb = SvgImage(dir + "turned.emf.svg", dir + "turned.png");
    ASSERT_TRUE(rgb.width == 140 && rgb.height == 100);
    EXPECT_EQ(Compare(rgb, TurnedClockwise(FromImage(page))).max, 0);

    // A 30-degree turn enlarges the page to its bounding box, so the source size differs from 100
    // x 140, but the destination must equal it.
    s.rotation = 30;
    ASSERT_TRUE(WriteMeta(page, dir + "free.emf", s));
    dump = EmfDump(dir + "free.emf");
    size_t at = dump.find("cSrc:           {");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of the "cSrc:" label, its padding and the brace, so size holds only the
    // "w,h" text.
    at += 17;
    std::string size = dump.substr(at, dump.find('}', at) - at);
    EXPECT_NE(size, "100,140");
    EXPECT_NE(dump.find("cDest:          {" + size + "}"), std::string::npos) << dump.substr(0, 2500);
}

TEST(WmfPageWriter, PageAndLimit) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage page;
    PaintImage(page, RampPage(120, 90));
    PageOutputSettings s = MetaSettings();
    s.imageType = CONV_TYPE_WMF;
    // 8-bit greyscale settings still produce the true-colour page, which must read back unchanged.
    s.bitsPerPixel = 8;
    s.grayscale = 1;
    ASSERT_TRUE(WriteMeta(page, dir + "page.wmf", s));
    int status = 0;
    Shell("wmf2svg --inline -o " + Quote(dir + "page.svg") + " " + Quote(dir + "page.wmf") + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    Rgb rgb;
    rgb = SvgImage(dir + "page.svg", dir + "page.png");
    ASSERT_TRUE(rgb.width == 120 && rgb.height == 90);
    EXPECT_EQ(Compare(rgb, FromImage(page)).max, 0);
    // ImageMagick reports one pixel more on each axis than the page.
    EXPECT_EQ(Shell("identify-im6.q16 -format '%m %w %h' " + Quote(dir + "page.wmf") + " 2>&1"), "WMF 121 91");

    CxImage wide;
    ASSERT_TRUE(wide.Create(32768, 2, 24));
    // The 32768-wide page exceeds WMF's 16-bit coordinates, so the writer fails and leaves no
    // file.
    EXPECT_FALSE(WriteMeta(wide, dir + "wide.wmf", s));
    EXPECT_FALSE(std::filesystem::exists(dir + "wide.wmf"));
}

}  // namespace
