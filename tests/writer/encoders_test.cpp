// The kit's encoders, each read back by the format's standard decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "files.h"
#include "images.h"
#include "kit/ximage.h"
#include "shell.h"

namespace {

// Rgb and Smooth are 24-bit, Colors8 and Gray8 8-bit, Colors4 and Blocks4 4-bit, and BlackWhite
// and WhiteBlack 1-bit, the last two with swapped palettes.
enum class Pattern { Rgb, Smooth, Colors8, Gray8, Colors4, Blocks4, BlackWhite, WhiteBlack };

const char* Name(Pattern p) {
    switch (p) {
        case Pattern::Rgb: return "rgb";
        case Pattern::Smooth: return "smooth";
        case Pattern::Blocks4: return "blocks4";
        case Pattern::Colors8: return "colors8";
        case Pattern::Gray8: return "gray8";
        case Pattern::Colors4: return "colors4";
        case Pattern::BlackWhite: return "bw";
        case Pattern::WhiteBlack: return "wb";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

// An image of the pattern; sizes are odd so that row padding shows.
CxImage MakeImage(Pattern p, uint32_t w = 37, uint32_t h = 23) {
    CxImage img;
    switch (p) {
        case Pattern::Rgb:
            img.Create(w, h, 24);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    img.SetPixelColor(x, y, RGBQUAD{uint8_t(x * 7), uint8_t(y * 11), uint8_t((x * y) & 0xFF), 0});
            break;
        case Pattern::Smooth:
            img.Create(w, h, 24);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    img.SetPixelColor(x, y,
                                      RGBQUAD{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(128 + x - y), 0});
            break;
        case Pattern::Colors8:
        case Pattern::Gray8:
            img.Create(w, h, 8);
            if (p == Pattern::Gray8) {
                img.SetGrayPalette();
            } else {
                for (uint32_t i = 0; i < 256; ++i)
                    img.SetPaletteColor(uint8_t(i), RGBQUAD{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i), 0});
            }
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) img.SetPixelIndex(x, y, uint8_t(x * 5 + y * 3));
            break;
        case Pattern::Colors4:
        case Pattern::Blocks4:
            img.Create(w, h, 4);
            for (uint32_t i = 0; i < 16; ++i)
                img.SetPaletteColor(uint8_t(i),
                                    RGBQUAD{uint8_t(i * 16), uint8_t(200 - i * 8), uint8_t(i * 13 % 256), 0});
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    img.SetPixelIndex(x, y,
                                      uint8_t(p == Pattern::Colors4 ? (x + y * 3) % 16 : (x / 8 + y / 8 * 5) % 16));
            break;
        case Pattern::BlackWhite:
        case Pattern::WhiteBlack: {
            img.Create(w, h, 1);
            RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0};
            img.SetPaletteColor(0, p == Pattern::BlackWhite ? black : white);
            img.SetPaletteColor(1, p == Pattern::BlackWhite ? white : black);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) img.SetPixelIndex(x, y, uint8_t((x / 3 + y / 2) % 2));
            break;
        }
    }
    // Different x and y resolutions let a test tell them apart, as in the JPEG density check of
    // 150x200.
    img.SetXDPI(150);
    img.SetYDPI(200);
    return img;
}

struct Case {
    uint32_t format;
    const char* ext;
    Pattern pattern;
    // Decodes the file to PNM on standard output ({} is the quoted path).
    const char* decoder;
    // Nonzero maxDiff bounds the mean difference instead of the largest one.
    int maxDiff;  // 0: exact
    // The option goes to SetCodecOption for the case's format: GIF modes 0, 1 and 2, JPEG 24 for
    // progressive and 0 for baseline.
    uint32_t option = 0;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    // The printed case names a failing instance as extension, pattern and option.
    return os << c.ext << "/" << Name(c.pattern) << "/" << c.option;
}

class EncoderRoundTrip : public testing::TestWithParam<Case> {};

