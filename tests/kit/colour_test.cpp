// Greyscale, octree quantiser, colour reduction, depth increase, channel shift.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "kit/quantizer.h"
#include "kit/ximage.h"
#include "kit/ximanear.h"
#include "kit/ximathreshold.h"
#include "kit_bytes.h"

namespace {

// Fills a 24-bit image from a function that returns 0xRRGGBB for each pixel; the value is split
// into RGBQUAD order, blue from the low byte and red from bits 16 to 23.
CxImage Image24(uint32_t w, uint32_t h, uint32_t (*colour)(uint32_t x, uint32_t y)) {
    CxImage image;
    EXPECT_TRUE(image.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t c = colour(x, y);
            image.SetPixelColor(x, y, RGBQUAD{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
        }
    return image;
}

// The distinct colours of all pixels as Rgb values, used to count how many a reduction leaves.
std::set<uint32_t> Colours(const CxImage& image) {
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (uint32_t x = 0; x < image.GetWidth(); ++x) colours.insert(Rgb(image.GetPixelColor(x, y)));
    return colours;
}

TEST(GrayScale, TrueColourBecomesEightBitGrey) {
    // The expected levels match 0.299 R + 0.587 G + 0.114 B, truncated: red gives 76.2 → 76, green
    // 149.7 → 149, blue 29.1 → 29, and 0x123456 gives 5.4 + 30.5 + 9.8 = 45.7 → 45.
    const struct {
        uint32_t rgb;
        uint8_t grey;
    } cases[] = {{0xFF0000, 76}, {0x00FF00, 149}, {0x0000FF, 29}, {0xFFFFFF, 255},
                 {0x000000, 0},  {0x808080, 128}, {0x123456, 45}};
    CxImage image;
    ASSERT_TRUE(image.Create(std::size(cases), 1, 24));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        uint32_t c = cases[i].rgb;
        image.SetPixelColor(i, 0, RGBQUAD{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    }
    ASSERT_TRUE(image.GrayScale());
    EXPECT_EQ(image.GetBpp(), 8u);
    EXPECT_EQ(image.GetNumColors(), 256u);
    // After GrayScale the palette is the plain grey ramp, with entry i equal to i in every
    // channel.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(Rgb(image.GetPaletteColor(uint8_t(i))), i * 0x010101u);
    for (uint32_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(image.GetPixelIndex(i, 0), cases[i].grey) << std::hex << cases[i].rgb;
}

// Rows of an odd width end in padding, which is written as zero (a BMP of it is the same
// file every time).
TEST(GrayScale, RowPaddingIsZero) {
    for (uint32_t width : {37u, 1u, 38u}) {
        // Leave non-zero bytes in the heap where the grey rows are likely to go.
        {
            // Sized like five grey rows at this width and freed at the end of the block, so the
            // allocator may hand the same bytes to the image.
            std::vector<uint8_t> dirt((width + 3) / 4 * 4 * 5, 0xA5);
            // An empty asm that takes the buffer's address and clobbers memory, so the compiler
            // cannot drop the filled vector.
            asm volatile("" : : "r"(dirt.data()) : "memory");
        }
        CxImage image = Image24(width, 5, [](uint32_t x, uint32_t y) { return x * 0x030507u + y * 0x112233u; });
        ASSERT_TRUE(image.GrayScale());
        // 8-bit grey rows round up to 4 bytes: 37 and 38 pixels give 40 bytes, and 1 pixel gives
        // 4.
        ASSERT_EQ(image.GetEffWidth(), (width + 3) / 4 * 4);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = width; x < image.GetEffWidth(); ++x)
                EXPECT_EQ(image.GetBits(y)[x], 0) << width << " row " << y << " byte " << x;
    }
}

TEST(GrayScale, PaletteImageGetsGreyEntries) {
    CxImage image;
    ASSERT_TRUE(image.Create(3, 1, 4));
    // RGBQUAD order is blue, green, red, so entry 0 is pure red and entry 1 pure blue; they become
    // greys 76 and 29 while the 4-bit depth and the indices stay the same.
    image.SetPaletteColor(0, RGBQUAD{0, 0, 255, 0});
    image.SetPaletteColor(1, RGBQUAD{255, 0, 0, 0});
    image.SetPixelIndex(0, 0, 1);
    image.SetPixelIndex(2, 0, 0);
    ASSERT_TRUE(image.GrayScale());
    EXPECT_EQ(image.GetBpp(), 4u);
    EXPECT_EQ(Rgb(image.GetPaletteColor(0)), 76u * 0x010101u);
    EXPECT_EQ(Rgb(image.GetPaletteColor(1)), 29u * 0x010101u);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(image.GetPixelIndex(2, 0), 0);
}

// Red from x × 37, green from y × 11 and blue from x × y, each kept to 8 bits, give many scattered
// colours.
uint32_t Photo(uint32_t x, uint32_t y) { return ((x * 37) & 0xFF) << 16 | ((y * 11) & 0xFF) << 8 | ((x * y) & 0xFF); }
// A grey ramp with level x in every channel.
uint32_t Ramp(uint32_t x, uint32_t) { return x * 0x010101u; }

TEST(Quantizer, AtMostSixteenColoursAndDeterministic) {
    CxImage image = Image24(256, 64, Photo);
    RGBQUAD first[256], second[256];
    // Two quantisers built the same way on the same image must produce the same table.
    CQuantizer a(16, 8), b(16, 8);
    ASSERT_TRUE(a.ProcessImage(image));
    ASSERT_TRUE(b.ProcessImage(image));
    EXPECT_LE(a.GetColorCount(), 16u);
    // Anything from 9 to 16 colours is accepted.
    EXPECT_GE(a.GetColorCount(), 9u);
    a.SetColorTable(first);
    b.SetColorTable(second);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Rgb(first[i]), Rgb(second[i])) << i;

    // The first table then maps the image to 4 bits.
    ASSERT_TRUE(image.DecreaseBpp(4, false, first, 16));
    EXPECT_EQ(image.GetBpp(), 4u);
    EXPECT_LE(Colours(image).size(), 16u);
}

TEST(Quantizer, SevenBitsOnAGreyRampGiveAtMost128Levels) {
    CxImage image = Image24(256, 4, Ramp);
    CQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.ProcessImage(image));
    // With 7 bits, each pair of levels 2i and 2i + 1 shares one colour, so 128 of the 256 levels
    // remain; entry i is level 2i and the unused entries stay black.
    EXPECT_EQ(quantizer.GetColorCount(), 128u);
    RGBQUAD table[256];
    quantizer.SetColorTable(table);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(Rgb(table[i]), uint32_t(2 * i) * 0x010101u) << i;
    for (int i = 128; i < 256; ++i) EXPECT_EQ(Rgb(table[i]), 0u) << i;
    ASSERT_TRUE(image.DecreaseBpp(8, false, table, 256));
    auto colours = Colours(image);
    EXPECT_EQ(colours.size(), 128u);
    // Every remaining colour is a grey.
    for (uint32_t c : colours) EXPECT_EQ(c % 0x010101u, 0u) << std::hex << c;
}

TEST(DecreaseBpp, NearestEntryTiesToTheLowestIndex) {
    // Only the first four entries are passed below, and entries 1 and 2 are equal.
    RGBQUAD pal[16] = {};
    pal[0] = RGBQUAD{0, 0, 0, 0};
    pal[1] = RGBQUAD{0, 0, 10, 0};
    pal[2] = RGBQUAD{0, 0, 10, 0};
    pal[3] = RGBQUAD{0, 200, 0, 0};
    // Red 5 is 25 from both black and red 10, a tie that goes to index 0; red 10 matches entries 1
    // and 2 and takes 1; green 100 is 10000 from both black and green 200 and takes 0; green 101
    // is 10201 from black but 9801 from green 200 and takes 3.
    const struct {
        uint32_t rgb;
        uint8_t index;
    } cases[] = {{0x050000, 0}, {0x0A0000, 1}, {0x060000, 1}, {0x00C800, 3}, {0x006400, 0}, {0x006500, 3}};
    CxImage image;
    ASSERT_TRUE(image.Create(std::size(cases), 1, 24));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        uint32_t c = cases[i].rgb;
        image.SetPixelColor(i, 0, RGBQUAD{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    }
    ASSERT_TRUE(image.DecreaseBpp(4, false, pal, 4));
    for (uint32_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(image.GetPixelIndex(i, 0), cases[i].index) << std::hex << cases[i].rgb;
}

TEST(DecreaseBpp, CachedSearchAgreesWithAFullSearch) {
    // Random palettes with repeated entries and many equal distances; random and repeated queries.
    uint32_t seed = 99;
    // A fixed-seed linear congruential generator, so every run draws the same palettes and
    // queries.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xFF;
    };
    for (uint32_t count : {2u, 16u, 256u}) {
        std::vector<RGBQUAD> pal(count);
        // Components kept to multiples of 16 make equal distances common, and the last entry
        // copies the first.
        for (RGBQUAD& c : pal) c = RGBQUAD{uint8_t(next() & 0xF0), uint8_t(next() & 0xF0), uint8_t(next() & 0xF0), 0};
        pal[count - 1] = pal[0];
        NearestColor nearest(pal.data(), count);
        for (int i = 0; i < 20000; ++i) {
            // Every other query anywhere in the cube, cell edges included.
            const uint32_t mask = i % 2 ? 0xFF : 0xF8;
            const uint8_t r = uint8_t(next() & mask), g = uint8_t(next() & mask), b = uint8_t(next() & mask);
            // The reference search takes the squared distance to every entry and replaces the best
            // only when strictly smaller, so ties go to the lowest index.
            uint32_t best = 0, bestDistance = UINT32_MAX;
            for (uint32_t k = 0; k < count; ++k) {
                const int dr = pal[k].rgbRed - r, dg = pal[k].rgbGreen - g, db = pal[k].rgbBlue - b;
                const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
                if (d < bestDistance) bestDistance = d, best = k;
            }
            ASSERT_EQ(nearest(r, g, b), best) << count << ": " << int(r) << "," << int(g) << "," << int(b);
        }
    }
}

TEST(DecreaseBpp, OneBitWithoutPaletteIsBlackAndWhite) {
    // The cases sit at the threshold: 0x7F7F7F sums to 381 and 0xFF007F to 382, giving black,
    // while 0x80807F and 0xFF0080 sum to 383, giving white.
    const struct {
        uint32_t rgb;
        uint8_t white;
    } cases[] = {{0x7F7F7F, 0}, {0x80807F, 1}, {0xFF0080, 1}, {0xFF007F, 0}, {0xFFFFFF, 1}, {0, 0}};
    // Asking for either 0 or 1 bits with no palette produces a 1-bit black-and-white image.
    for (uint32_t bits : {0u, 1u}) {
        CxImage image;
        ASSERT_TRUE(image.Create(std::size(cases), 1, 24));
        for (uint32_t i = 0; i < std::size(cases); ++i) {
            uint32_t c = cases[i].rgb;
            image.SetPixelColor(i, 0, RGBQUAD{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
        }
        ASSERT_TRUE(image.DecreaseBpp(bits, false, nullptr, 2));
        EXPECT_EQ(image.GetBpp(), 1u);
        EXPECT_EQ(Rgb(image.GetPaletteColor(0)), 0u);
        EXPECT_EQ(Rgb(image.GetPaletteColor(1)), 0xFFFFFFu);
        for (uint32_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(image.GetPixelIndex(i, 0), cases[i].white) << std::hex << cases[i].rgb;
    }
}

// The row threshold, 16 pixels at a time and by pixel, against the rule itself, B + G + R >= 383,
// at every width up to 80 (every remainder of 8 and 16) from rows starting at every byte
// offset up to 8, on pixels whose sums sit at the edge and on random ones; the bytes past the
// row's bits are never written.
TEST(DecreaseBpp, RowThresholdHasTheRulesBits) {
    auto check = [](const std::vector<uint8_t>& pixels, const char* what) {
        for (uint32_t start = 0; start < 8; ++start)
            for (uint32_t width = 1; width <= 80; ++width) {
                // Starting from each byte offset 0 to 7 puts the row at every alignment.
                const uint8_t* row = pixels.data() + start;
                // Two extra bytes past the row's bits must keep 0xA5, which shows that nothing
                // beyond the row's bytes is written.
                std::vector<uint8_t> expected((width + 7) / 8 + 2, 0xA5);
                for (uint32_t x = 0; x < width; ++x) {
                    const uint8_t* p = row + 3 * x;
                    if (uint32_t(p[0]) + p[1] + p[2] >= 383) expected[x / 8] |= uint8_t(0x80 >> (x % 8));
                    else expected[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
                }
                // The unused bits of the last byte are expected to be zero.
                for (uint32_t x = width; x % 8; ++x) expected[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
                for (auto threshold : {cx::ThresholdRow, cx::ThresholdRowByPixel}) {
                    std::vector<uint8_t> out(expected.size(), 0xA5);
                    threshold(row, width, out.data());
                    ASSERT_EQ(out, expected) << what << ", width " << width << ", from byte " << start;
                }
            }
    };
    std::mt19937 random(7);
    // 336 bytes, more than the 247 that 80 pixels starting at offset 7 need.
    std::vector<uint8_t> pixels(3 * 96 + 48);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Sums of 382 and 383 in every byte order, between random pixels.
        static const uint8_t edge[] = {127, 127, 128, 128, 127, 127, 255, 127, 0, 0, 255, 128};
        // Every third 12-byte block holds four edge pixels summing to 382, 382, 382 and 383; all
        // other bytes are random.
        pixels[i] = (i / 12) % 3 == 0 ? edge[i % 12] : uint8_t(random());
    }
    check(pixels, "random");
    // White paper with a pixel every 23 that is nearly white (still 1) or just dark (0).
    std::vector<uint8_t> paper(pixels.size(), 0xFF);
    // One pixel every 23, rotating the channel: odd k sets one channel to 254 (sum 764, white);
    // even k sets one to 0 and the next to 127 (sum 382, black).
    for (size_t i = 0, k = 0; i + 3 <= paper.size(); i += 3 * 23, ++k) {
        paper[i + k % 3] = k % 2 ? 254 : 0;
        if (k % 2 == 0) paper[i + (k + 1) % 3] = 127;
    }
    check(paper, "paper");
}

TEST(DecreaseBpp, PaletteImagesAndRefusals) {
    // A grey 8-bit image reduced again at 8 bits (the writer's grey path) and to 4 bits.
    CxImage image = Image24(256, 2, Ramp);
    ASSERT_TRUE(image.GrayScale());
    RGBQUAD pal[256];
    CQuantizer quantizer(256, 7);
    // The 7-bit table built from the ramp holds the levels 0, 2, … 254.
    quantizer.ProcessImage(image);
    quantizer.SetColorTable(pal);
    ASSERT_TRUE(image.DecreaseBpp(8, false, pal, 256));
    // Pixel 255 maps to entry 127, level 254, its nearest entry.
    EXPECT_EQ(image.GetPixelIndex(255, 1), 127);
    // With no palette and a count of 0, the image still reduces to 4 bits with greys only.
    ASSERT_TRUE(image.DecreaseBpp(4, false, nullptr, 0));
    EXPECT_LE(Colours(image).size(), 16u);
    for (uint32_t c : Colours(image)) EXPECT_EQ(c % 0x010101u, 0u) << std::hex << c;
    // The image is already at 4 bits, so asking for 8 fails; asking for 2 bits fails as well.
    EXPECT_FALSE(image.DecreaseBpp(8, false, pal, 256)) << "cannot raise";
    EXPECT_FALSE(image.DecreaseBpp(2, false, pal, 4));
}

TEST(IncreaseBpp, KeepsIndicesAndEntries) {
    CxImage image;
    // A 1-bit 5 × 2 image in which only pixel (4, 1) has index 1.
    ASSERT_TRUE(image.Create(5, 2, 1));
    image.SetPaletteColor(0, RGBQUAD{1, 2, 3, 0});
    image.SetPaletteColor(1, RGBQUAD{4, 5, 6, 0});
    image.SetPixelIndex(4, 1, 1);
    for (uint32_t bits : {4u, 8u}) {
        // Each raise keeps the indices and the first two entries, and the new entries are black.
        ASSERT_TRUE(image.IncreaseBpp(bits));
        EXPECT_EQ(image.GetBpp(), bits);
        EXPECT_EQ(image.GetNumColors(), 1u << bits);
        EXPECT_EQ(Rgb(image.GetPaletteColor(0)), 0x030201u);
        EXPECT_EQ(Rgb(image.GetPaletteColor(1)), 0x060504u);
        EXPECT_EQ(Rgb(image.GetPaletteColor(2)), 0u);
        EXPECT_EQ(image.GetPixelIndex(4, 1), 1);
        EXPECT_EQ(image.GetPixelIndex(3, 1), 0);
    }
    // At 24 bits pixel (4, 1) takes entry 1's colour, 0x060504; once at 24 bits, IncreaseBpp(8)
    // fails.
    ASSERT_TRUE(image.IncreaseBpp(24));
    EXPECT_EQ(Rgb(image.GetPixelColor(4, 1)), 0x060504u);
    EXPECT_FALSE(image.IncreaseBpp(8));
}

TEST(ShiftRGB, AddsAndClamps) {
    CxImage image = Image24(2, 1, [](uint32_t x, uint32_t) { return x ? 0x10F080u : 0x000000u; });
    // Each channel adds its shift and is clamped to 0..255, so green 0xF0 + 255 and blue 0x80 +
    // 255 both stop at 0xFF.
    ASSERT_TRUE(image.ShiftRGB(0, 255, 255));
    EXPECT_EQ(Rgb(image.GetPixelColor(0, 0)), 0x00FFFFu);
    EXPECT_EQ(Rgb(image.GetPixelColor(1, 0)), 0x10FFFFu);
    // Red 0x10 - 20 and green 0xFF - 300 clamp at 0, and blue stays at 0xFF.
    ASSERT_TRUE(image.ShiftRGB(-20, -300, 0));
    EXPECT_EQ(Rgb(image.GetPixelColor(1, 0)), 0x0000FFu);

    CxImage pal;
    ASSERT_TRUE(pal.Create(1, 1, 8));
    pal.SetPaletteColor(0, RGBQUAD{10, 20, 30, 0});
    // On an 8-bit image the shift is applied to the palette: red 30 + 207 = 237 (0xED), green
    // stays 20 (0x14), blue 10 + 112 = 122 (0x7A).
    ASSERT_TRUE(pal.ShiftRGB(207, 0, 112));
    EXPECT_EQ(Rgb(pal.GetPaletteColor(0)), 0xED147Au);
}

}  // namespace
