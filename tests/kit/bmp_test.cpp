// BMP codec and Load: round trips, header fields, refusals, detection order.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <span>

#include "files.h"
#include "kit/ximage.h"
#include "kit_bytes.h"

namespace {

// Makes a w × h image at bpp bits. Palette entry i holds blue i*5 (wrapping in 8 bits), green i
// and red 255 - i. At 24 bits each pixel gets a colour from x and y; otherwise it gets the index
// (x + 2y) modulo the palette size, so at 1 bit pixel (3, 1) is index 1.
CxImage Pattern(uint32_t w, uint32_t h, uint32_t bpp) {
    CxImage image;
    EXPECT_TRUE(image.Create(w, h, bpp));
    for (uint32_t i = 0; i < image.GetNumColors(); ++i)
        image.SetPaletteColor(uint8_t(i), RGBQUAD{uint8_t(i * 5), uint8_t(i), uint8_t(255 - i), 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (bpp == 24) image.SetPixelColor(x, y, RGBQUAD{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x ^ y), 0});
            else image.SetPixelIndex(x, y, uint8_t((x + 2 * y) % image.GetNumColors()));
        }
    return image;
}

using vctest::Le32;

TEST(Bmp, RoundTripAtEveryDepth) {
    vctest::ScratchDir dir;
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
        CxImage image = Pattern(7, 5, bpp);
        image.SetXDPI(120);
        image.SetYDPI(300);
        const std::string path = dir / ("d" + std::to_string(bpp) + ".bmp");
        ASSERT_TRUE(image.Save(path.c_str(), CXIMAGE_FORMAT_BMP)) << image.GetLastError();

        const std::vector<uint8_t> file = vctest::ReadFile(path);
        // Palette entries for the paletted depths: 2, 16 and 256 for 1, 4 and 8 bits, and none at
        // 24.
        const uint32_t entries = bpp < 24 ? 1u << bpp : 0;
        // Each row is rounded up to a multiple of 4 bytes; at 7 pixels that gives 4, 4, 8 and 24
        // bytes for 1, 4, 8 and 24 bits.
        const uint32_t stride = (7 * bpp + 31) / 32 * 4;
        // 54 is the 14-byte file header plus the 40-byte info header; at 24 bits the file is 54 +
        // 24 × 5 = 174 bytes.
        ASSERT_EQ(file.size(), 54 + entries * 4 + stride * 5) << bpp;
        // Offset 2 holds the file size and offset 10 the start of the pixels.
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(Le32(file, 10), 54 + entries * 4);
        // The info header stores resolution per metre: 120 dpi / 0.0254 = 4724.4 and 300 dpi /
        // 0.0254 = 11811.02, both truncated.
        EXPECT_EQ(Le32(file, 14 + 24), 4724u);
        EXPECT_EQ(Le32(file, 14 + 28), 11811u);

        CxImage back;
        ASSERT_TRUE(back.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) << back.GetLastError();
        EXPECT_EQ(back.GetType(), uint32_t(CXIMAGE_FORMAT_BMP));
        EXPECT_EQ(back.GetBpp(), bpp);
        EXPECT_EQ(back.GetXDPI(), 120);
        EXPECT_EQ(back.GetYDPI(), 300);
        ASSERT_EQ(back.GetEffWidth(), image.GetEffWidth());
        // Compares the whole pixel area, row padding included, so the saved and reloaded padding
        // must match the image's.
        EXPECT_EQ(std::memcmp(back.GetBits(), image.GetBits(), size_t(stride) * 5), 0) << bpp;
        for (uint32_t i = 0; i < entries; ++i)
            EXPECT_EQ(Rgb(back.GetPaletteColor(uint8_t(i))), Rgb(image.GetPaletteColor(uint8_t(i))));

        // Some writers leave the pixel offset empty: it follows from the header and the table.
        std::vector<uint8_t> unset = file;
        // Zeroes bytes 10 to 13, the pixel offset; the loader must then find the pixels right
        // after the header and the palette.
        std::fill(unset.begin() + 10, unset.begin() + 14, uint8_t(0));
        const std::string unsetPath = dir / ("z" + std::to_string(bpp) + ".bmp");
        vctest::WriteFile(unsetPath, unset);
        CxImage again;
        ASSERT_TRUE(again.Load(unsetPath.c_str(), CXIMAGE_FORMAT_BMP)) << bpp << ": " << again.GetLastError();
        EXPECT_EQ(std::memcmp(again.GetBits(), image.GetBits(), size_t(stride) * 5), 0) << bpp;
        for (uint32_t i = 0; i < entries; ++i)
            EXPECT_EQ(Rgb(again.GetPaletteColor(uint8_t(i))), Rgb(image.GetPaletteColor(uint8_t(i))));
    }
}