TEST_P(EncoderRoundTrip, StandardDecoderReadsThePixels) {
    const Case& c = GetParam();
    CxImage img = MakeImage(c.pattern);
    img.SetCodecOption(c.option, c.format);
    // Exact cases are saved at quality 100, which the JPEG 2000 cases rely on to be lossless;
    // lossy cases use 90.
    img.SetJpegQuality(c.maxDiff == 0 ? 100 : 90);
    const vctest::ScratchDir scratch;
    const std::string path = scratch.path() + "out." + c.ext;
    ASSERT_TRUE(img.Save(path.c_str(), c.format)) << img.GetLastError();

    // WithPath puts the quoted output path at each {} in the decoder command, whose standard
    // output must be PNM.
    vctest::Rgb decoded = vctest::Decode(vctest::WithPath(c.decoder, path));
    ASSERT_TRUE(decoded.Valid()) << "decoder failed: " << vctest::WithPath(c.decoder, path);
    // The expected pixels come from the same image that was saved, expanded through its palette.
    vctest::Rgb expected = vctest::FromImage(img);
    if (c.maxDiff == 0) {
        EXPECT_EQ(vctest::Compare(decoded, expected).max, 0);
    } else {
        EXPECT_LE(vctest::Compare(decoded, expected).mean, c.maxDiff);
    }
}

// opj_decompress writes to a file rather than to standard output, so the result is written beside
// the input and then printed with cat.
constexpr const char* kJ2kToPnm = "opj_decompress -quiet -i {} -o {}.pnm >/dev/null && cat {}.pnm";

