// PSD reader: header checks, every colour mode, raw and PackBits, refusals, truncated files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "files.h"
#include "kit/ximapsd.h"
#include "kit_bytes.h"

namespace {

// Describes a test PSD; the defaults give a 3 × 2 image with three 8-bit channels in mode 3, the
// RGB case.
struct Psd {
    uint32_t channels = 3, rows = 2, cols = 3, depth = 8, mode = 3;
    std::vector<uint8_t> colourData;
    uint32_t compression = 0;
    std::vector<std::vector<uint8_t>> planes;  // per channel: rows x row bytes, top row first
    // Written into the version field; 1 is read and 2 is refused.
    int32_t version = 1;

    // Bits per row rounded up to whole bytes: 9 one-bit pixels need 2 bytes, and 2 sixteen-bit
    // pixels need 4.
    size_t RowBytes() const { return (size_t(depth) * cols + 7) / 8; }
};

// PackBits encoding of one row. A run of three to 128 equal bytes becomes the header 1 − length
// and then the byte. Anything else becomes a literal of up to 128 bytes with header length − 1.
// Six 13s give FB 0D, and 1 2 3 gives 02 01 02 03.
std::vector<uint8_t> PackRow(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && p[i + run] == p[i]) ++run;
        if (run >= 3) {
            out.push_back(uint8_t(1 - int(run)));
            out.push_back(p[i]);
            i += run;
            continue;
        }
        size_t lit = 1;
        // A literal ends just before three equal bytes, so those bytes can start a run instead.
        while (i + lit < n && lit < 128 &&
               !(i + lit + 2 < n && p[i + lit] == p[i + lit + 1] && p[i + lit] == p[i + lit + 2]))
            ++lit;
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), p + i, p + i + lit);
        i += lit;
    }
    return out;
}

Bytes Build(const Psd& psd) {
    Bytes b;
    // The 26-byte file header: signature, version, six reserved bytes, channels, rows, columns,
    // depth and mode, all big-endian.
    b.str("8BPS").be16(uint32_t(psd.version)).fill(6).be16(psd.channels).be32(psd.rows).be32(psd.cols);
    b.be16(psd.depth).be16(psd.mode);
    b.be32(uint32_t(psd.colourData.size())).raw(psd.colourData);
    b.be32(6).raw({1, 2, 3, 4, 5, 6});  // image resources, skipped
    // An empty layer and mask section, then the compression of the image data.
    b.be32(0);
    b.be16(psd.compression);
    if (!psd.compression) {
        // Raw data is each channel's plane in turn, with no per-row table.
        for (const auto& plane : psd.planes) b.raw(plane);
        return b;
    }
    // PackBits data is a 16-bit byte count for every row of every channel, channel by channel,
    // then the packed rows in the same order.
    std::vector<std::vector<uint8_t>> rows;
    for (const auto& plane : psd.planes)
        for (uint32_t y = 0; y < psd.rows; ++y)
            rows.push_back(PackRow(plane.data() + y * psd.RowBytes(), psd.RowBytes()));
    for (const auto& row : rows) b.be16(uint32_t(row.size()));
    for (const auto& row : rows) b.raw(row);
    return b;
}

