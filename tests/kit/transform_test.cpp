// Quarter turns, free rotation and resampling, at every depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit_bytes.h"
#include "kit/ximage.h"

namespace {

// An image whose every pixel differs from its neighbours; palette images get distinct entries.
CxImage Pattern(uint32_t w, uint32_t h, uint32_t bpp) {
    CxImage image;
    EXPECT_TRUE(image.Create(w, h, bpp));
    for (uint32_t i = 0; i < image.GetNumColors(); ++i)
        image.SetPaletteColor(uint8_t(i), RGBQUAD{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (bpp == 24)
                image.SetPixelColor(x, y, RGBQUAD{uint8_t(x), uint8_t(y), uint8_t(x * 31 + y * 17), 0});
            else
                image.SetPixelIndex(x, y, uint8_t((x * 3 + y * 5) % image.GetNumColors()));
        }
    return image;
}

uint32_t Pixel(const CxImage& image, uint32_t x, uint32_t y) {
    return image.GetBpp() == 24 ? Rgb(image.GetPixelColor(x, y)) : image.GetPixelIndex(x, y);
}

bool SameImage(const CxImage& a, const CxImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBpp() != b.GetBpp()) return false;
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (uint32_t x = 0; x < a.GetWidth(); ++x)
            if (Pixel(a, x, y) != Pixel(b, x, y)) return false;
    for (uint32_t i = 0; i < a.GetNumColors(); ++i)
        if (Rgb(a.GetPaletteColor(uint8_t(i))) != Rgb(b.GetPaletteColor(uint8_t(i)))) return false;
    return a.GetNumColors() == b.GetNumColors();
}

class QuarterTurn : public testing::TestWithParam<uint32_t> {};

TEST_P(QuarterTurn, MapsEveryPixel) {
    const uint32_t bpp = GetParam(), w = 13, h = 7;
    const CxImage source = Pattern(w, h, bpp);
    CxImage right(source), left(source), half(source);
    ASSERT_TRUE(right.RotateRight());
    ASSERT_TRUE(left.RotateLeft());
    ASSERT_TRUE(half.Rotate(180.0f));
    ASSERT_EQ(right.GetWidth(), h);
    ASSERT_EQ(right.GetHeight(), w);
    ASSERT_EQ(right.GetBpp(), bpp);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Bottom-up rows: clockwise (x, y) -> (y, w-1-x); counter-clockwise -> (h-1-y, x).
            ASSERT_EQ(Pixel(right, y, w - 1 - x), Pixel(source, x, y)) << x << "," << y;
            ASSERT_EQ(Pixel(left, h - 1 - y, x), Pixel(source, x, y)) << x << "," << y;
            ASSERT_EQ(Pixel(half, w - 1 - x, h - 1 - y), Pixel(source, x, y)) << x << "," << y;
        }
    // The visual top-left pixel ends top-right after a clockwise turn.
    EXPECT_EQ(Pixel(right, right.GetWidth() - 1, TopRow(right, 0)), Pixel(source, 0, TopRow(source, 0)));