INSTANTIATE_TEST_SUITE_P(
    Formats, EncoderRoundTrip,
    testing::Values(
        // GIF: three code streams at every palette depth.
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::Colors8, "giftopnm {}", 0, 0},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::Colors8, "giftopnm {}", 0, 1},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::Colors8, "giftopnm {}", 0, 2},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::Colors4, "giftopnm {}", 0, 0},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::Colors4, "giftopnm {}", 0, 1},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::Colors4, "giftopnm {}", 0, 2},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::BlackWhite, "giftopnm {}", 0, 0},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::BlackWhite, "giftopnm {}", 0, 1},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::BlackWhite, "giftopnm {}", 0, 2},
        Case{CXIMAGE_FORMAT_GIF, "gif", Pattern::Gray8, "convert-im6.q16 gif:{} -depth 8 ppm:-", 0, 2},
        // PNG at every depth.
        Case{CXIMAGE_FORMAT_PNG, "png", Pattern::Rgb, "pngtopnm {}", 0},
        Case{CXIMAGE_FORMAT_PNG, "png", Pattern::Colors8, "pngtopnm {}", 0},
        Case{CXIMAGE_FORMAT_PNG, "png", Pattern::Colors4, "pngtopnm {}", 0},
        Case{CXIMAGE_FORMAT_PNG, "png", Pattern::WhiteBlack, "pngtopnm {}", 0},
        // JPEG: colour and one-component grey.
        Case{CXIMAGE_FORMAT_JPG, "jpg", Pattern::Smooth, "djpeg -pnm {}", 3, 24},
        Case{CXIMAGE_FORMAT_JPG, "jpg", Pattern::Smooth, "djpeg -pnm {}", 3, 0},
        Case{CXIMAGE_FORMAT_JPG, "jpg", Pattern::Gray8, "djpeg -pnm {}", 3, 24},
        Case{CXIMAGE_FORMAT_JPG, "jpg", Pattern::Blocks4, "djpeg -pnm {}", 10, 24},
        // ICO entries as DIBs.
        Case{CXIMAGE_FORMAT_ICO, "ico", Pattern::Rgb, "convert-im6.q16 ico:{} -depth 8 ppm:-", 0},
        Case{CXIMAGE_FORMAT_ICO, "ico", Pattern::Colors8, "convert-im6.q16 ico:{} -depth 8 ppm:-", 0},
        Case{CXIMAGE_FORMAT_ICO, "ico", Pattern::Colors4, "convert-im6.q16 ico:{} -depth 8 ppm:-", 0},
        Case{CXIMAGE_FORMAT_ICO, "ico", Pattern::BlackWhite, "convert-im6.q16 ico:{} -depth 8 ppm:-", 0},
        // TGA: true colour, identity grey, colour-mapped.
        Case{CXIMAGE_FORMAT_TGA, "tga", Pattern::Rgb, "tgatoppm {}", 0},
        Case{CXIMAGE_FORMAT_TGA, "tga", Pattern::Gray8, "tgatoppm {}", 0},
        Case{CXIMAGE_FORMAT_TGA, "tga", Pattern::Colors8, "tgatoppm {}", 0},
        Case{CXIMAGE_FORMAT_TGA, "tga", Pattern::Colors4, "tgatoppm {}", 0},
        // PCX at every depth; bi-level with either palette order.
        Case{CXIMAGE_FORMAT_PCX, "pcx", Pattern::Rgb, "pcxtoppm {}", 0},
        Case{CXIMAGE_FORMAT_PCX, "pcx", Pattern::Colors8, "pcxtoppm {}", 0},
        Case{CXIMAGE_FORMAT_PCX, "pcx", Pattern::Colors4, "pcxtoppm {}", 0},
        Case{CXIMAGE_FORMAT_PCX, "pcx", Pattern::BlackWhite, "pcxtoppm {}", 0},
        Case{CXIMAGE_FORMAT_PCX, "pcx", Pattern::WhiteBlack, "pcxtoppm {}", 0},
        // WBMP and JBG: bi-level, either palette order.
        Case{CXIMAGE_FORMAT_WBMP, "wbmp", Pattern::BlackWhite, "wbmptopbm {}", 0},
        Case{CXIMAGE_FORMAT_WBMP, "wbmp", Pattern::WhiteBlack, "wbmptopbm {}", 0},
        Case{CXIMAGE_FORMAT_JBG, "jbg", Pattern::BlackWhite, "jbgtopbm {}", 0},
        Case{CXIMAGE_FORMAT_JBG, "jbg", Pattern::WhiteBlack, "jbgtopbm {}", 0},
        // JPEG 2000: lossless at quality 100, close below.
        Case{CXIMAGE_FORMAT_JP2, "jp2", Pattern::Rgb, kJ2kToPnm, 0},
        Case{CXIMAGE_FORMAT_JP2, "jp2", Pattern::Gray8, kJ2kToPnm, 0},
        Case{CXIMAGE_FORMAT_JP2, "jp2", Pattern::Colors4, kJ2kToPnm, 0},
        Case{CXIMAGE_FORMAT_JPC, "j2k", Pattern::Rgb, kJ2kToPnm, 0},
        Case{CXIMAGE_FORMAT_JPC, "j2k", Pattern::Rgb, kJ2kToPnm, 4},
        // PGX, PNM, RAS.
        Case{CXIMAGE_FORMAT_PGX, "pgx", Pattern::Gray8, "convert-im6.q16 pgx:{} -depth 8 ppm:-", 0},
        Case{CXIMAGE_FORMAT_PNM, "pnm", Pattern::Rgb, "cat {}", 0},
        Case{CXIMAGE_FORMAT_PNM, "pnm", Pattern::Gray8, "cat {}", 0},
        Case{CXIMAGE_FORMAT_PNM, "pnm", Pattern::Colors4, "cat {}", 0},
        Case{CXIMAGE_FORMAT_RAS, "ras", Pattern::Rgb, "rasttopnm {}", 0},
        Case{CXIMAGE_FORMAT_RAS, "ras", Pattern::Colors8, "rasttopnm {}", 0},
        Case{CXIMAGE_FORMAT_RAS, "ras", Pattern::WhiteBlack, "rasttopnm {}", 0}));