// Decodes from a memory stream over an exact-size heap copy, so that the address sanitizer
// sees any read past the data.
bool Decode(CxImage& image, const std::vector<uint8_t>& bytes, size_t size, int32_t escape = 0) {
    // At least one byte is allocated so fmemopen gets a real buffer; otherwise the copy is exactly
    // size bytes long.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), bytes.data(), size);
    FILE* f = fmemopen(copy.get(), size, "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return false;
    // The escape is set before decoding: these tests use -1 to stop after the header and 1 to
    // cancel.
    image.SetEscape(escape);
    bool ok = image.Decode(f, CXIMAGE_FORMAT_PSD);
    std::fclose(f);
    return ok;
}
bool Decode(CxImage& image, const Bytes& b, int32_t escape = 0) { return Decode(image, b.data, b.size(), escape); }

// Counts y from the top row; TopRow converts it because GetPixelColor counts from the bottom.
uint32_t TopPixel(const CxImage& image, uint32_t x, uint32_t y) {
    return Rgb(image.GetPixelColor(x, TopRow(image, y)));
}

TEST(PsdReader, ColourModes) {
    struct Case {
        const char* name;
        Psd psd;
        uint32_t bpp;
        std::vector<uint32_t> pixels;  // top row first, as 0xRRGGBB
    };
    std::vector<Case> cases;
    {
        Psd p;  // RGB, 8 bits, plus an alpha plane that is ignored
        p.channels = 4;
        p.planes = {{1, 2, 3, 4, 5, 6}, {10, 20, 30, 40, 50, 60}, {100, 110, 120, 130, 140, 150}, {9, 9, 9, 9, 9, 9}};
        // Pixel 0 takes red 1, green 10 and blue 100 from the first three planes, 0x010A64; the
        // fourth plane of 9s has no effect.
        cases.push_back({"rgb 8", p, 24, {0x010A64, 0x02146E, 0x031E78, 0x042882, 0x05328C, 0x063C96}});
    }
    {
        Psd p;  // RGB, 16 bits: the high-order bytes count
        p.depth = 16;
        p.rows = 1;
        p.cols = 2;
        p.planes = {{0x12, 0x34, 0xFF, 0xFF}, {0x00, 0xFF, 0x80, 0x01}, {0xAB, 0xCD, 0x01, 0x00}};
        // Pixel 0 has red 0x1234, green 0x00FF and blue 0xABCD, of which only 0x12, 0x00 and 0xAB
        // remain.
        cases.push_back({"rgb 16", p, 24, {0x1200AB, 0xFF8001}});
    }
    {
        Psd p;  // CMYK: all 255 is white, K 0 is black, otherwise C K / 255
        p.mode = 4;
        p.channels = 4;
        p.rows = 1;
        p.planes = {{255, 255, 200}, {255, 0, 100}, {255, 255, 50}, {255, 0, 128}};
        // Pixel 2 has C 200, M 100, Y 50, K 128. 200 × 128 / 255 = 100.4 gives red 100; green 50
        // and blue 25 follow the same way, so 0x643219.
        cases.push_back({"cmyk 8", p, 24, {0xFFFFFF, 0x000000, 0x643219}});
    }
    {
        Psd p;
        p.mode = 4;
        p.channels = 5;
        p.depth = 16;
        p.rows = 1;
        p.cols = 1;
        p.planes = {{0xC8, 0x11}, {0x64, 0x22}, {0x32, 0x33}, {0x80, 0x44}, {0, 0}};
        // The same colour at 16 bits, taken from the high bytes; the fifth plane is ignored.
        cases.push_back({"cmyk 16", p, 24, {0x643219}});
    }
    {
        Psd p;  // greyscale 16 bits: 0x12 0x34 gives grey 0x12
        p.mode = 1;
        p.channels = 1;
        p.depth = 16;
        p.rows = 1;
        p.cols = 2;
        p.planes = {{0x12, 0x34, 0xFE, 0xFF}};
        cases.push_back({"grey 16", p, 24, {0x121212, 0xFEFEFE}});
    }
    {
        Psd p;
        p.mode = 1;
        p.channels = 2;
        p.rows = 1;
        p.planes = {{0, 128, 255}, {1, 1, 1}};
        // Grey at 8 bits stays at 8 bits per pixel, and the second plane is not used.
        cases.push_back({"grey 8", p, 8, {0, 0x808080, 0xFFFFFF}});
    }
    {
        Psd p;  // duotone reads as grey
        p.mode = 8;
        p.channels = 1;
        p.rows = 1;
        p.colourData = {1, 2, 3, 4};
        p.planes = {{7, 77, 177}};
        // The four bytes of colour data are skipped and the single plane is read as grey: 177 is
        // 0xB1.
        cases.push_back({"duotone", p, 8, {0x070707, 0x4D4D4D, 0xB1B1B1}});
    }
    {
        Psd p;  // Lab: L to grey
        p.mode = 9;
        p.rows = 1;
        p.planes = {{10, 20, 30}, {200, 200, 200}, {50, 50, 50}};
        // Only the L plane counts; the a and b planes of 200 and 50 leave the greys unchanged.
        cases.push_back({"lab", p, 24, {0x0A0A0A, 0x141414, 0x1E1E1E}});
    }
    {
        Psd p;  // multichannel with two planes: blue 0
        p.mode = 7;
        p.channels = 2;
        p.rows = 1;
        p.planes = {{10, 20, 30}, {40, 50, 60}};
        cases.push_back({"multichannel 2", p, 24, {0x0A2800, 0x143200, 0x1E3C00}});
    }
    {
        Psd p;  // indexed: palette entry i = (red i, green i, blue i)
        p.mode = 2;
        p.channels = 1;
        p.rows = 1;
        // The colour data holds 256 reds, then 256 greens, then 256 blues, not triples. Index 200
        // gives red 200, green 55 and blue 100, so 0xC83764.
        p.colourData.resize(768);
        for (int i = 0; i < 256; ++i) {
            p.colourData[size_t(i)] = uint8_t(i);
            p.colourData[size_t(256 + i)] = uint8_t(255 - i);
            p.colourData[size_t(512 + i)] = uint8_t(i / 2);
        }
        p.planes = {{0, 1, 200}};
        cases.push_back({"indexed", p, 8, {0x00FF00, 0x01FE00, 0xC83764}});
    }
    {
        Psd p;  // bitmap, width 9: two bytes per row, 1 is black
        p.mode = 0;
        p.channels = 1;
        p.depth = 1;
        p.rows = 2;
        p.cols = 9;
        p.planes = {{0x80, 0x80, 0x7F, 0x00}};
        // The top row 0x80 0x80 sets pixels 0 and 8, which read black, and pixels 1 to 7 read
        // white. The second row 0x7F 0x00 is the reverse.
        cases.push_back({"bitmap",
                         p,
                         1,
                         {0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0,
                          0, 0, 0, 0, 0xFFFFFF}});
    }
    for (Case& c : cases) {
        // Each case is decoded raw and again PackBits-compressed, and both must read the same.
        for (uint32_t compression : {0u, 1u}) {
            c.psd.compression = compression;
            CxImage image;
            ASSERT_TRUE(Decode(image, Build(c.psd))) << c.name << " " << compression << ": " << image.GetLastError();
            EXPECT_EQ(image.GetType(), uint32_t(CXIMAGE_FORMAT_PSD));
            EXPECT_EQ(image.GetNumFrames(), 1);
            ASSERT_EQ(image.GetWidth(), c.psd.cols) << c.name;
            ASSERT_EQ(image.GetHeight(), c.psd.rows) << c.name;
            EXPECT_EQ(image.GetBpp(), c.bpp) << c.name;
            for (uint32_t i = 0; i < c.pixels.size(); ++i)
                EXPECT_EQ(TopPixel(image, i % c.psd.cols, i / c.psd.cols), c.pixels[i])
                    << c.name << " " << compression << " pixel " << i;
        }
    }
}

TEST(PsdReader, HeaderRefusals) {
    // The base is a 1 × 1 8-bit grey image that decodes; each case changes one thing.
    Psd ok;
    ok.mode = 1;
    ok.channels = 1;
    ok.rows = 1;
    ok.cols = 1;
    ok.planes = {{0}};
    // Faults in the header fields give one text, a channel count too small for the mode gives a
    // second, and missing or unreadable data gives a third.
    struct Case {
        const char* name;
        void (*change)(Psd&);
        const char* error;
    };
    // clang-format off
    const Case cases[] = {
        {"version 2", [](Psd& p) { p.version = 2; }, "不是PSD"},
        {"0 channels", [](Psd& p) { p.channels = 0; }, "不是PSD"},
        {"25 channels", [](Psd& p) { p.channels = 25; }, "不是PSD"},
        {"width 30001", [](Psd& p) { p.cols = 30001; }, "不是PSD"},
        {"height 30001", [](Psd& p) { p.rows = 30001; }, "不是PSD"},
        {"height 0", [](Psd& p) { p.rows = 0; }, "不是PSD"},
        {"mode 5", [](Psd& p) { p.mode = 5; }, "不是PSD"},
        {"mode 10", [](Psd& p) { p.mode = 10; }, "不是PSD"},
        {"grey at 32 bits", [](Psd& p) { p.depth = 32; }, "不是PSD"},
        {"bitmap at 8 bits", [](Psd& p) { p.mode = 0; }, "不是PSD"},
        {"indexed at 16 bits", [](Psd& p) { p.mode = 2; p.depth = 16; }, "不是PSD"},
        {"RGB with two channels", [](Psd& p) { p.mode = 3; p.channels = 2; }, "错误读取PSD信息"},
        {"Lab with two channels", [](Psd& p) { p.mode = 9; p.channels = 2; }, "错误读取PSD信息"},
        {"CMYK with three channels", [](Psd& p) { p.mode = 4; p.channels = 3; }, "错误读取PSD信息"},
        {"indexed with 767 bytes", [](Psd& p) { p.mode = 2; p.colourData.assign(767, 0); }, "错误读取PSD数据"},
        {"raw data missing", [](Psd& p) { p.planes = {{}}; }, "错误读取PSD数据"},
        {"claims 30000 x 30000", [](Psd& p) { p.rows = p.cols = 30000; }, "错误读取PSD数据"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Psd p = ok;
        c.change(p);
        CxImage image;
        EXPECT_FALSE(Decode(image, Build(p))) << c.name;
        EXPECT_STREQ(image.GetLastError(), c.error) << c.name;
        EXPECT_FALSE(image.IsValid()) << c.name;
    }
    CxImage image;
    Bytes shortHeader = Build(ok);
    // 25 bytes end one byte short of the 26-byte header.
    EXPECT_FALSE(Decode(image, shortHeader.data, 25));
    EXPECT_STREQ(image.GetLastError(), "不是PSD");
    // A null file is refused.
    EXPECT_FALSE(CxImagePSD().Decode(static_cast<FILE*>(nullptr)));
}

TEST(PsdReader, SizeLimitsAreAccepted) {
    // 30000 is the largest size accepted in either direction; one beyond it is refused in
    // HeaderRefusals.
    for (auto [rows, cols] : {std::pair{1u, 30000u}, {30000u, 1u}}) {
        Psd p;
        p.mode = 0;
        p.channels = 1;
        p.depth = 1;
        p.rows = rows;
        p.cols = cols;
        // Every bit is set, so every pixel is black, including the bottom-right one checked below;
        // 30000 one-bit columns take 3750 bytes a row.
        p.planes = {std::vector<uint8_t>(rows * p.RowBytes(), 0xFF)};
        for (uint32_t compression : {0u, 1u}) {
            p.compression = compression;
            CxImage image;
            ASSERT_TRUE(Decode(image, Build(p))) << rows << "x" << cols << ": " << image.GetLastError();
            EXPECT_EQ(image.GetWidth(), cols);
            EXPECT_EQ(image.GetHeight(), rows);
            EXPECT_EQ(TopPixel(image, cols - 1, rows - 1), 0u);
        }
    }
}

// Only raw and PackBits data are read: ZIP (2, 3) and unknown methods are refused, not
// unpacked as PackBits.
TEST(PsdReader, OtherCompressionsAreRefused) {
    Psd p;
    p.compression = 1;
    p.planes = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 13, 13, 13, 13, 13}};
    const Bytes packed = Build(p);
    // The compression follows the three sections (no colour data, 6 bytes, none).
    const size_t where = 26 + 4 + 4 + 6 + 4;
    for (uint32_t compression : {2u, 3u, 4u, 0x7FFFu, 0xFFFFu}) {
        Bytes b = packed;
        // The low byte of the big-endian compression field holds 1 before it is changed.
        ASSERT_EQ(b.data[where + 1], 1);
        b.data[where] = uint8_t(compression >> 8);
        b.data[where + 1] = uint8_t(compression);
        CxImage image;
        EXPECT_FALSE(Decode(image, b)) << compression;
        EXPECT_STREQ(image.GetLastError(), "错误读取PSD数据") << compression;
        EXPECT_FALSE(image.IsValid()) << compression;
        // The size alone is still given.
        CxImage sized;
        // With escape -1 only the header is read, so the size is given even though the data could
        // not be.
        EXPECT_TRUE(Decode(sized, b, -1)) << compression;
        EXPECT_STREQ(sized.GetLastError(), "output dimensions returned");
        EXPECT_EQ(sized.GetWidth(), 3u);
    }
}