    CxImage back(right);
    ASSERT_TRUE(back.RotateLeft());
    EXPECT_TRUE(SameImage(back, source));
    for (float angle : {90.0f, -270.0f, 450.0f}) {
        CxImage turned(source);
        ASSERT_TRUE(turned.Rotate(angle));
        EXPECT_TRUE(SameImage(turned, right)) << angle;
    }
    for (float angle : {270.0f, -90.0f}) {
        CxImage turned(source);
        ASSERT_TRUE(turned.Rotate(angle));
        EXPECT_TRUE(SameImage(turned, left)) << angle;
    }
    for (float angle : {0.0f, 360.0f, -360.0f, 720.0f}) {
        CxImage turned(source);
        ASSERT_TRUE(turned.Rotate(angle));
        EXPECT_TRUE(SameImage(turned, source)) << angle;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, QuarterTurn, testing::Values(1u, 4u, 8u, 24u));

TEST(Rotate, PageQuarterTurnIsExactlyTransposed) {
    CxImage page;
    ASSERT_TRUE(page.Create(1000, 1400, 24));
    page.SetXDPI(120);
    page.SetYDPI(150);
    ASSERT_TRUE(page.Rotate(90.0f));
    EXPECT_EQ(page.GetWidth(), 1400u);
    EXPECT_EQ(page.GetHeight(), 1000u);
    EXPECT_EQ(page.GetEffWidth(), 4200u);
    EXPECT_EQ(page.GetXDPI(), 150);
    EXPECT_EQ(page.GetYDPI(), 120);
}

TEST(Rotate, FreeAngleFillsTheBoundingBoxWithWhite) {
    for (uint32_t bpp : {1u, 8u, 24u}) {
        CxImage image;
        ASSERT_TRUE(image.Create(100, 60, bpp));
        if (bpp < 24) {
            image.SetPaletteColor(0, RGBQUAD{0, 0, 200, 0});
            image.SetPaletteColor(1, RGBQUAD{255, 255, 255, 0});
        } else {
            for (uint32_t y = 0; y < 60; ++y)
                for (uint32_t x = 0; x < 100; ++x) image.SetPixelColor(x, y, RGBQUAD{0, 0, 200, 0});
        }
        ASSERT_TRUE(image.Rotate(30.0f));
        // 100 cos 30 + 60 sin 30 = 116.6, 100 sin 30 + 60 cos 30 = 101.96
        EXPECT_EQ(image.GetWidth(), 117u) << bpp;
        EXPECT_EQ(image.GetHeight(), 102u) << bpp;
        EXPECT_EQ(image.GetBpp(), bpp);
        EXPECT_EQ(Rgb(image.GetPixelColor(0, 0)), 0xFFFFFFu) << bpp;
        EXPECT_EQ(Rgb(image.GetPixelColor(116, 101)), 0xFFFFFFu) << bpp;
        EXPECT_EQ(Rgb(image.GetPixelColor(58, 51)), 0xC80000u) << bpp;
        if (bpp < 24) {
            EXPECT_EQ(Rgb(image.GetPaletteColor(0)), 0xC80000u);
        }
    }
    CxImage image;
    ASSERT_TRUE(image.Create(4, 4, 24));
    EXPECT_FALSE(image.Rotate(std::nanf("")));
}

TEST(Resample, ExactSizeAtEveryDepthKeepingThePalette) {
    for (uint32_t bpp : {1u, 4u, 8u, 24u})
        for (int mode : {0, 1})
            for (auto [nw, nh] : {std::pair{1, 1}, {7, 3}, {40, 29}, {13, 7}}) {
                const CxImage source = Pattern(13, 7, bpp);
                CxImage image(source);
                ASSERT_TRUE(image.Resample(nw, nh, mode)) << bpp << " " << mode;
                EXPECT_EQ(image.GetWidth(), uint32_t(nw));
                EXPECT_EQ(image.GetHeight(), uint32_t(nh));
                EXPECT_EQ(image.GetBpp(), bpp);
                ASSERT_EQ(image.GetNumColors(), source.GetNumColors());
                for (uint32_t i = 0; i < source.GetNumColors(); ++i)
                    EXPECT_EQ(Rgb(image.GetPaletteColor(uint8_t(i))), Rgb(source.GetPaletteColor(uint8_t(i))));
            }
    CxImage image = Pattern(4, 4, 24);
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
    ASSERT_TRUE(halved.Resample(3, 2, 1));
    EXPECT_TRUE(SameImage(halved, source));

    // Black | white, widened to 4: the inner pixels blend, the outer ones stay.
    CxImage edge;
    ASSERT_TRUE(edge.Create(2, 1, 24));
    edge.SetPixelColor(1, 0, RGBQUAD{255, 255, 255, 0});
    CxImage blend(edge);
    ASSERT_TRUE(blend.Resample(4, 1, 0));
    EXPECT_EQ(Rgb(blend.GetPixelColor(0, 0)), 0u);
    EXPECT_EQ(Rgb(blend.GetPixelColor(1, 0)), 0x404040u);
    EXPECT_EQ(Rgb(blend.GetPixelColor(2, 0)), 0xBFBFBFu);
    EXPECT_EQ(Rgb(blend.GetPixelColor(3, 0)), 0xFFFFFFu);

    // A 1-bit image blends through its palette and maps back to black or white.
    CxImage bits;
    ASSERT_TRUE(bits.Create(2, 1, 1));
    bits.SetPaletteColor(1, RGBQUAD{255, 255, 255, 0});
    bits.SetPixelIndex(1, 0, 1);
    ASSERT_TRUE(bits.Resample(4, 1, 0));
    EXPECT_EQ(bits.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(bits.GetPixelIndex(1, 0), 0);
    EXPECT_EQ(bits.GetPixelIndex(2, 0), 1);
    EXPECT_EQ(bits.GetPixelIndex(3, 0), 1);
}

}  // namespace
