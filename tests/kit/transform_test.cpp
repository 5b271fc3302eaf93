// Quarter turns, free rotation and resampling, at every depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/ximage.h"
#include "kit_bytes.h"

namespace {

// An image whose every pixel differs from its neighbours; palette images get distinct entries.
CxImage Pattern(uint32_t w, uint32_t h, uint32_t bpp) {
    // Create is checked with EXPECT rather than ASSERT because gtest's ASSERT macros can only be
    // used in functions that return void.
    CxImage image;
    EXPECT_TRUE(image.Create(w, h, bpp));
    // Every palette entry gets a colour built from its index (i*7, 255-i, i*3, each wrapped to a
    // byte), so a palette copied in the wrong order or dropped shows up in SameImage.
    for (uint32_t i = 0; i < image.GetNumColors(); ++i)
        image.SetPaletteColor(uint8_t(i), RGBQUAD{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // At 24 bits the first two channels are x and y, so each pixel of these small images
            // is unique. At palette depths the index (3x + 5y) mod the colour count changes by 3
            // per column and 5 per row, so neighbours differ even in 1-bit images.
            if (bpp == 24) image.SetPixelColor(x, y, RGBQUAD{uint8_t(x), uint8_t(y), uint8_t(x * 31 + y * 17), 0});
            else image.SetPixelIndex(x, y, uint8_t((x * 3 + y * 5) % image.GetNumColors()));
        }
    return image;
}

// Returns one comparable number per pixel: the packed colour at 24 bits, the raw index otherwise,
// so palette images are compared by index and not by the colour the index shows.
uint32_t Pixel(const CxImage& image, uint32_t x, uint32_t y) {
    return image.GetBpp() == 24 ? Rgb(image.GetPixelColor(x, y)) : image.GetPixelIndex(x, y);
}

// Compares size, depth, every pixel and then every palette entry of a; the final count check
// catches b having more entries than the loop walked.
bool SameImage(const CxImage& a, const CxImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBpp() != b.GetBpp()) return false;
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (uint32_t x = 0; x < a.GetWidth(); ++x)
            if (Pixel(a, x, y) != Pixel(b, x, y)) return false;
    for (uint32_t i = 0; i < a.GetNumColors(); ++i)
        if (Rgb(a.GetPaletteColor(uint8_t(i))) != Rgb(b.GetPaletteColor(uint8_t(i)))) return false;
    return a.GetNumColors() == b.GetNumColors();
}

// Parameterised by bits per pixel, so each quarter-turn check runs once per depth.
class QuarterTurn : public testing::TestWithParam<uint32_t> {};

TEST_P(QuarterTurn, MapsEveryPixel) {
    // Unequal odd sides (13 x 7) make a missed width/height swap or an off-by-one mirror visible,
    // and at 1 and 4 bits the rows end partway through a byte.
    const uint32_t bpp = GetParam(), w = 13, h = 7;
    const CxImage source = Pattern(w, h, bpp);
    // Each operation runs on its own copy, so one turn cannot affect the others' expected results.
    CxImage right(source), left(source), half(source);
    ASSERT_TRUE(right.RotateRight());
    ASSERT_TRUE(left.RotateLeft());
    // A 180-degree free rotation is expected to be exact, the same as flipping both axes.
    ASSERT_TRUE(half.Rotate(180.0f));
    ASSERT_EQ(right.GetWidth(), h);
    ASSERT_EQ(right.GetHeight(), w);
    ASSERT_EQ(right.GetBpp(), bpp);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Bottom-up rows: clockwise (x, y) -> (y, w-1-x); counter-clockwise -> (h-1-y, x).
            ASSERT_EQ(Pixel(right, y, w - 1 - x), Pixel(source, x, y)) << x << "," << y;
            ASSERT_EQ(Pixel(left, h - 1 - y, x), Pixel(source, x, y)) << x << "," << y;
            // The half turn sends (x, y) to (w-1-x, h-1-y); for example, (0, 0) lands on (12, 6).
            ASSERT_EQ(Pixel(half, w - 1 - x, h - 1 - y), Pixel(source, x, y)) << x << "," << y;
        }
    // The visual top-left pixel ends top-right after a clockwise turn.
    EXPECT_EQ(Pixel(right, right.GetWidth() - 1, TopRow(right, 0)), Pixel(source, 0, TopRow(source, 0)));