TEST(PsdReader, EscapeValues) {
    Psd p;
    p.planes = {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}};
    CxImage sized;
    EXPECT_TRUE(Decode(sized, Build(p), -1));
    EXPECT_STREQ(sized.GetLastError(), "output dimensions returned");
    EXPECT_EQ(sized.GetWidth(), 3u);
    EXPECT_EQ(sized.GetHeight(), 2u);
    // Only the size was set and the image has no pixels, so a pixel reads as 0 and a rotation
    // fails.
    EXPECT_FALSE(sized.IsValid()) << "no pixels were read";
    EXPECT_EQ(Rgb(sized.GetPixelColor(1, 1)), 0u);
    EXPECT_FALSE(sized.Rotate(90.0f));

    CxImage cancelled;
    // Escape 1 stops the decode with its own text.
    EXPECT_FALSE(Decode(cancelled, Build(p), 1));
    EXPECT_STREQ(cancelled.GetLastError(), "Cancelled");

    // With escape -1 every stop reports success, keeping its text.
    Psd bad = p;
    bad.version = 2;
    CxImage refused;
    EXPECT_TRUE(Decode(refused, Build(bad), -1));
    EXPECT_STREQ(refused.GetLastError(), "不是PSD");
}

TEST(PsdReader, EncodeRefusesAndKeepsTheError) {
    vctest::ScratchDir dir;
    CxImagePSD psd;
    // Encoding is refused, and the failure must not overwrite an earlier error text.
    psd.SetLastError("earlier");
    FILE* f = std::fopen((dir / "out.psd").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(psd.Encode(f));
    std::fclose(f);
    EXPECT_STREQ(psd.GetLastError(), "earlier");
}

TEST(PsdReader, PackBitsEdgeRuns) {
    // Counts that promise more than the file holds, runs that leave the row, the -128 no-op.
    Psd p;
    p.mode = 1;
    p.channels = 1;
    p.rows = 2;
    p.cols = 4;
    p.compression = 1;
    Bytes b;
    // A hand-built 8-bit grey file: 26-byte header, empty colour, resource and layer sections, and
    // compression 1.
    b.str("8BPS").be16(1).fill(6).be16(1).be32(2).be32(4).be16(8).be16(1).be32(0).be32(0).be32(0).be16(1);
    // Byte counts of 5 for the top row and 4 for the second.
    b.be16(5).be16(4);
    b.raw({0x80, 0xFD, 0x11, 0x05, 0x22});  // no-op, run of 4 (clipped), literal of 6 cut short
    b.raw({0x01, 0x33, 0x44, 0xFF});        // literal 2, run header without its byte
    CxImage image;
    ASSERT_TRUE(Decode(image, b)) << image.GetLastError();
    // 0xFD is a run of 1 − (−3) = 4, which fills the top row, so the cut literal adds nothing. On
    // the second row the run header 0xFF finds no byte, so pixels 2 and 3 stay 0.
    const uint32_t top[] = {0x111111, 0x111111, 0x111111, 0x111111};
    const uint32_t second[] = {0x333333, 0x444444, 0, 0};
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(TopPixel(image, x, 0), top[x]) << x;
        EXPECT_EQ(TopPixel(image, x, 1), second[x]) << x;
    }
    // Counts beyond the data: refused.
    b.data.pop_back();
    b.data.pop_back();
    CxImage cut;
    EXPECT_FALSE(Decode(cut, b));
    EXPECT_STREQ(cut.GetLastError(), "错误读取PSD数据");
}