TEST(Bmp, ReadsBitFieldsAndGapsBeforeThePixels) {
    vctest::ScratchDir dir;
    // 16-bit 5-6-5 with the pixels 8 bytes after the masks.
    Bytes file;
    // The offset of 74 covers the file header, the info header, three 4-byte masks and 8 filler
    // bytes; the size field is left at 0.
    file.str("BM").le32(0).le32(0).le32(14 + 40 + 12 + 8);
    // The masks 0xF800, 0x07E0 and 0x001F select red, green and blue; the loader must skip the 8
    // bytes of 0xEE by following the offset.
    file.raw(InfoHeader(2, 1, 16, 3).data).le32(0xF800).le32(0x07E0).le32(0x001F).fill(8, 0xEE);
    // Two pixels, pure red then pure blue, which load as 24-bit colour and read back as 0xFF0000
    // and 0x0000FF.
    file.le16(0xF800).le16(0x001F);
    const std::string path = dir / "565.bmp";
    vctest::WriteFile(path, file.data);
    CxImage image;
    ASSERT_TRUE(image.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) << image.GetLastError();
    EXPECT_EQ(image.GetBpp(), 24u);
    EXPECT_EQ(Rgb(image.GetPixelColor(0, 0)), 0xFF0000u);
    EXPECT_EQ(Rgb(image.GetPixelColor(1, 0)), 0x0000FFu);
}

TEST(Bmp, SaveRefusals) {
    vctest::ScratchDir dir;
    CxImage image = Pattern(3, 3, 24);
    const std::string missing = dir / "no/such/folder/x.bmp";
    // A folder that does not exist, a format with no writer and an image never created each fail
    // and leave no file behind.
    EXPECT_FALSE(image.Save(missing.c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_FALSE(std::filesystem::exists(missing));
    // 20 is the read-only PSD reader: nothing is written.
    const std::string psd = dir / "x.psd";
    EXPECT_FALSE(image.Save(psd.c_str(), CXIMAGE_FORMAT_PSD));
    EXPECT_FALSE(std::filesystem::exists(psd));
    CxImage empty;
    const std::string none = dir / "empty.bmp";
    EXPECT_FALSE(empty.Save(none.c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(Load, DetectionKeepsTheBmpErrorAndFindsPsd) {
    vctest::ScratchDir dir;
    CxImage image;
    EXPECT_FALSE(image.Load((dir / "absent.bmp").c_str(), CXIMAGE_FORMAT_BMP));

    const std::string text = dir / "text.bmp";
    vctest::WriteFile(text, std::vector<uint8_t>(100, 'x'));
    // 100 bytes of 'x' fail as a BMP with that reader's own message; with no format named,
    // detection fails with the generic message.
    EXPECT_FALSE(image.Load(text.c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(image.GetLastError(), "BMP: not a BMP file");
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.Load(text.c_str(), CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_STREQ(image.GetLastError(), "unknown file format");

    // A 1 x 1 greyscale PSD, raw.
    Bytes psd;
    // A PSD header: version 1, six reserved bytes, one channel, 1 × 1 pixel, 8 bits per channel,
    // greyscale mode.
    psd.str("8BPS").be16(1).fill(6).be16(1).be32(1).be32(1).be16(8).be16(1);
    // Empty colour-mode, resource and layer sections, compression 0 (raw), then the single pixel
    // 0x5A.
    psd.be32(0).be32(0).be32(0).be16(0).u8(0x5A);
    const std::string path = dir / "grey.bmp";
    vctest::WriteFile(path, psd.data);
    // Although the file is named .bmp and loaded with the BMP format, it is detected and read as a
    // PSD, with grey 0x5A in every channel.
    ASSERT_TRUE(image.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), uint32_t(CXIMAGE_FORMAT_PSD));
    EXPECT_EQ(Rgb(image.GetPixelColor(0, 0)), 0x5A5A5Au);

    // A page BMP cut short: the error is the BMP reader's, not the PSD reader's.
    CxImage page = Pattern(9, 4, 24);
    const std::string full = dir / "page.bmp";
    ASSERT_TRUE(page.Save(full.c_str(), CXIMAGE_FORMAT_BMP));
    std::vector<uint8_t> bytes = vctest::ReadFile(full);
    const std::string cut = dir / "cut.bmp";
    // One byte short of the full file, so the last pixel row is incomplete.
    vctest::WriteFile(cut, std::span(bytes).first(bytes.size() - 1));
    EXPECT_FALSE(image.Load(cut.c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_STREQ(image.GetLastError(), "BMP: file too short");
    // The PSD reader alone refuses the BMP at its signature.
    FILE* f = std::fopen(full.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Decoding a BMP stream with the PSD format alone fails at the signature with the PSD reader's
    // message.
    EXPECT_FALSE(image.Decode(f, CXIMAGE_FORMAT_PSD));
    std::fclose(f);
    EXPECT_STREQ(image.GetLastError(), "不是PSD");
}

TEST(Bmp, EveryPrefixOfAFileFails) {
    vctest::ScratchDir dir;
    for (uint32_t bpp : {4u, 24u}) {
        CxImage image = Pattern(5, 3, bpp);
        const std::string full = dir / "full.bmp";
        ASSERT_TRUE(image.Save(full.c_str(), CXIMAGE_FORMAT_BMP));
        const std::vector<uint8_t> bytes = vctest::ReadFile(full);
        const std::string cut = dir / "prefix.bmp";
        // For both a paletted and a 24-bit file, every length from 0 up to one byte less than the
        // whole file must fail to load.
        for (size_t n = 0; n < bytes.size(); ++n) {
            vctest::WriteFile(cut, std::span(bytes).first(n));
            CxImage back;
            EXPECT_FALSE(back.Load(cut.c_str(), CXIMAGE_FORMAT_BMP)) << bpp << " prefix " << n;
        }
    }
}

}  // namespace