    // Turning right and then left must give back the source exactly, palette included.
    CxImage back(right);
    ASSERT_TRUE(back.RotateLeft());
    EXPECT_TRUE(SameImage(back, source));
    // Each of these angles is 90 modulo 360 (450 = 360 + 90, -270 + 360 = 90), so each must give
    // exactly the clockwise result.
    for (float angle : {90.0f, -270.0f, 450.0f}) {
        CxImage turned(source);
        ASSERT_TRUE(turned.Rotate(angle));
        EXPECT_TRUE(SameImage(turned, right)) << angle;
    }
    // 270 and -90 are the same counter-clockwise quarter turn as RotateLeft.
    for (float angle : {270.0f, -90.0f}) {
        CxImage turned(source);
        ASSERT_TRUE(turned.Rotate(angle));
        EXPECT_TRUE(SameImage(turned, left)) << angle;
    }
    // Whole turns in either direction must leave the image unchanged.
    for (float angle : {0.0f, 360.0f, -360.0f, 720.0f}) {
        CxImage turned(source);
        ASSERT_TRUE(turned.Rotate(angle));
        EXPECT_TRUE(SameImage(turned, source)) << angle;
    }
}

// The four depths cover packed 1-bit and 4-bit rows, byte-indexed 8-bit pixels and true colour.
INSTANTIATE_TEST_SUITE_P(Depths, QuarterTurn, testing::Values(1u, 4u, 8u, 24u));

TEST(Rotate, PageQuarterTurnIsExactlyTransposed) {
    CxImage page;
    ASSERT_TRUE(page.Create(1000, 1400, 24));
    page.SetXDPI(120);
    page.SetYDPI(150);
    ASSERT_TRUE(page.Rotate(90.0f));
    EXPECT_EQ(page.GetWidth(), 1400u);
    EXPECT_EQ(page.GetHeight(), 1000u);
    // The row stride follows the new width: 1400 pixels x 3 bytes = 4200, already a multiple of 4,
    // so no padding is added.
    EXPECT_EQ(page.GetEffWidth(), 4200u);
    // The resolutions swap along with the axes: X takes the former Y (150) and Y takes the former
    // X (120).
    EXPECT_EQ(page.GetXDPI(), 150);
    EXPECT_EQ(page.GetYDPI(), 120);
}

TEST(Rotate, FreeAngleFillsTheBoundingBoxWithWhite) {
    for (uint32_t bpp : {1u, 8u, 24u}) {
        CxImage image;
        ASSERT_TRUE(image.Create(100, 60, bpp));
        // Palette images keep index 0 everywhere, so entry 0 carries the colour under test; entry
        // 1 is white, for the fill.
        if (bpp < 24) {
            image.SetPaletteColor(0, RGBQUAD{0, 0, 200, 0});
            image.SetPaletteColor(1, RGBQUAD{255, 255, 255, 0});
        } else {
            // True colour has no palette, so every pixel is painted with the same colour by hand.
            for (uint32_t y = 0; y < 60; ++y)
                for (uint32_t x = 0; x < 100; ++x) image.SetPixelColor(x, y, RGBQUAD{0, 0, 200, 0});
        }
        ASSERT_TRUE(image.Rotate(30.0f));
        // 100 cos 30 + 60 sin 30 = 116.6, 100 sin 30 + 60 cos 30 = 101.96
        EXPECT_EQ(image.GetWidth(), 117u) << bpp;
        EXPECT_EQ(image.GetHeight(), 102u) << bpp;
        EXPECT_EQ(image.GetBpp(), bpp);
        // The two opposite corners lie outside the turned rectangle and must be filled with white.
        EXPECT_EQ(Rgb(image.GetPixelColor(0, 0)), 0xFFFFFFu) << bpp;
        EXPECT_EQ(Rgb(image.GetPixelColor(116, 101)), 0xFFFFFFu) << bpp;
        // The centre (58, 51) lies inside the turned rectangle and keeps the original colour.
        EXPECT_EQ(Rgb(image.GetPixelColor(58, 51)), 0xC80000u) << bpp;
        if (bpp < 24) {
            // The white fill must come from an existing white entry, without overwriting entry 0.
            EXPECT_EQ(Rgb(image.GetPaletteColor(0)), 0xC80000u);
        }
    }
    CxImage image;
    ASSERT_TRUE(image.Create(4, 4, 24));
    // A NaN angle is refused instead of producing an image.
    EXPECT_FALSE(image.Rotate(std::nanf("")));
}