// GIF's three code streams on larger images with long runs and with noise, and the
// variable code width crossing every size up to 12 bits and the table's reset.
TEST(GifEncoder, ModesDecodeAlikeOnLargeImages) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    for (uint32_t bpp : {1u, 4u, 8u}) {
        CxImage img;
        img.Create(613, 419, bpp);
        // Palette sizes are 2, 16 and 256, with the first channel spread evenly from 0 to 255.
        const uint32_t colors = 1u << bpp;
        for (uint32_t i = 0; i < colors; ++i)
            img.SetPaletteColor(uint8_t(i),
                                RGBQUAD{uint8_t(i * 255 / (colors - 1)), uint8_t(i * 7), uint8_t(255 - i), 0});
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < 419; ++y)
            for (uint32_t x = 0; x < 613; ++x) {
                // A linear congruential generator; its higher bits are taken for the noise because
                // the low bits of such a generator repeat in short cycles.
                seed = seed * 1103515245 + 12345;
                uint8_t v;
                // Three bands of 140 rows give long runs, noise that defeats the code table, and
                // repeating sequences that fill it.
                if (y < 140) v = uint8_t((x / 50 + y / 30) % colors);  // long runs
                else if (y < 280) v = uint8_t((seed >> 16) % colors);  // noise
                else v = uint8_t(((x * x + y) / 97) % colors);         // repeats
                img.SetPixelIndex(x, y, v);
            }
        const vctest::Rgb expected = vctest::FromImage(img);
        for (uint32_t mode : {0u, 1u, 2u}) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + " mode " + std::to_string(mode));
            img.SetCodecOption(mode, CXIMAGE_FORMAT_GIF);
            const std::string path = dir + "m" + std::to_string(bpp) + "_" + std::to_string(mode) + ".gif";
            ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_GIF));
            // Each mode must decode exactly the same under giftopnm and under ImageMagick.
            EXPECT_EQ(vctest::Compare(vctest::Decode("giftopnm " + vctest::Quote(path)), expected).max, 0);
            EXPECT_EQ(vctest::Compare(vctest::Decode("convert-im6.q16 gif:" + vctest::Quote(path) + " -depth 8 ppm:-"),
                                      expected)
                          .max,
                      0);
            // giflib's own decoder, raw RGB
            vctest::Rgb giflib = expected;
            int status = 0;
            vctest::Shell("gif2rgb -1 -o " + vctest::Quote(path + ".rgb") + " " + vctest::Quote(path), &status);
            ASSERT_EQ(status, 0);
            giflib.pixels = vctest::ReadFile(path + ".rgb");
            EXPECT_EQ(vctest::Compare(giflib, expected).max, 0);
        }
    }
}

TEST(GifEncoder, RunLengthModeIsSmallOnFlatAreasAndNoneModeIsNot) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage img;
    img.Create(1000, 800, 8);
    img.SetGrayPalette();
    for (uint32_t y = 0; y < 800; ++y)
        for (uint32_t x = 0; x < 1000; ++x) img.SetPixelIndex(x, y, y < 400 ? 255 : 0);
    uint64_t size[3];
    for (uint32_t mode : {0u, 1u, 2u}) {
        img.SetCodecOption(mode, CXIMAGE_FORMAT_GIF);
        const std::string path = dir + std::to_string(mode) + ".gif";
        ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_GIF));
        size[mode] = vctest::FileSize(path);
    }
    // 1000 * 800 = 800000 pixels at 9 bits each is 900000 bytes, so mode 1 cannot get below
    // 800000.
    EXPECT_GT(size[1], 800000u);  // one 9-bit code per pixel
    // Modes 2 and 0 must shrink the two flat halves to under 5% of that.
    EXPECT_LT(size[2], 40000u);
    EXPECT_LT(size[0], 40000u);
}

TEST(GifEncoder, MinimumCodeSizeIsTwoForBilevelImages) {
    CxImage img = MakeImage(Pattern::BlackWhite);
    const vctest::ScratchDir scratch;
    const std::string path = scratch.path() + "bw.gif";
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_GIF));
    std::vector<uint8_t> b = vctest::ReadFile(path);
    // header 13 + table 6 + descriptor 10, then the minimum code size
    ASSERT_GT(b.size(), 30u);
    // Byte 10 is the screen descriptor's packed field; mask 0x87 keeps the table flag (0x80) and
    // the size field, whose 0 means 2^(0+1) = 2 entries.
    EXPECT_EQ(b[10] & 0x87, 0x80);  // global table of 2 entries
    // GIF requires a minimum code size of at least 2, so a 1-bit image must write 2 rather than 1.
    EXPECT_EQ(b[29], 2);
}