TEST(PsdReader, EveryPrefixFailsCleanly) {
    // Raw RGB, PackBits RGB, indexed with its 768-byte palette, and 16-bit CMYK with PackBits.
    std::vector<Psd> files;
    Psd rgb;
    rgb.planes = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 13, 13, 13, 13, 13}};
    files.push_back(rgb);
    rgb.compression = 1;
    files.push_back(rgb);
    Psd indexed;
    indexed.mode = 2;
    indexed.channels = 1;
    indexed.colourData.assign(768, 9);
    indexed.planes = {{1, 2, 3, 4, 5, 6}};
    files.push_back(indexed);
    Psd wide;
    wide.mode = 4;
    wide.channels = 4;
    wide.depth = 16;
    wide.compression = 1;
    // Four channels of 3 × 2 sixteen-bit samples: 6 bytes a row, 12 a plane.
    wide.planes.assign(4, std::vector<uint8_t>(12, 0x40));
    files.push_back(wide);
    for (size_t i = 0; i < files.size(); ++i) {
        const Bytes b = Build(files[i]);
        CxImage whole;
        ASSERT_TRUE(Decode(whole, b)) << i << ": " << whole.GetLastError();
        // Each prefix from zero bytes up must fail and leave no image.
        for (size_t n = 0; n < b.size(); ++n) {
            CxImage image;
            EXPECT_FALSE(Decode(image, b.data, n)) << "file " << i << " prefix " << n;
            EXPECT_FALSE(image.IsValid());
        }
    }
}

TEST(PsdReader, CorruptedHeadersFailCleanly) {
    Psd rgb;
    rgb.compression = 1;
    rgb.planes = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 13, 13, 13, 13, 13}};
    const Bytes good = Build(rgb);
    // Every single byte of the header and section lengths set to 0xFF in turn.
    for (size_t at = 0; at < 50 && at < good.size(); ++at) {
        Bytes b = good;
        b.data[at] = 0xFF;
        CxImage image;
        // May succeed (zero-padded rows) or fail; stays within the data either way, and a
        // failure leaves no image.
        const bool decoded = Decode(image, b);
        // Whatever the outcome, a valid image exists exactly when the decode reports success.
        EXPECT_EQ(image.IsValid(), decoded) << at;
    }
}

}  // namespace
