// DIB import: header paths, colour tables, RLE, bit fields, and bounded reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kit/ximage.h"
#include "kit_bytes.h"

namespace {

// Imports from an exact-size heap copy, so that a read past the end is caught by the
// address sanitizer.
bool Import(CxImage& image, const std::vector<uint8_t>& dib, size_t size) {
    // A zero size is rounded up to a one-byte allocation so a real pointer still goes in with size
    // 0; for any other size the copy holds exactly size bytes, so a read past the claimed length
    // leaves the allocation.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), dib.data(), size);
    return image.CreateFromDib(copy.get(), size);
}
// Passes the whole fixture; the three-argument form is called directly where only a prefix is
// wanted.
bool Import(CxImage& image, const Bytes& dib) { return Import(image, dib.data, dib.size()); }

TEST(DibImport, PageImageIsCopiedWithItsResolution) {
    const int w = 1000, h = 1400;
    // Rows are padded to a multiple of four bytes: 1000 pixels × 24 bits = 24000 bits, (24000 +
    // 31) / 32 = 750 words, 3000 bytes, so this width needs no padding.
    const uint32_t stride = (w * 24 + 31) / 32 * 4;
    Bytes dib = InfoHeader(w, h, 24, 0, 0, 4724, 4724, stride * h);
    for (int y = 0; y < h; ++y)
        for (uint32_t i = 0; i < stride; ++i) dib.u8((y * 7 + i * 13) & 0xFF);
    CxImage image;
    ASSERT_TRUE(Import(image, dib));
    EXPECT_EQ(image.GetWidth(), 1000u);
    EXPECT_EQ(image.GetHeight(), 1400u);
    EXPECT_EQ(image.GetBpp(), 24u);
    // 4724 pels per metre × 0.0254 = 119.99, so the resolution is rounded to the nearest dot per
    // inch.
    EXPECT_EQ(image.GetXDPI(), 120);
    EXPECT_EQ(image.GetYDPI(), 120);
    EXPECT_EQ(image.GetXPelsPerMeter(), 4724);
    // A 24-bit header has no colour table, so the pixel rows start right after the 40 header bytes
    // and must arrive unchanged.
    EXPECT_EQ(std::memcmp(image.GetBits(), dib.data.data() + 40, size_t(stride) * h), 0);
}

TEST(DibImport, ResolutionFromPelsPerMeter) {
    // Zero maps to 72. Values that round below one dot per inch (19 gives 0.48) and negative
    // values map to 96. INT32_MAX × 0.0254 = 54546084.6 shows rounding without overflow.
    const struct {
        int32_t ppm;
        int32_t dpi;
    } cases[] = {{0, 72},     {2835, 72}, {11811, 300}, {3780, 96},
                 {4724, 120}, {19, 96},   {-5000, 96},  {INT32_MAX, 54546085}};
    for (const auto& c : cases) {
        Bytes dib = InfoHeader(1, 1, 24, 0, 0, c.ppm, c.ppm);
        // Pads the single three-byte pixel to a four-byte row.
        dib.fill(4);
        CxImage image;
        ASSERT_TRUE(Import(image, dib));
        EXPECT_EQ(image.GetXDPI(), c.dpi) << c.ppm;
        EXPECT_EQ(image.GetYDPI(), c.dpi) << c.ppm;
    }
    // The writer's pels per metre come back as the same resolution.
    for (int32_t dpi = 1; dpi <= 2400; ++dpi) {
        // SetXDPI stores pels per metre for each resolution from 1 to 2400. The import must turn
        // that value back into the same whole number, so the two conversions stay inverse.
        CxImage probe;
        probe.SetXDPI(dpi);
        Bytes dib = InfoHeader(1, 1, 24, 0, 0, probe.GetXPelsPerMeter(), probe.GetXPelsPerMeter());
        dib.fill(4);
        CxImage image;
        ASSERT_TRUE(Import(image, dib));
        ASSERT_EQ(image.GetXDPI(), dpi);
    }
}

TEST(DibImport, ColourTableSizeFollowsClrUsed) {
    for (uint32_t clrUsed : {0u, 16u}) {
        // A clrUsed of zero means the full 256 entries for 8 bits; 16 gives a short table whose
        // remaining indices must read as black.
        const uint32_t n = clrUsed ? clrUsed : 256;
        Bytes dib = InfoHeader(2, 1, 8, 0, clrUsed);
        // Each entry is blue, green, red, reserved. For i = 3 that is blue 3, green 252, red 1,
        // read back as 0x01FC03.
        for (uint32_t i = 0; i < n; ++i) dib.u8(i).u8(255 - i).u8(i / 2).u8(0xAA);  // reserved byte is dropped
        // One row of two pixels padded to four bytes. The first pixel uses the last table entry,
        // which shows the table length was taken from clrUsed and the pixels were found right
        // after it.
        dib.raw({uint8_t(n - 1), 0, 0, 0});
        CxImage image;
        ASSERT_TRUE(Import(image, dib)) << image.GetLastError();
        ASSERT_EQ(image.GetBpp(), 8u);
        for (uint32_t i = 0; i < 256; ++i) {
            RGBQUAD c = image.GetPaletteColor(uint8_t(i));
            if (i < n) {
                EXPECT_EQ(Rgb(c), ((i / 2) << 16) | ((255 - i) << 8) | i) << i;
            } else {
                EXPECT_EQ(Rgb(c), 0u) << i;
            }
            EXPECT_EQ(c.rgbReserved, 0) << i;
        }
        EXPECT_EQ(image.GetPixelIndex(0, 0), n - 1);
    }
}

TEST(DibImport, CoreHeaderUsesTriples) {
    Bytes dib;
    // A 12-byte core header: 16-bit width 3, height 2, one plane, 1 bit per pixel.
    dib.le32(12).le16(3).le16(2).le16(1).le16(1);
    dib.raw({10, 20, 30, 40, 50, 60});        // two BGR triples
    dib.raw({0xA0, 0, 0, 0, 0x40, 0, 0, 0});  // bottom row 101, top row 010
    CxImage image;
    ASSERT_TRUE(Import(image, dib)) << image.GetLastError();
    EXPECT_EQ(image.GetBpp(), 1u);
    // Entry 0 is blue 10, green 20, red 30, so 0x1E140A; no reserved byte follows a triple.
    EXPECT_EQ(Rgb(image.GetPaletteColor(0)), 0x1E140Au);
    EXPECT_EQ(Rgb(image.GetPaletteColor(1)), 0x3C3228u);
    // Row 0 is the bottom row, stored first. 0xA0 gives bits 1 0 1 for pixels 0 to 2, with the
    // high bit as the leftmost pixel.
    EXPECT_EQ(image.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(image.GetPixelIndex(1, 0), 0);
    EXPECT_EQ(image.GetPixelIndex(2, 0), 1);
    EXPECT_EQ(image.GetPixelIndex(1, 1), 1);
    // The core header carries no resolution, so the default of 72 is reported.
    EXPECT_EQ(image.GetXDPI(), 72);
}

TEST(DibImport, Rle8RunsLinesAndEnd) {
    // Compression 1 is RLE8; the zero clrUsed means a 256-entry table follows.
    Bytes dib = InfoHeader(4, 3, 8, 1);
    dib.fill(256 * 4);
    // Run of three 0x41, end of line, run of two 0x42, end of bitmap. Pixels that no code reaches
    // stay 0, and row 2 is never touched.
    dib.raw({0x03, 0x41, 0x00, 0x00, 0x02, 0x42, 0x00, 0x01});
    CxImage image;
    ASSERT_TRUE(Import(image, dib)) << image.GetLastError();
    const uint8_t row0[] = {0x41, 0x41, 0x41, 0}, row1[] = {0x42, 0x42, 0, 0};
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(image.GetPixelIndex(x, 0), row0[x]) << x;
        EXPECT_EQ(image.GetPixelIndex(x, 1), row1[x]) << x;
        EXPECT_EQ(image.GetPixelIndex(x, 2), 0) << x;
    }
}

// Runs, blocks and deltas that leave a row are clipped at the row's end and decoding goes on
// with the next code, as ImageMagick and browsers read them; codes past the last row end it.
TEST(DibImport, RleClipsAtTheRowEndAndGoesOn) {
    // One bitmap per case; rows lists the expected indices from the bottom row up, the same order
    // as GetPixelIndex's y.
    struct Case {
        const char* name;
        int32_t width, height;
        uint16_t bits;  // 8: RLE8, 4: RLE4
        std::vector<uint8_t> data;
        std::vector<std::vector<uint8_t>> rows;  // bottom row first
    };
    // clang-format off
    const Case cases[] = {
        {"run one past the row (odd width)", 3, 2, 8,
         {0x04, 0x01, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x01}, {{1, 1, 1}, {2, 2, 2}}},
        {"run far past the row", 3, 2, 8,
         {0xFF, 0x05, 0x02, 0x06, 0x00, 0x00, 0x01, 0x07, 0x00, 0x01}, {{5, 5, 5}, {7, 0, 0}}},
        {"absolute block past the row", 3, 2, 8,
         {0x00, 0x05, 4, 5, 6, 7, 8, 0, 0x00, 0x00, 0x00, 0x03, 9, 10, 11, 0, 0x00, 0x01}, {{4, 5, 6}, {9, 10, 11}}},
        {"delta past the width", 4, 2, 8,
         {0x01, 0x03, 0x00, 0x02, 0x06, 0x00, 0x02, 0x07, 0x00, 0x00, 0x02, 0x08, 0x00, 0x01},
         {{3, 0, 0, 0}, {8, 8, 0, 0}}},
        {"delta then a run past the row", 4, 3, 8,
         {0x00, 0x02, 0x02, 0x01, 0x05, 0x09, 0x00, 0x00, 0x01, 0x04, 0x00, 0x01},
         {{0, 0, 0, 0}, {0, 0, 9, 9}, {4, 0, 0, 0}}},
        {"delta past the height ends the bitmap", 2, 2, 8,
         {0x02, 0x01, 0x00, 0x02, 0x00, 0x05, 0x02, 0x03}, {{1, 1}, {0, 0}}},
        {"codes after the last row are not read", 2, 2, 8,
         {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x02, 0x03, 0x00, 0x7F}, {{1, 1}, {2, 2}}},
        {"rle4 run past the row", 3, 2, 4,
         {0x04, 0x12, 0x00, 0x00, 0x05, 0x34, 0x00, 0x01}, {{1, 2, 1}, {3, 4, 3}}},
        {"rle4 absolute block past the row", 3, 2, 4,
         {0x00, 0x05, 0x56, 0x78, 0x90, 0x00, 0x00, 0x00, 0x01, 0xA0, 0x00, 0x01}, {{5, 6, 7}, {10, 0, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Compression 1 for 8 bits and 2 for 4 bits, with a full 256- or 16-entry table before the
        // codes.
        Bytes dib = InfoHeader(c.width, c.height, c.bits, c.bits == 8 ? 1 : 2);
        dib.fill((c.bits == 8 ? 256 : 16) * 4);
        dib.raw(c.data);
        CxImage image;
        ASSERT_TRUE(Import(image, dib)) << c.name << ": " << image.GetLastError();
        for (uint32_t y = 0; y < c.rows.size(); ++y)
            for (uint32_t x = 0; x < c.rows[y].size(); ++x)
                EXPECT_EQ(image.GetPixelIndex(x, y), c.rows[y][x]) << c.name << " row " << y << " pixel " << x;
    }
}

TEST(DibImport, Rle4RunAlternatesNibbles) {
    // Compression 2 is RLE4: a run of n pixels alternates the two nibbles of its byte, high nibble
    // first.
    Bytes dib = InfoHeader(8, 2, 4, 2);
    dib.fill(16 * 4);
    // one pixel 0, then five pixels of 0x12 from pixel 1; an absolute block 3 4 5 on row 1;
    // a run beyond the row is dropped pixel by pixel.
    dib.raw({0x01, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00, 0x03, 0x34, 0x50, 0x0A, 0x67, 0x00, 0x01});
    CxImage image;
    ASSERT_TRUE(Import(image, dib)) << image.GetLastError();
    // On row 1 the run of ten 6 7 starts at pixel 3, so pixels 3 to 7 get 6 7 6 7 6 and the other
    // five pixels are dropped.
    const uint8_t row0[] = {0, 1, 2, 1, 2, 1, 0, 0}, row1[] = {3, 4, 5, 6, 7, 6, 7, 6};
    for (uint32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(image.GetPixelIndex(x, 0), row0[x]) << x;
        EXPECT_EQ(image.GetPixelIndex(x, 1), row1[x]) << x;
    }
}

TEST(DibImport, BitFieldsAndDefaultMasks) {
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        std::vector<uint32_t> masks;  // written after the header when given
        std::vector<uint8_t> pixel;   // one pixel, padded to 4 bytes
        uint32_t rgb;
    };
    // With compression 0, 16 bits reads as 5-5-5 and 32 bits as blue, green, red and an ignored
    // byte. Compression 3 takes three masks from the words after the header. The five-bit 16 in
    // the green-half case reads as 0x84 rather than 0x80, so channels reach the full 0 to 255
    // range. The full ten-bit blue field 0x3FF reads as 255.
    const Case cases[] = {
        {"555 default", 16, 0, {}, {0xFF, 0x7F, 0, 0}, 0xFFFFFF},
        {"555 red", 16, 0, {}, {0x00, 0x7C, 0, 0}, 0xFF0000},
        {"555 green half", 16, 0, {}, {0x00, 0x02, 0, 0}, 0x008400},
        {"565 bitfields", 16, 3, {0xF800, 0x07E0, 0x001F}, {0x1F, 0xF8, 0, 0}, 0xFF00FF},
        {"565 green", 16, 3, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0, 0}, 0x00FF00},
        {"32 BGRx", 32, 0, {}, {0x11, 0x22, 0x33, 0x44}, 0x332211},
        {"32 bitfields RGBx", 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, {0x11, 0x22, 0x33, 0x44}, 0x112233},
        {"32 ten bits", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0xFF, 0x03, 0, 0}, 0x0000FF},
    };
    for (const Case& c : cases) {
        Bytes dib = InfoHeader(1, 1, c.bits, c.compression);
        for (uint32_t m : c.masks) dib.le32(m);
        dib.raw(c.pixel);
        CxImage image;
        ASSERT_TRUE(Import(image, dib)) << c.name << ": " << image.GetLastError();
        // Every one of these formats comes out at 24 bits per pixel.
        EXPECT_EQ(image.GetBpp(), 24u) << c.name;
        EXPECT_EQ(Rgb(image.GetPixelColor(0, 0)), c.rgb) << c.name;
    }
}

TEST(DibImport, RefusalsKeepTheirText) {
    struct Case {
        const char* name;
        Bytes dib;
        const char* error;  // null: any text
    };
    std::vector<Case> cases;
    // Each size is the colour table (16 or 256 entries of four bytes) plus two padded rows of 4
    // bytes, so only the compression is at fault.
    cases.push_back({"4 bits, compression 3", InfoHeader(2, 2, 4, 3).fill(64 + 8), "compression type not supported"});
    cases.push_back({"8 bits, compression 4", InfoHeader(2, 2, 8, 4).fill(1024 + 8), "compression type not supported"});
    // Compression 1 with 32 bits gets a different text from an unsupported compression at a
    // palette depth; the 24-bit case accepts any text.
    cases.push_back({"32 bits, compression 1", InfoHeader(1, 1, 32, 1).fill(4), "unknown compression"});
    cases.push_back({"24 bits, compression 1", InfoHeader(1, 1, 24, 1).fill(4), nullptr});
    // A negative height, which marks rows stored top-down, is refused here.
    cases.push_back({"top-down", InfoHeader(1, -1, 24).fill(4), nullptr});
    cases.push_back({"zero width", InfoHeader(0, 1, 24).fill(4), nullptr});
    cases.push_back({"bit count 0", InfoHeader(1, 1, 0).fill(4), nullptr});
    cases.push_back({"huge clrUsed", InfoHeader(1, 1, 8, 0, 0xFFFFFFFFu).fill(4), nullptr});
    // Four 24-bit pixels need 12 bytes a row, so 100 rows need 1200 bytes; only 48 follow the
    // header.
    cases.push_back({"rows missing", InfoHeader(4, 100, 24).fill(48), "DIB data too short"});
    // A claimed size far beyond the 16 bytes present gets the same text as missing rows.
    cases.push_back({"claims 40000 x 40000", InfoHeader(40000, 40000, 24).fill(16), "DIB data too short"});
    cases.push_back(
        {"8 bits, compression 4, short", InfoHeader(2, 2, 8, 4).fill(1024), "compression type not supported"});
    // A run with no end-of-bitmap code after it; the data simply ends.
    cases.push_back({"RLE without end", InfoHeader(4, 4, 8, 1).fill(1024).raw({0x02, 0x11}), nullptr});
    // A header size of 20 matches neither the 40-byte header nor the 12-byte core header.
    cases.push_back({"header size 20", Bytes().le32(20).fill(60), nullptr});
    for (Case& c : cases) {
        CxImage image;
        EXPECT_FALSE(Import(image, c.dib)) << c.name;
        // A refusal leaves no image behind.
        EXPECT_FALSE(image.IsValid()) << c.name;
        if (c.error) {
            EXPECT_STREQ(image.GetLastError(), c.error) << c.name;
        }
    }
    CxImage image;
    // A null pointer is refused even with a nonzero size.
    EXPECT_FALSE(image.CreateFromDib(nullptr, 100));
}

TEST(DibImport, EveryPrefixFailsWithinTheBuffer) {
    std::vector<Bytes> dibs;
    dibs.push_back(InfoHeader(3, 2, 24).fill(24, 0x5A));
    // 4 bits with three colour entries (12 bytes). Five pixels need 20 bits, padded to a four-byte
    // row, so two rows take 8 bytes.
    dibs.push_back(InfoHeader(5, 2, 4, 0, 3).fill(12, 0x33).fill(8, 0x21));
    // Three 565 masks, then two rows of three 2-byte pixels, each row padded from 6 to 8 bytes.
    dibs.push_back(InfoHeader(3, 2, 16, 3).le32(0xF800).le32(0x07E0).le32(0x1F).fill(16, 0x77));
    // RLE8 with a two-entry table: a run, end of line, an absolute block of three padded to an
    // even length, and end of bitmap.
    dibs.push_back(InfoHeader(4, 3, 8, 1, 2).fill(8).raw({0x03, 0x41, 0x00, 0x00, 0x00, 0x03, 1, 2, 3, 0, 0x00, 0x01}));
    // RLE4 with a delta 00 02 01 01 and an absolute block of three nibbles packed into two bytes.
    dibs.push_back(InfoHeader(4, 3, 4, 2, 2)
                       .fill(8)
                       .raw({0x03, 0x41, 0x00, 0x02, 0x01, 0x01, 0x00, 0x03, 0x12, 0x30, 0x00, 0x01}));
    for (size_t d = 0; d < dibs.size(); ++d) {
        const Bytes& dib = dibs[d];
        CxImage whole;
        ASSERT_TRUE(Import(whole, dib.data, dib.size())) << d << ": " << whole.GetLastError();
        // Every shorter length, zero included, must be refused. The exact-size copy in Import lets
        // the sanitizer flag any read past n.
        for (size_t n = 0; n < dib.size(); ++n) {
            CxImage image;
            EXPECT_FALSE(Import(image, dib.data, n)) << "dib " << d << " prefix " << n;
        }
    }
}

// Rows taken where they lie: read in place, never written; every operation gives what it gives
// on copied rows, and one that changes pixels in place works on a copy of its own.
TEST(DibImport, BorrowedRowsAreReadInPlaceAndNeverWritten) {
    const struct {
        const char* name;
        // Each operation runs once on an image that owns its rows and once on one that borrows
        // them, and both runs must succeed.
        bool (*op)(CxImage&);
    } ops[] = {
        {"nothing", [](CxImage&) { return true; }},
        {"black and white", [](CxImage& i) { return i.DecreaseBpp(1, false, nullptr, 2); }},
        {"octree 16", [](CxImage& i) { return i.DecreaseBpp(4, false, nullptr, 0); }},
        {"grey", [](CxImage& i) { return i.GrayScale(); }},
        {"shift", [](CxImage& i) { return i.ShiftRGB(0, 255, 255); }},
        {"half turn", [](CxImage& i) { return i.Rotate(180); }},
        {"quarter turn", [](CxImage& i) { return i.RotateRight(); }},
        {"free turn", [](CxImage& i) { return i.Rotate(30); }},
        {"resample", [](CxImage& i) { return i.Resample(7, 9, CXIMAGE_RESAMPLE_BILINEAR); }},
        {"pixel",
         [](CxImage& i) {
             i.SetPixelColor(2, 1, RGBQUAD{1, 2, 3, 0});
             return true;
         }},
    };
    // 13 × 24 = 312 bits rounds up to 40 bytes a row, one of them padding, so the comparison below
    // looks only at the 39 used bytes.
    const uint32_t w = 13, h = 5, stride = (w * 24 + 31) / 32 * 4;
    // 11811 pels per metre reads as 300 dots per inch.
    Bytes dib = InfoHeader(w, h, 24, 0, 0, 11811, 11811, stride * h);
    for (uint32_t i = 0; i < stride * h; ++i) dib.u8((i * 37 + i / 7) & 0xFF);
    // A snapshot of the caller's buffer, kept to check afterwards that no operation wrote into it.
    const std::vector<uint8_t> before = dib.data;
    for (const auto& c : ops) {
        CxImage copied, borrowed;
        ASSERT_TRUE(copied.CreateFromDib(dib.data.data(), dib.size()));
        // The third argument asks for the rows to be used where they lie instead of copied.
        ASSERT_TRUE(borrowed.CreateFromDib(dib.data.data(), dib.size(), true));
        EXPECT_FALSE(copied.IsBorrowingRows());
        ASSERT_TRUE(borrowed.IsBorrowingRows());
        // std::as_const selects the const GetBits, which for the borrowed image points into the
        // caller's buffer right after the 40-byte header.
        EXPECT_EQ(std::as_const(borrowed).GetBits(), dib.data.data() + 40);
        EXPECT_EQ(borrowed.GetXDPI(), 300);
        ASSERT_TRUE(c.op(copied)) << c.name;
        ASSERT_TRUE(c.op(borrowed)) << c.name;
        // This must hold even for operations that change pixels in place, such as setting a pixel
        // or shifting colours.
        EXPECT_EQ(dib.data, before) << c.name << " wrote into the borrowed rows";
        ASSERT_EQ(borrowed.GetBpp(), copied.GetBpp()) << c.name;
        ASSERT_EQ(borrowed.GetWidth(), copied.GetWidth()) << c.name;
        ASSERT_EQ(borrowed.GetHeight(), copied.GetHeight()) << c.name;
        // Bytes per row that carry pixels, leaving out padding, which may differ between the two
        // images.
        const size_t used = (size_t(copied.GetWidth()) * copied.GetBpp() + 7) / 8;
        for (uint32_t y = 0; y < copied.GetHeight(); ++y)
            EXPECT_EQ(std::memcmp(std::as_const(borrowed).GetBits(y), std::as_const(copied).GetBits(y), used), 0)
                << c.name << ", row " << y;
        for (uint32_t k = 0; k < copied.GetNumColors(); ++k)
            EXPECT_EQ(Rgb(borrowed.GetPaletteColor(uint8_t(k))), Rgb(copied.GetPaletteColor(uint8_t(k)))) << c.name;
    }

    // Rows that need decoding are the image's own; Destroy lets borrowed rows go.
    Bytes rle = InfoHeader(4, 3, 8, 1, 2).fill(8).raw({0x03, 0x41, 0x00, 0x00, 0x00, 0x01});
    CxImage image;
    // RLE data has to be decoded into new rows, so a request to borrow still ends with an owned
    // image.
    ASSERT_TRUE(image.CreateFromDib(rle.data.data(), rle.size(), true));
    EXPECT_FALSE(image.IsBorrowingRows());
    // A two-entry table of 8 bytes, then two rows of four 8-bit pixels: row 0 all index 0, row 1
    // all index 1.
    Bytes palette = InfoHeader(4, 2, 8, 0, 2).fill(8).fill(8, 1);
    // The same object is reused; the new image replaces the decoded one and does borrow.
    ASSERT_TRUE(image.CreateFromDib(palette.data.data(), palette.size(), true));
    EXPECT_TRUE(image.IsBorrowingRows());
    EXPECT_EQ(image.GetPixelIndex(3, 1), 1);
    // After Destroy the image neither holds nor borrows any rows.
    image.Destroy();
    EXPECT_FALSE(image.IsBorrowingRows());
    EXPECT_FALSE(image.IsValid());
}

}  // namespace