TEST(JpegEncoder, ProgressiveOptimisedWithDensityAndChromaTwoByTwo) {
    CxImage img = MakeImage(Pattern::Rgb, 64, 48);
    img.SetCodecOption(24, CXIMAGE_FORMAT_JPG);
    img.SetJpegQuality(75);
    const vctest::ScratchDir scratch;
    const std::string path = scratch.path() + "p.jpg";
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_JPG));
    int status = 0;
    std::string verbose = vctest::Shell("djpeg -verbose -outfile /dev/null " + vctest::Quote(path) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    // Frame marker 0xc2 is progressive, and density 150x200 with unit 1 is dots per inch from the
    // image's resolution.
    EXPECT_NE(verbose.find("Start Of Frame 0xc2"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("density 150x200  1"), std::string::npos) << verbose;
    const std::string info =
        vctest::Shell("identify-im6.q16 -format '%[jpeg:sampling-factor] %Q' " + vctest::Quote(path), &status);
    ASSERT_EQ(status, 0);
    // Luma sampled 2x2 with chroma at 1x1 is 4:2:0 subsampling, and %Q reads back the quality 75.
    EXPECT_EQ(info, "2x2,1x1,1x1 75");

    img.SetCodecOption(0, CXIMAGE_FORMAT_JPG);
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_JPG));
    verbose = vctest::Shell("djpeg -verbose -outfile /dev/null " + vctest::Quote(path) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    // Option 0 gives a baseline frame, marker 0xc0.
    EXPECT_NE(verbose.find("Start Of Frame 0xc0"), std::string::npos) << verbose;
}

// JPEG caps a dimension at 65500, so a width of 70000 must fail with that number in the error and
// leave no file behind.
TEST(JpegEncoder, TooWideFailsThroughTheErrorHandlerAndLeavesNoFile) {
    CxImage img;
    ASSERT_TRUE(img.Create(70000, 1, 24));
    const vctest::ScratchDir scratch;
    const std::string path = scratch.path() + "wide.jpg";
    EXPECT_FALSE(img.Save(path.c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_NE(std::string(img.GetLastError()).find("65500"), std::string::npos) << img.GetLastError();
    EXPECT_FALSE(vctest::Exists(path));
}

TEST(PngEncoder, PhysInPixelsPerMetre) {
    CxImage img = MakeImage(Pattern::Colors4);
    const vctest::ScratchDir scratch;
    const std::string path = scratch.path() + "d.png";
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_PNG));
    int status = 0;
    const std::string out = vctest::Shell("pngcheck -v " + vctest::Quote(path), &status);
    ASSERT_EQ(status, 0) << out;
    // 150 dpi is 150 / 0.0254 = 5905.5, rounding to 5906 pixels per metre; 200 dpi is 7874.
    EXPECT_NE(out.find("5906x7874 pixels/meter"), std::string::npos) << out;
    EXPECT_NE(out.find("4-bit palette"), std::string::npos) << out;
}

TEST(IcoEncoder, LargerThan256PixelsGetsAPngEntryOfItsTrueSize) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    // A 256 x 256 image sits on the limit; 300 x 200 and 120 x 700 each exceed it on one side.
    for (auto [w, h] : {std::pair{256u, 256u}, std::pair{300u, 200u}, std::pair{120u, 700u}}) {
        CxImage img = MakeImage(Pattern::Rgb, w, h);
        const std::string path = dir + std::to_string(w) + "x" + std::to_string(h) + ".ico";
        ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_ICO));
        int status = 0;
        const std::string out = vctest::Shell("identify-im6.q16 -format '%w %h' " + vctest::Quote(path), &status);
        ASSERT_EQ(status, 0);
        // identify must report the true size of the single entry.
        EXPECT_EQ(out, std::to_string(w) + " " + std::to_string(h));
        EXPECT_EQ(vctest::Compare(vctest::Decode("convert-im6.q16 ico:" + vctest::Quote(path) + " -depth 8 ppm:-"),
                                  vctest::FromImage(img))
                      .max,
                  0);
    }
}