TEST(Resample, ExactSizeAtEveryDepthKeepingThePalette) {
    // 4 depths x 2 modes x 4 sizes gives 32 runs; the sizes cover 1 x 1, shrinking, enlarging and
    // the unchanged 13 x 7.
    for (uint32_t bpp : {1u, 4u, 8u, 24u})
        for (int mode : {0, 1})
            for (auto [nw, nh] : {std::pair{1, 1}, {7, 3}, {40, 29}, {13, 7}}) {
                const CxImage source = Pattern(13, 7, bpp);
                CxImage image(source);
                ASSERT_TRUE(image.Resample(nw, nh, mode)) << bpp << " " << mode;
                EXPECT_EQ(image.GetWidth(), uint32_t(nw));
                EXPECT_EQ(image.GetHeight(), uint32_t(nh));
                EXPECT_EQ(image.GetBpp(), bpp);
                // Resampling keeps the depth and copies the palette entry by entry; it never
                // promotes to true colour.
                ASSERT_EQ(image.GetNumColors(), source.GetNumColors());
                for (uint32_t i = 0; i < source.GetNumColors(); ++i)
                    EXPECT_EQ(Rgb(image.GetPaletteColor(uint8_t(i))), Rgb(source.GetPaletteColor(uint8_t(i))));
            }
    CxImage image = Pattern(4, 4, 24);
    // A zero or negative side is refused.
    EXPECT_FALSE(image.Resample(0, 4, 1));
    EXPECT_FALSE(image.Resample(4, -1, 0));
}

TEST(Resample, NearestDuplicatesAndBilinearBlends) {
    const CxImage source = Pattern(3, 2, 24);
    CxImage doubled(source);
    ASSERT_TRUE(doubled.Resample(6, 4, 1));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) ASSERT_EQ(Pixel(doubled, x, y), Pixel(source, x / 2, y / 2));
    CxImage halved(doubled);
    // Halving the doubled image picks one pixel from each block and so restores the source
    // exactly.
    ASSERT_TRUE(halved.Resample(3, 2, 1));
    EXPECT_TRUE(SameImage(halved, source));

    // Black | white, widened to 4: the inner pixels blend, the outer ones stay.
    CxImage edge;
    // The test relies on a new image starting black; only the right pixel is set to white.
    ASSERT_TRUE(edge.Create(2, 1, 24));
    edge.SetPixelColor(1, 0, RGBQUAD{255, 255, 255, 0});
    CxImage blend(edge);
    ASSERT_TRUE(blend.Resample(4, 1, 0));
    EXPECT_EQ(Rgb(blend.GetPixelColor(0, 0)), 0u);
    // The values fit pixel-centre sampling, where output x maps to source (x + 0.5)/2 - 0.5. Pixel
    // 1 samples 0.25, giving about 64 (0x40); pixel 2 samples 0.75, giving about 191 (0xBF);
    // pixels 0 and 3 fall outside [0, 1] and take the edge values.
    EXPECT_EQ(Rgb(blend.GetPixelColor(1, 0)), 0x404040u);
    EXPECT_EQ(Rgb(blend.GetPixelColor(2, 0)), 0xBFBFBFu);
    EXPECT_EQ(Rgb(blend.GetPixelColor(3, 0)), 0xFFFFFFu);

    // A 1-bit image blends through its palette and maps back to black or white.
    CxImage bits;
    ASSERT_TRUE(bits.Create(2, 1, 1));
    bits.SetPaletteColor(1, RGBQUAD{255, 255, 255, 0});
    bits.SetPixelIndex(1, 0, 1);
    ASSERT_TRUE(bits.Resample(4, 1, 0));
    // The blended 0x40 is nearer black and maps to index 0; 0xBF is nearer white and maps to index
    // 1.
    EXPECT_EQ(bits.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(bits.GetPixelIndex(1, 0), 0);
    EXPECT_EQ(bits.GetPixelIndex(2, 0), 1);
    EXPECT_EQ(bits.GetPixelIndex(3, 0), 1);
}

}  // namespace

namespace {

// Decodes from a memory stream.
bool Decode(CxImage& image, Bytes bytes, uint32_t format) {
    // fmemopen gives the decoder a read-only FILE over the byte buffer, which lives in the
    // by-value parameter until the call returns.
    FILE* f = fmemopen(bytes.data.data(), bytes.size(), "rb");
    if (!f) return false;
    const bool ok = image.Decode(f, format);
    // The stream is closed whether or not decoding succeeded.
    std::fclose(f);
    return ok;
}

// An 8-bit RLE DIB of the given size whose data end the bitmap at once.
Bytes EmptyRle8(int32_t w, int32_t h) {
    Bytes dib = InfoHeader(w, h, 8, 1, 2);
    // The pair 0x00 0x01 is the RLE8 end-of-bitmap escape, so the DIB declares its size but
    // carries no pixel runs.
    dib.fill(8).raw({0x00, 0x01});
    return dib;
}

}  // namespace