TEST(Jpeg2000Encoder, ResolutionsFollowTheSizeAndLargeImagesAreTiled) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    struct {
        uint32_t w, h;
        const char* levels;
    } cases[] = {{1, 1, "numresolutions=1"},
                 {7, 40, "numresolutions=3"},
                 {300, 200, "numresolutions=6"},
                 {2100, 40, "numresolutions=6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        CxImage img = MakeImage(Pattern::Rgb, c.w, c.h);
        img.SetJpegQuality(100);
        const std::string path = dir + std::to_string(c.w) + ".jp2";
        ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_JP2)) << img.GetLastError();
        int status = 0;
        const std::string dump = vctest::Shell("opj_dump -i " + vctest::Quote(path) + " 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        // The dump is searched for the expected number of resolution levels for each size; 1 x 1
        // gets a single level.
        EXPECT_NE(dump.find(c.levels), std::string::npos) << dump.substr(0, 2000);
        EXPECT_EQ(vctest::Compare(vctest::Decode(vctest::WithPath(kJ2kToPnm, path)), vctest::FromImage(img)).max, 0);
    }
}

TEST(Jpeg2000Encoder, LowerQualityGivesASmallerFile) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage img;
    img.Create(200, 150, 24);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < 150; ++y)
        for (uint32_t x = 0; x < 200; ++x) {
            seed = seed * 1103515245 + 12345;
            // The two high bytes of the generator make the first two channels noise, so the file
            // size depends on the quality.
            img.SetPixelColor(x, y, RGBQUAD{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(x + y), 0});
        }
    uint64_t sizes[2];
    int i = 0;
    for (uint8_t q : {90, 20}) {
        img.SetJpegQuality(q);
        const std::string path = dir + std::to_string(q) + ".jpc";
        ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_JPC));
        sizes[i++] = vctest::FileSize(path);
    }
    EXPECT_LT(sizes[1], sizes[0]);
    // Raw size is 200 * 150 * 3 = 90000 bytes; quality 20 read as rate 0.2 allows 18000 bytes plus
    // 600 for headers, 18600.
    EXPECT_LE(sizes[1], 200u * 150 * 3 * 20 / 100 + 600);  // rate 0.2 of the raw size, plus headers
}

TEST(SkaEncoder, Layout) {
    CxImage img;
    img.Create(3, 2, 4);
    img.SetPaletteColor(0, RGBQUAD{30, 20, 10, 0});
    // Entry 15 is given blue 3, green 2, red 1, as RGBQUAD lists blue first.
    img.SetPaletteColor(15, RGBQUAD{3, 2, 1, 0});
    // CxImage stores rows bottom-up, so y 1 of a 2-row image is the top row.
    img.SetPixelIndex(0, 1, 15);  // top-left
    img.SetPixelIndex(2, 0, 7);   // bottom-right
    const vctest::ScratchDir scratch;
    const std::string path = scratch.path() + "s.ska";
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_SKA));
    std::vector<uint8_t> b = vctest::ReadFile(path);
    // 9 header bytes, a 256-entry palette of 3 bytes each (768), and 3 * 2 one-byte pixels: 9 +
    // 768 + 6 = 783.
    ASSERT_EQ(b.size(), 783u);
    // Width 3 and height 2 are 16-bit little-endian values at the start of the header.
    const uint8_t head[] = {3, 0, 2, 0, 3, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(b.data(), head, 9), 0);
    EXPECT_EQ(b[9], 10);  // entry 0: red, green, blue
    EXPECT_EQ(b[10], 20);
    EXPECT_EQ(b[11], 30);
    // Entry 15 starts at 9 + 15 * 3 = 54, written red first: 1 there, 3 two bytes later.
    EXPECT_EQ(b[9 + 45], 1);  // entry 15
    EXPECT_EQ(b[9 + 47], 3);
    // Entries 16 to 255 are written as zeros up to the pixels at byte 777.
    for (size_t i = 9 + 48; i < 777; ++i) EXPECT_EQ(b[i], 0) << "palette byte " << i;
    const uint8_t pixels[] = {15, 0, 0, 0, 0, 7};
    // Pixels are one byte each, top row first: 15, 0, 0 from y 1, then 0, 0, 7 from y 0.
    EXPECT_EQ(std::memcmp(b.data() + 777, pixels, 6), 0);
}

// Refusals: what the format cannot hold writes nothing.
TEST(Encoders, RefuseWhatTheFormatCannotHold) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    struct Refusal {
        uint32_t format;
        uint32_t w, h, bpp;
        const char* error;
    } cases[] = {
        {CXIMAGE_FORMAT_SKA, 4, 4, 24, "SKA Images must be 8 bit or less"},
        {CXIMAGE_FORMAT_SKA, 65536, 1, 8, "65535"},
        {CXIMAGE_FORMAT_GIF, 65536, 1, 8, "65535"},
        {CXIMAGE_FORMAT_GIF, 1, 65536, 1, "65535"},
        {CXIMAGE_FORMAT_GIF, 4, 4, 24, "8 bit"},
        {CXIMAGE_FORMAT_TGA, 70000, 1, 24, "65535"},
        {CXIMAGE_FORMAT_PCX, 1, 70000, 8, "65535"},
        {CXIMAGE_FORMAT_PCX, 65535, 1, 24, "65535"},  // 8-bit planes need an even line length
        {CXIMAGE_FORMAT_PGX, 4, 4, 24, "grayscale"},
        {CXIMAGE_FORMAT_WBMP, 4, 4, 8, "1 bit"},
        {CXIMAGE_FORMAT_JBG, 4, 4, 24, "1 bit"},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(std::to_string(r.format) + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
        CxImage img;
        ASSERT_TRUE(img.Create(r.w, r.h, r.bpp));
        // Every case writes to the same path, so any leftover would be seen by the case that
        // produced it.
        const std::string path = dir + "refused";
        EXPECT_FALSE(img.Save(path.c_str(), r.format));
        EXPECT_NE(std::string(img.GetLastError()).find(r.error), std::string::npos) << img.GetLastError();
        EXPECT_FALSE(vctest::Exists(path));
    }
}

// A failed encode over an existing file leaves that file as it was, and nothing beside it.
TEST(Encoders, FailedEncodeKeepsTheExistingFile) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path() + "keep/";
    int status = 0;
    vctest::Shell("mkdir -p " + vctest::Quote(dir), &status);
    ASSERT_EQ(status, 0);
    const std::string path = dir + "page.jpg";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("earlier page", f);
        std::fclose(f);
    }
    CxImage img;
    ASSERT_TRUE(img.Create(70000, 1, 24));
    // The same too-wide width as in the JPEG refusal makes this save fail over the existing file.
    EXPECT_FALSE(img.Save(path.c_str(), CXIMAGE_FORMAT_JPG));
    std::string listing = vctest::Shell("ls -A " + vctest::Quote(dir) + " && cat " + vctest::Quote(path), &status);
    ASSERT_EQ(status, 0);
    // ls lists only page.jpg and cat prints its old text unchanged, with no newline after it.
    EXPECT_EQ(listing, "page.jpg\nearlier page");

    CxImage good = MakeImage(Pattern::Rgb);
    ASSERT_TRUE(good.Save(path.c_str(), CXIMAGE_FORMAT_JPG));
    listing = vctest::Shell("ls -A " + vctest::Quote(dir), &status);
    ASSERT_EQ(status, 0);
    // After a good save the listing again holds only page.jpg, so nothing else is left beside it.
    EXPECT_EQ(listing, "page.jpg\n");
    // djpeg exits 0 only if the overwritten file decodes as JPEG.
    vctest::Shell("djpeg -outfile /dev/null " + vctest::Quote(path) + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
}

TEST(Encoders, LargestSizesTheHeadersHoldAreWritten) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    for (uint32_t format : {CXIMAGE_FORMAT_GIF, CXIMAGE_FORMAT_TGA, CXIMAGE_FORMAT_SKA, CXIMAGE_FORMAT_PCX}) {
        CxImage img;
        // PCX's line length of an 8-bit plane is even and 16-bit.
        ASSERT_TRUE(img.Create(format == CXIMAGE_FORMAT_PCX ? 65534 : 65535, 2, 8));
        // A gray palette gives the 8-bit image a full table for the formats that write one.
        img.SetGrayPalette();
        const std::string path = dir + "wide" + std::to_string(format);
        EXPECT_TRUE(img.Save(path.c_str(), format)) << format << ": " << img.GetLastError();
    }
}

}  // namespace