// The kit makes no image of more than 1 GiB of pixel rows or 2^20 pixels a side: what would
// is refused before anything is allocated, with "image too large" (the PSD reader with its own
// text), the image left as it was.
TEST(SizeBound, OversizedResultsAreRefusedAtOnce) {
    // Each case runs op on its operand and expects failure, an error text containing error, and
    // the operand's size and depth left unchanged.
    struct Case {
        const char* name;
        CxImage* image;  // the operand (empty for creations and decoders)
        bool (*op)(CxImage&);
        const char* error = "image too large";  // part of the error text
    };
    CxImage rle;  // the 1 kB case: 100000 x 1 pixels
    const Bytes line = EmptyRle8(100000, 1);
    ASSERT_TRUE(rle.CreateFromDib(line.data.data(), line.size())) << rle.GetLastError();
    CxImage bits;
    // 20000 x 20000 at 1 bit is 2500 bytes x 20000 rows, about 50 MB, well inside the bound; at 24
    // bits it would be 60000 x 20000 = 1.2e9 bytes, over 1 GiB.
    ASSERT_TRUE(bits.Create(20000, 20000, 1));
    CxImage dot;
    ASSERT_TRUE(dot.Create(1, 1, 24));
    // Empty images are the operands for the creation and decoder cases, whose starting size is
    // zero.
    CxImage none[5];
    // 32768 x 32769 at 8 bits is one row over 1 GiB. Rotating 100000 x 1 by 33 degrees needs about
    // 83868 x 54465 bytes (4.6e9), and by 135 degrees about 70711 x 70711. Resampling to 20000 x
    // 20000 at 24 bits needs 1.2e9 bytes.
    Case cases[] = {
        {"create over 1 GiB", &none[0], [](CxImage& i) { return i.Create(32768, 32769, 8); }},
        {"create wider than 2^20", &none[1], [](CxImage& i) { return i.Create((1u << 20) + 1, 1, 1); }},
        {"rotate 100000 x 1 by 33 degrees", &rle, [](CxImage& i) { return i.Rotate(33.0f); }},
        {"rotate 100000 x 1 by 135 degrees", &rle, [](CxImage& i) { return i.Rotate(135.0f); }},
        {"resample to 20000 x 20000", &dot, [](CxImage& i) { return i.Resample(20000, 20000, 1); }},
        {"resample wider than 2^20", &dot, [](CxImage& i) { return i.Resample((1 << 20) + 1, 1, 0); }},
        {"1 bit to 24 at 20000 x 20000", &bits, [](CxImage& i) { return i.IncreaseBpp(24); }},
        {"RLE import of 40000 x 40000", &none[2],
         [](CxImage& i) {
             const Bytes dib = EmptyRle8(40000, 40000);
             return i.CreateFromDib(dib.data.data(), dib.size());
         }},
        {"BMP of 40000 x 40000 at 16 bits", &none[3],
         [](CxImage& i) {
             Bytes file;
             // The 14-byte file header is written here; its data offset of 14 + 52 points past it
             // and past the info header with its three masks.
             file.str("BM").le32(0).le32(0).le32(14 + 52);
             // The masks 0xF800, 0x07E0 and 0x1F are the 5-6-5 layout for 16-bit pixels; 40000 x
             // 40000 at 16 bits alone is 3.2e9 bytes.
             file.raw(InfoHeader(40000, 40000, 16, 3).data).le32(0xF800).le32(0x07E0).le32(0x1F).fill(64);
             return Decode(i, file, CXIMAGE_FORMAT_BMP);
         }},
        {"PSD of 30000 x 30000 in RGB", &none[4],
         [](CxImage& i) {
             Bytes file;
             // The PSD header: signature, version 1, six reserved bytes, 3 channels, height,
             // width, 8 bits per channel and colour mode 3 (RGB); 30000 x 30000 x 3 is 2.7e9
             // bytes.
             file.str("8BPS").be16(1).fill(6).be16(3).be32(30000).be32(30000).be16(8).be16(3);
             // Three empty sections, then compression 0 (raw), then a few bytes that stand in for
             // pixel data.
             file.be32(0).be32(0).be32(0).be16(0).fill(64);
             return Decode(i, file, CXIMAGE_FORMAT_PSD);
         },
         "无法分配内存"},
    };
    for (Case& c : cases) {
        CxImage& image = *c.image;
        // The size and depth are recorded before the operation so the checks below can show the
        // image was left as it was.
        const uint32_t w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBpp();
        EXPECT_FALSE(c.op(image)) << c.name;
        // strstr matches the expected text anywhere in the error, and the PSD case expects its own
        // text.
        EXPECT_NE(std::strstr(image.GetLastError(), c.error), nullptr) << c.name << ": " << image.GetLastError();
        EXPECT_EQ(image.GetWidth(), w) << c.name;
        EXPECT_EQ(image.GetHeight(), h) << c.name;
        EXPECT_EQ(image.GetBpp(), bpp) << c.name;
    }
    // At the bound: a side of 2^20 pixels.
    CxImage wide;
    // Exactly 2^20 pixels a side is allowed: a 24-bit row of 3 MB and, after the resample, two
    // such rows.
    EXPECT_TRUE(wide.Create(1u << 20, 1, 24));
    EXPECT_TRUE(dot.Resample(1 << 20, 2, 1));
}
