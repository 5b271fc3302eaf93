// The page image writer: configuration, setters, and every kit type written from a page BMP
// image and read back by the format's standard decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "bridge/extbridge.h"
#include "files.h"
#include "images.h"
#include "shell.h"
#include "writer/pagewriter.h"

namespace {

// A page held as an encoded BMP block, together with the width and height that are passed to the
// writer beside it.
struct Page {
    std::vector<uint8_t> bmp;
    int32_t width, height;
    // Pattern pages carry the BandsPage ramps, which exercise colour reduction. Flat pages carry
    // the FlatPage colours, which the FileDecodesToThePage suite expects to come back exactly from
    // every palette reduction.
    static Page Pattern(int32_t w, int32_t h) {
        return Page{vctest::PageBmp(vctest::BandsPage(uint32_t(w), uint32_t(h))), w, h};
    }
    static Page Flat(int32_t w, int32_t h) {
        return Page{vctest::PageBmp(vctest::FlatPage(uint32_t(w), uint32_t(h))), w, h};
    }
    // Passes the size that vctest::BmpFileSize reports for the block. Whole, below, passes the
    // full vector length instead.
    PageImage Image() { return PageImage{bmp.data(), vctest::BmpFileSize(bmp), width, height}; }
};

using Settings = PageOutputSettings;

// One page as the conversion context writes it.
bool WritePage(Page& page, const Settings& s, const std::string& path) {
    // A fresh writer for each call, so no configuration or spill state carries over from one page
    // to the next.
    CPageImageWriter writer;
    return writer.WritePage(page.Image(), s, path.c_str());
}

// A whole small page BMP image, its spare block included.
PageImage Whole(std::vector<uint8_t>& bmp, int32_t width, int32_t height) {
    // Uses bmp.size() as the block length. The vector must outlive the returned PageImage, because
    // only its data pointer is stored.
    return PageImage{bmp.data(), bmp.size(), width, height};
}

// Builds settings for one type with a requested depth and greyscale flag. A non-zero gray value
// asks for greyscale; the depth test passes 7 to show that any non-zero value counts.
Settings Typed(int type, int bpp = 24, int gray = 0) {
    Settings s{type};
    s.bitsPerPixel = bpp;
    s.grayscale = gray;
    return s;
}

using vctest::Le16;
using vctest::Le32;

// ---------------------------------------------------------------------------------------
// Configuration: the output depth of every type for each depth asked, with and without
// greyscale.

struct DepthRow {
    // Image type number, as listed in the table below. The trailing comments give the format each
    // number selects.
    int type;
    // paletteDepth for bpp 24, 8, 4, 1; without greyscale and with it.
    int plain[4];
    int gray[4];
};

// For each type and each requested depth (24, 8, 4, 1), with and without greyscale, checks the
// palette depth that Prepare chooses. A palette depth of 0 means true colour. For example, TGA
// keeps 8 but turns 4 and 1 into 0, and SKA turns 1 into 4.
TEST(PageWriterConfigure, OutputDepthPerTypeAndRequest) {
    // The column order of plain[] and gray[] in each row follows this array.
    const int bpps[4] = {24, 8, 4, 1};
    const DepthRow rows[] = {
        {1, {0, 8, 4, 1}, {0, 8, 4, 1}},   // BMP
        {2, {8, 8, 4, 1}, {8, 8, 4, 1}},   // GIF
        {3, {0, 0, 0, 0}, {8, 8, 8, 8}},   // JPG
        {4, {0, 8, 4, 1}, {0, 8, 4, 1}},   // PNG
        {5, {0, 8, 4, 1}, {0, 8, 4, 1}},   // ICO
        {6, {0, 8, 4, 1}, {0, 8, 4, 1}},   // TIF
        {7, {0, 8, 0, 0}, {0, 8, 0, 0}},   // TGA
        {8, {0, 8, 4, 1}, {0, 8, 4, 1}},   // PCX
        {9, {1, 1, 1, 1}, {1, 1, 1, 1}},   // WBMP
        {10, {0, 8, 4, 1}, {0, 8, 4, 1}},  // WMF
        {11, {0, 0, 0, 0}, {8, 8, 8, 8}},  // JP2
        {12, {0, 0, 0, 0}, {8, 8, 8, 8}},  // JPC
        {13, {8, 8, 8, 8}, {8, 8, 8, 8}},  // PGX
        {14, {0, 0, 0, 0}, {8, 8, 8, 8}},  // PNM
        {15, {0, 0, 0, 0}, {8, 8, 8, 8}},  // RAS
        {16, {1, 1, 1, 1}, {1, 1, 1, 1}},  // JBG
        {17, {0, 8, 4, 1}, {0, 8, 4, 1}},  // MNG
        {18, {8, 8, 4, 4}, {8, 8, 4, 4}},  // SKA
        {20, {0, 8, 4, 1}, {0, 8, 4, 1}},  // EMF
        {52, {0, 8, 4, 1}, {0, 8, 4, 1}},  // AVS
    };
    // One 4x4 block is shared by every iteration, because Prepare only reads it.
    std::vector<uint8_t> bmp = vctest::PageBmp(vctest::BandsPage(4, 4));
    for (const DepthRow& row : rows) {
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE("type " + std::to_string(row.type) + " bpp " + std::to_string(bpps[i]) + " gray " +
                             std::to_string(g));
                CPageImageWriter w;
                // The output path "x" is never written, since Write is not called here.
                w.Prepare(Whole(bmp, 4, 4), Typed(row.type, bpps[i], g ? 7 : 0), "x");
                EXPECT_EQ(w.GetPaletteDepth(), g ? row.gray[i] : row.plain[i]);
                // GetGrayscale reports 0 or 1 even though 7 was asked for. Type 13 reports 1 even
                // when greyscale was not asked for.
                EXPECT_EQ(w.GetGrayscale(), (g || row.type == 13) ? 1 : 0);  // PGX is always grey
            }
    }
    // Depths other than 1, 4 and 8 are true colour (GIF: 8).
    for (int bpp : {0, 2, 16, 32, -1}) {
        // Any other depth, including 0 and negative values, gives true colour for BMP. GIF always
        // gets 8 because it cannot hold true colour.
        CPageImageWriter w;
        w.Prepare(Whole(bmp, 4, 4), Typed(1, bpp), "x");
        EXPECT_EQ(w.GetPaletteDepth(), 0) << bpp;
        w.Prepare(Whole(bmp, 4, 4), Typed(2, bpp), "x");
        EXPECT_EQ(w.GetPaletteDepth(), 8) << bpp;
    }
}

// Type numbers outside the table, whether zero, negative or too large, fall back to BMP, type 1.
TEST(PageWriterConfigure, TypeOutsideTheTableIsBmp) {
    std::vector<uint8_t> bmp = vctest::PageBmp(vctest::BandsPage(4, 4));
    // 53 is one past the largest listed type, AVS 52.
    for (int type : {0, -3, 53, 1000}) {
        CPageImageWriter w;
        w.Prepare(Whole(bmp, 4, 4), Typed(type), "x");
        EXPECT_EQ(w.GetImageType(), 1) << type;
    }
}

// The BMP file carries its resolution in the pixels-per-metre fields at offsets 38 (x) and 42 (y).
TEST(PageWriterConfigure, ResolutionReachesTheFile) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    std::vector<uint8_t> bmp = vctest::PageBmp(vctest::BandsPage(8, 8));
    CPageImageWriter w;
    // Configure returns 1 when it accepts the page. Write then needs no further setup.
    EXPECT_EQ(w.Configure(8, 8, 24, 0, 0, 0, 1, "x", bmp.data(), bmp.size(), 0, 0), 1);
    ASSERT_TRUE(w.Write((dir + "default.bmp").c_str()));
    std::vector<uint8_t> file = vctest::ReadFile(dir + "default.bmp");
    // 120 dpi times 39.37 inches per metre gives about 4724 pixels per metre.
    EXPECT_EQ(Le32(file, 38), 4724u);  // the default 120 DPI
    EXPECT_EQ(Le32(file, 42), 4724u);
    // Reconfigure before using the setters. The test expects the setters to change only the
    // resolution, with the page left as it is.
    w.Configure(8, 8, 24, 0, 0, 0, 1, "x", bmp.data(), bmp.size(), 0, 0);
    // 50 dpi is below the floor, and GetXDpi shows it raised to 72. 300 dpi is kept.
    w.SetXDpi(50);
    w.SetYDpi(300);
    EXPECT_EQ(w.GetXDpi(), 72);
    EXPECT_EQ(w.GetYDpi(), 300);
    ASSERT_TRUE(w.Write((dir + "set.bmp").c_str()));
    file = vctest::ReadFile(dir + "set.bmp");
    // 72 dpi gives 2835 pixels per metre, and 300 dpi gives 11811.
    EXPECT_EQ(Le32(file, 38), 2835u);
    EXPECT_EQ(Le32(file, 42), 11811u);
}

// The setters normalise their arguments. The expected pairs show each rule.
TEST(PageWriterSetters, QualityRotationAndSize) {
    CPageImageWriter w;
    // Quality is clamped to the range 1 to 100: 0 and -5 become 1, and 150 becomes 100.
    const std::pair<int, int> qualities[] = {{0, 1}, {-5, 1}, {1, 1}, {50, 50}, {100, 100}, {150, 100}};
    for (auto [in, out] : qualities) {
        w.SetQuality(in);
        EXPECT_EQ(w.GetQuality(), out) << in;
    }
    // Non-negative angles are taken modulo 360, so 450 becomes 90. A negative angle becomes 360
    // minus its magnitude modulo 360: -450 gives 360-90 = 270, and -360 gives 360, not 0. Angles
    // that are not quarter turns, such as 45, are kept.
    const std::pair<int, int> rotations[] = {{0, 0},     {90, 90},    {359, 359},  {360, 0},  {450, 90},   {720, 0},
                                             {-90, 270}, {-450, 270}, {-360, 360}, {-1, 359}, {-720, 360}, {45, 45}};
    for (auto [in, out] : rotations) {
        w.SetRotation(in);
        EXPECT_EQ(w.GetRotation(), out) << in;
    }
    // SetSize ignores each dimension that is not positive, on its own. (0, -4) changes nothing,
    // and (-1, 300) changes only the height.
    w.SetSize(800, 600);
    w.SetSize(0, -4);
    EXPECT_EQ(w.GetCustomWidth(), 800);
    EXPECT_EQ(w.GetCustomHeight(), 600);
    w.SetSize(-1, 300);
    EXPECT_EQ(w.GetCustomWidth(), 800);
    EXPECT_EQ(w.GetCustomHeight(), 300);
    // A palette has 2 to the power of the depth entries for 1, 4 and 8 bits. True colour has none.
    EXPECT_EQ(CPageImageWriter::PaletteEntries(1), 2);
    EXPECT_EQ(CPageImageWriter::PaletteEntries(4), 16);
    EXPECT_EQ(CPageImageWriter::PaletteEntries(8), 256);
    EXPECT_EQ(CPageImageWriter::PaletteEntries(24), 0);
}

// ---------------------------------------------------------------------------------------
// Every kit type, written from a page and decoded by its standard decoder.

struct TypeCase {
    // Image type number passed in the settings.
    int type;
    const char* ext;
    // Shell command that prints PNM. WithPath substitutes the quoted file path for each {}. SKA
    // leaves it empty because ReadSka is used instead.
    const char* decoder;  // PNM on standard output; {} is the quoted path
    // How the decoded file is compared: exactly, against the black-and-white form, or against the
    // grey form with a tolerance of one.
    enum Check { Exact, BlackWhite, Gray } check;
    int bpp = 24;
};

// Lets gtest name each parameter in failure messages by its extension and depth, for example
// "bmp8".
std::ostream& operator<<(std::ostream& os, const TypeCase& c) { return os << c.ext << c.bpp; }

// SKA has no standard decoder: read its layout.
vctest::Rgb ReadSka(const std::string& path) {
    // The header checks give the SKA layout: a 16-bit little-endian width and height, a marker
    // byte 3, a fixed 32-bit value, a 256-entry RGB palette from offset 9 to 777, then one index
    // byte per pixel.
    std::vector<uint8_t> b = vctest::ReadFile(path);
    vctest::Rgb img;
    // A file shorter than the header and palette, or one that fails the checks below, gives back
    // the default image.
    if (b.size() < 777) return img;
    uint32_t w = Le16(b, 0), h = Le16(b, 2);
    // The size must match the header exactly, so a truncated or padded pixel area is rejected
    // rather than read past.
    if (b.size() != 777 + size_t(w) * h || b[4] != 3 || Le32(b, 5) != 0x01000000) return img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 3);
    // Each index byte selects a 3-byte palette entry at 9 + 3 × index. A byte cannot exceed 255,
    // so the entry stays inside the palette.
    for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&img.pixels[i * 3], &b[9 + 3 * b[777 + i]], 3);
    return img;
}

// Parameterised over TypeCase. Each instance writes one type at one depth and decodes the result.
class PageWriterTypes : public testing::TestWithParam<TypeCase> {};

// Writes a flat page, decodes it with the type's decoder, and compares it with the source
// according to the case's check.
TEST_P(PageWriterTypes, FileDecodesToThePage) {
    const TypeCase& c = GetParam();
    // Flat colours survive every palette reduction exactly; the odd width shows row padding.
    Page page = Page::Flat(203, 97);
    // The width of 203 is odd, so a 24-bit BMP row of 609 bytes needs padding to 612, and the
    // decode shows whether that padding is handled.
    const vctest::ScratchDir scratch;
    const std::string path = scratch.path() + "page." + c.ext;
    Settings s{c.type};
    s.bitsPerPixel = c.bpp;
    s.quality = 100;  // JPEG 2000 lossless
    ASSERT_TRUE(WritePage(page, s, path));
    // SKA (18) is parsed in-process. Every other type runs its shell decoder on the quoted path.
    vctest::Rgb decoded = c.type == 18 ? ReadSka(path) : vctest::Decode(vctest::WithPath(c.decoder, path));
    ASSERT_TRUE(decoded.Valid()) << vctest::WithPath(c.decoder, path);
    const vctest::Rgb source = vctest::FlatPage(203, 97);
    switch (c.check) {
        case TypeCase::Exact: EXPECT_EQ(vctest::Compare(decoded, source).max, 0); break;
        case TypeCase::BlackWhite: EXPECT_EQ(vctest::Compare(decoded, vctest::BlackWhite(source)).max, 0); break;
        // Grey output may differ from vctest::Grey by one level per channel. The other checks
        // require an exact match.
        case TypeCase::Gray: EXPECT_LE(vctest::Compare(decoded, vctest::Grey(source)).max, 1); break;
    }
}

// The JPEG 2000 decoder writes to a file rather than to standard output, so the command decodes to
// path.pnm and prints it with cat. All three {} receive the same quoted path.
constexpr const char* kJ2k = "opj_decompress -quiet -i {} -o {}.pnm >/dev/null && cat {}.pnm";

// Types 3, 6, 10, 17, 20 and 52 are absent here. JPEG is lossy and is tested for closeness below;
// the others go through different writers, which the dispatch test covers.
INSTANTIATE_TEST_SUITE_P(
    KitTypes, PageWriterTypes,
    testing::Values(
        TypeCase{1, "bmp", "bmptopnm {}", TypeCase::Exact}, TypeCase{1, "bmp", "bmptopnm {}", TypeCase::Exact, 8},
        TypeCase{2, "gif", "giftopnm {}", TypeCase::Exact}, TypeCase{4, "png", "pngtopnm {}", TypeCase::Exact},
        TypeCase{4, "png", "pngtopnm {}", TypeCase::Exact, 8},
        TypeCase{5, "ico", "convert-im6.q16 ico:{} -depth 8 ppm:-", TypeCase::Exact},
        TypeCase{7, "tga", "tgatoppm {}", TypeCase::Exact}, TypeCase{7, "tga", "tgatoppm {}", TypeCase::Exact, 8},
        TypeCase{8, "pcx", "pcxtoppm {}", TypeCase::Exact}, TypeCase{8, "pcx", "pcxtoppm {}", TypeCase::Exact, 8},
        TypeCase{9, "wbmp", "wbmptopbm {}", TypeCase::BlackWhite}, TypeCase{11, "jp2", kJ2k, TypeCase::Exact},
        TypeCase{12, "jpc", kJ2k, TypeCase::Exact},
        TypeCase{13, "pgx", "convert-im6.q16 pgx:{} -depth 8 ppm:-", TypeCase::Gray},
        TypeCase{14, "pnm", "cat {}", TypeCase::Exact}, TypeCase{15, "ras", "rasttopnm {}", TypeCase::Exact},
        TypeCase{16, "jbg", "jbgtopbm {}", TypeCase::BlackWhite}, TypeCase{18, "ska", "", TypeCase::Exact}));

// A page with ramps: the true-colour types keep every pixel, JPEG stays close.
TEST(PageWriterPixels, TrueColourTypesKeepTheRampsExactly) {
    // The ramps need true colour. Settings{type} leaves the depth at its default, and these types
    // are expected to write every pixel exactly.
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    Page page = Page::Pattern(257, 130);
    const vctest::Rgb source = vctest::BandsPage(257, 130);
    // Pairs of type and decoder. The output files have no extension, so the decoders are chosen by
    // type here, not by file name.
    const std::pair<int, const char*> exact[] = {{1, "bmptopnm {}"},
                                                 {4, "pngtopnm {}"},
                                                 {7, "tgatoppm {}"},
                                                 {8, "pcxtoppm {}"},
                                                 {14, "cat {}"},
                                                 {15, "rasttopnm {}"},
                                                 {5, "convert-im6.q16 ico:{} -depth 8 ppm:-"}};
    for (auto [type, decoder] : exact) {
        const std::string path = dir + "t" + std::to_string(type);
        ASSERT_TRUE(WritePage(page, Settings{type}, path)) << type;
        EXPECT_EQ(vctest::Compare(vctest::Decode(vctest::WithPath(decoder, path)), source).max, 0) << type;
    }
    // JPEG is lossy. Only the mean difference is bounded, at 6 levels, not the maximum.
    const std::string jpg = dir + "p.jpg";
    ASSERT_TRUE(WritePage(page, Settings{3}, jpg));
    EXPECT_LE(vctest::Compare(vctest::Decode("djpeg -pnm " + vctest::Quote(jpg)), source).mean, 6.0);
}

// ---------------------------------------------------------------------------------------
// What each type's file holds for each depth asked: the depth rules seen in the files.

// The file's depth as its header says: bits per pixel, and whether it is grey.
struct FileDepth {
    // -1 means the header was not read: the file was shorter than 32 bytes, the type has no case
    // in Probe, or no JPEG frame marker was found.
    int bits = -1;
    bool gray = false;
    // Equality covers both fields, so the depth test catches a wrong bit count or a wrong grey
    // flag.
    bool operator==(const FileDepth& o) const { return bits == o.bits && gray == o.gray; }
};
std::ostream& operator<<(std::ostream& os, const FileDepth& d) { return os << d.bits << (d.gray ? " grey" : ""); }

// True when each of count palette entries, spaced step bytes apart from at, has three equal bytes.
// The check is the same for BGR and RGB order. The caller must make sure the whole range lies
// inside b.
bool GrayEntries(const std::vector<uint8_t>& b, size_t at, size_t count, size_t step) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = &b[at + i * step];
        if (e[0] != e[1] || e[1] != e[2]) return false;
    }
    return true;
}

// Reads the depth and greyness from the header of each type the depth test uses: 1, 2, 3, 7 and
// 18.
FileDepth Probe(int type, const std::string& path) {
    std::vector<uint8_t> b = vctest::ReadFile(path);
    FileDepth d;
    // Each fixed offset read below for BMP, GIF and TGA lies within the first 32 bytes. The
    // palette scans rely on the file being long enough.
    if (b.size() < 32) return d;
    switch (type) {
        case 1:  // BMP
            // biBitCount of the BMP info header. A palette of 2 to the power of bits entries of 4
            // bytes each follows the 54-byte headers.
            d.bits = int(Le16(b, 28));
            // Only depths up to 8 have a palette. For 24 bits the shift is never evaluated.
            d.gray = d.bits <= 8 && GrayEntries(b, 54, size_t(1) << d.bits, 4);
            break;
        case 2:  // GIF: global table
            // The low three bits of the logical screen descriptor's packed byte hold the global
            // colour table size minus one. For example, 7 gives 8 bits and 256 entries starting at
            // offset 13.
            d.bits = (b[10] & 7) + 1;
            d.gray = GrayEntries(b, 13, size_t(1) << d.bits, 3);
            break;
        case 3: {  // JPEG: components of the frame
            // Scans for a baseline (C0) or progressive (C2) frame marker. Byte i+9 is the frame's
            // component count, and the bound i + 9 < size keeps that read inside the file.
            for (size_t i = 2; i + 9 < b.size(); ++i)
                if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
                    // One component gives 8 bits and grey. Three components give 24 bits.
                    d.bits = b[i + 9] * 8;
                    d.gray = b[i + 9] == 1;
                    break;
                }
            break;
        }
        case 7:  // TGA
            // Byte 16 is the pixel depth. Image type 3 in byte 2 is uncompressed greyscale.
            d.bits = b[16];
            d.gray = b[2] == 3;
            break;
        case 18: {  // SKA: indices in use and the palette
            // The depth is inferred from the data, because SKA always stores 8-bit indices.
            uint32_t w = Le16(b, 0), h = Le16(b, 2);
            uint8_t top = 0;
            // Stops at the end of the file even if the header's size claims more pixels.
            for (size_t i = 777; i < 777 + size_t(w) * h && i < b.size(); ++i) top = std::max(top, b[i]);
            // Counts as 4 bits when every index used is below 16 and entries 16 to 255, from byte
            // 9 + 16 × 3, are all grey.
            d.bits = top < 16 && GrayEntries(b, 9 + 48, 240, 3) ? 4 : 8;
            // Grey only when all 256 palette entries are grey.
            d.gray = GrayEntries(b, 9, 256, 3);
            break;
        }
        default: break;
    }
    return d;
}

// Writes each row's type, depth and greyscale request, then reads the depth back from the file
// header. The trailing comments name the rule each row shows.
TEST(PageWriterDepths, FilesHoldTheDepthTheRulesGive) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    // Each row shows one depth rule. For example, TGA asked for 4 bits writes 24, and SKA asked
    // for 1 bit writes 16 colours as 8-bit indices.
    struct Row {
        int type, bpp, gray;
        FileDepth expected;
    } rows[] = {
        {2, 24, 0, {8, false}},                            // GIF: an octree palette of up to 256 colours
        {2, 24, 1, {8, true}},   {2, 1, 0, {1, true}},     // black and white
        {3, 1, 0, {24, false}},                            // JPG ignores palette depths
        {3, 4, 0, {24, false}},  {3, 24, 1, {8, true}},    // one grey component
        {3, 4, 1, {8, true}},    {7, 4, 0, {24, false}},   // TGA: 4 bits give true colour
        {7, 1, 1, {24, false}},  {7, 8, 1, {8, true}},     // 8 bits and grey: identity grey
        {7, 8, 0, {8, false}},   {7, 24, 1, {24, false}},  // grey needs a palette depth
        {1, 24, 1, {24, false}}, {1, 4, 1, {4, true}},     // grey first, then 16 levels
        {1, 8, 0, {8, false}},   {18, 1, 0, {4, false}},   // SKA: 16 colours as 8-bit indices
        {18, 24, 0, {8, false}}, {18, 24, 1, {8, true}},
    };
    Page page = Page::Pattern(120, 90);
    for (const Row& r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type) + " bpp " + std::to_string(r.bpp) + " gray " +
                     std::to_string(r.gray));
        // The path is built from the type, depth and grey flag, which gives every row its own
        // file.
        const std::string path =
            dir + std::to_string(r.type) + "_" + std::to_string(r.bpp) + "_" + std::to_string(r.gray);
        Settings s{r.type};
        s.bitsPerPixel = r.bpp;
        s.grayscale = r.gray;
        ASSERT_TRUE(WritePage(page, s, path));
        EXPECT_EQ(Probe(r.type, path), r.expected);
    }
}

// WBMP (9), JBG (16) and PGX (13) ignore the requested depth. The first two always write black and
// white, and PGX always writes grey.
TEST(PageWriterDepths, WbmpJbgAndPgxWhateverTheDepth) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    Page page = Page::Pattern(64, 40);
    const vctest::Rgb gray = vctest::Grey(vctest::BandsPage(64, 40));
    // One Settings object is reused for the three types. Only imageType changes, so all three see
    // the same depth.
    for (int bpp : {24, 8, 4, 1}) {
        const std::string wbmp = dir + "w" + std::to_string(bpp), jbg = dir + "j" + std::to_string(bpp),
                          pgx = dir + "g" + std::to_string(bpp);
        Settings s{9};
        s.bitsPerPixel = bpp;
        ASSERT_TRUE(WritePage(page, s, wbmp));
        // Changing imageType alone switches the writer, with the depth and the rest of the
        // settings unchanged.
        s.imageType = 16;
        ASSERT_TRUE(WritePage(page, s, jbg));
        s.imageType = 13;
        ASSERT_TRUE(WritePage(page, s, pgx));
        vctest::Rgb a = vctest::Decode("wbmptopbm " + vctest::Quote(wbmp));
        vctest::Rgb b = vctest::Decode("jbgtopbm " + vctest::Quote(jbg));
        EXPECT_EQ(vctest::Compare(a, vctest::BlackWhite(vctest::BandsPage(64, 40))).max, 0) << bpp;
        // WBMP and JBG must threshold the page identically, not just each match the reference.
        EXPECT_EQ(vctest::Compare(a, b).max, 0) << bpp;
        EXPECT_LE(
            vctest::Compare(vctest::Decode("convert-im6.q16 pgx:" + vctest::Quote(pgx) + " -depth 8 ppm:-"), gray).max,
            1)
            << bpp;
    }
}

// The compression index picks the GIF code stream. Each stream must still decode to the flat page
// exactly, and the file sizes tell the streams apart.
TEST(PageWriterDepths, GifCompressionIndexChoosesTheCodeStream) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    Page page = Page::Flat(300, 200);
    const vctest::Rgb source = vctest::FlatPage(300, 200);
    std::map<int, uint64_t> sizes;
    // 19999 stands for any index other than 0 and 6, which the test expects to behave like 1.
    for (int index : {0, 1, 6, 19999}) {
        const std::string path = dir + std::to_string(index) + ".gif";
        Settings s{2};
        s.compression = index;
        ASSERT_TRUE(WritePage(page, s, path));
        EXPECT_EQ(vctest::Compare(vctest::Decode("giftopnm " + vctest::Quote(path)), source).max, 0) << index;
        sizes[index] = vctest::FileSize(path);
    }
    // The 300×200 page has 60000 pixels. Uncompressed, each pixel costs a 9-bit code, so the file
    // exceeds 60000 bytes.
    EXPECT_GT(sizes[0], 300u * 200);    // no compression: a 9-bit code per pixel
    EXPECT_LT(sizes[6], sizes[0] / 2);  // runs
    EXPECT_LT(sizes[1], sizes[6]);      // LZW
    // The test expects an identical file size for index 19999 and index 1.
    EXPECT_EQ(sizes[1], sizes[19999]);  // for every other index
}

// ---------------------------------------------------------------------------------------
// Resolution, quality, rotation, size.

TEST(PageWriterOutput, ResolutionReachesTheFiles) {
    // The same 150×50 dpi settings are written as JPEG, BMP, PNG and PCX, and each file's own
    // resolution fields are checked.
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    Page page = Page::Pattern(40, 30);
    Settings s{3};
    s.xDpi = 150;
    // The writer raises the 50 dpi to 72 in every format below.
    s.yDpi = 50;  // raised to 72
    ASSERT_TRUE(WritePage(page, s, dir + "d.jpg"));
    std::string out;
    // djpeg -verbose prints the JFIF density and frame marker to stderr, which 2>&1 captures. A
    // density unit of 1 means dots per inch.
    out = vctest::Shell("djpeg -verbose -outfile /dev/null " + vctest::Quote(dir + "d.jpg") + " 2>&1");
    EXPECT_NE(out.find("density 150x72  1"), std::string::npos) << out;
    EXPECT_NE(out.find("Start Of Frame 0xc2"), std::string::npos) << out;  // progressive
    s.imageType = 1;
    ASSERT_TRUE(WritePage(page, s, dir + "d.bmp"));
    std::vector<uint8_t> b = vctest::ReadFile(dir + "d.bmp");
    // 150 dpi × 39.37 ≈ 5906 pixels per metre, and 72 dpi gives 2835.
    EXPECT_EQ(Le32(b, 38), 5906u);
    EXPECT_EQ(Le32(b, 42), 2835u);
    s.imageType = 4;
    ASSERT_TRUE(WritePage(page, s, dir + "d.png"));
    out = vctest::Shell("pngcheck -v " + vctest::Quote(dir + "d.png") + " 2>/dev/null");
    EXPECT_NE(out.find("5906x2835 pixels/meter"), std::string::npos) << out;
    s.imageType = 8;
    ASSERT_TRUE(WritePage(page, s, dir + "d.pcx"));
    b = vctest::ReadFile(dir + "d.pcx");
    // The PCX header stores its horizontal and vertical dpi as 16-bit values at offsets 12 and 14.
    EXPECT_EQ(Le16(b, 12), 150u);
    EXPECT_EQ(Le16(b, 14), 72u);
}

// The quality that identify estimates from the JPEG tables must match the clamped setting: 0
// becomes 1 and 150 becomes 100.
TEST(PageWriterOutput, JpegQualityIsClamped) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    Page page = Page::Pattern(64, 64);
    // The expected values are strings because they are compared with the raw output of identify.
    const std::pair<int, const char*> cases[] = {{0, "1"}, {150, "100"}, {75, "75"}};
    for (auto [q, expected] : cases) {
        Settings s{3};
        s.quality = q;
        const std::string path = dir + std::to_string(q) + ".jpg";
        ASSERT_TRUE(WritePage(page, s, path));
        std::string out;
        out = vctest::Shell("identify-im6.q16 -format %Q " + vctest::Quote(path) + " 2>/dev/null");
        EXPECT_EQ(out, expected) << q;
    }
}

// Returns the image size as "WxH", as identify prints it, or an empty string if the shell call
// prints nothing.
std::string SizeOf(const std::string& path) {
    std::string out;
    out = vctest::Shell("identify-im6.q16 -format '%wx%h' " + vctest::Quote(path) + " 2>/dev/null");
    return out;
}

// Quarter turns swap the width and height, and half or whole turns keep them. A custom size wins
// over any rotation, including 45.
TEST(PageWriterOutput, RotationSizes) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    Page page = Page::Pattern(100, 140);
    struct Row {
        int rotation, width, height;
        const char* size;
    } rows[] = {
        {0, 0, 0, "100x140"},   {90, 0, 0, "140x100"},  {180, 0, 0, "100x140"},
        {270, 0, 0, "140x100"}, {-90, 0, 0, "140x100"}, {-360, 0, 0, "100x140"},
        {90, 80, 60, "80x60"},  {0, 80, 60, "80x60"},   {45, 80, 60, "80x60"},
    };
    // All rows are written as BMP, type 1.
    for (const Row& r : rows) {
        Settings s{1};
        s.rotation = r.rotation;
        s.customWidth = r.width;
        s.customHeight = r.height;
        // The name joins the rotation and the width, which is unique across the rows.
        const std::string path = dir + std::to_string(r.rotation) + "_" + std::to_string(r.width) + ".bmp";
        ASSERT_TRUE(WritePage(page, s, path));
        EXPECT_EQ(SizeOf(path), r.size) << r.rotation << " " << r.width;
    }
    // A free rotation keeps the bounding box of the turned page.
    Settings s{1};
    // A 30° turn: the bounding box is 100·cos30 + 140·sin30 ≈ 156.6 wide and 100·sin30 + 140·cos30
    // ≈ 171.2 high, within 2 pixels.
    s.rotation = 30;
    ASSERT_TRUE(WritePage(page, s, dir + "30.bmp"));
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(SizeOf(dir + "30.bmp").c_str(), "%dx%d", &w, &h), 2);
    EXPECT_NEAR(w, 100 * 0.866 + 140 * 0.5, 2);
    EXPECT_NEAR(h, 100 * 0.5 + 140 * 0.866, 2);
}

// Checks, pixel for pixel through PNG, that 90 and -270 give a clockwise quarter turn and that
// -360 leaves the page unchanged.
TEST(PageWriterOutput, QuarterTurnIsClockwiseAndExact) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    Page page = Page::Pattern(61, 34);
    const vctest::Rgb source = vctest::BandsPage(61, 34);
    const vctest::Rgb turned = vctest::TurnedClockwise(source);
    Settings s{4};
    s.rotation = 90;
    ASSERT_TRUE(WritePage(page, s, dir + "r.png"));
    EXPECT_EQ(vctest::Compare(vctest::Decode("pngtopnm " + vctest::Quote(dir + "r.png")), turned).max, 0);
    s.rotation = -270;  // counter-clockwise 270 is clockwise 90
    ASSERT_TRUE(WritePage(page, s, dir + "r2.png"));
    EXPECT_EQ(vctest::Compare(vctest::Decode("pngtopnm " + vctest::Quote(dir + "r2.png")), turned).max, 0);
    s.rotation = -360;  // kept as 360: a whole turn, the page unchanged
    ASSERT_TRUE(WritePage(page, s, dir + "r3.png"));
    EXPECT_EQ(vctest::Compare(vctest::Decode("pngtopnm " + vctest::Quote(dir + "r3.png")), source).max, 0);
}

// ---------------------------------------------------------------------------------------
// Failures: nothing is left behind, and Write says so.

TEST(PageWriterFailures, UnwritablePathFailsForEveryTypeAndLeavesNoFile) {
    // Each output path lies beneath a regular file, so the write cannot create it.
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    // A 3-byte file used as a parent directory. Its size afterwards shows that no writer altered
    // it.
    vctest::WriteFile(dir + "file", std::vector<uint8_t>{1, 2, 3});
    Page page = Page::Pattern(20, 10);
    for (int type : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 99}) {
        // Type 99 falls back to BMP and must fail the same way.
        const std::string path = dir + "file/out" + std::to_string(type);
        EXPECT_FALSE(WritePage(page, Settings{type}, path)) << type;
        EXPECT_FALSE(vctest::Exists(path)) << type;
    }
    // The blocking file must still hold its 3 original bytes.
    EXPECT_EQ(vctest::FileSize(dir + "file"), 3u);
}

// A 70000-pixel width exceeds 65535, the largest 16-bit value. The types with 16-bit size fields
// refuse it, and JPEG refuses it too because its limit is 65500.
TEST(PageWriterFailures, PagesLargerThanTheHeaderHoldsAreRefused) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    // A single row keeps the page at 210000 bytes of pixels.
    Page page = Page::Pattern(70000, 1);
    // A refused page must leave no partial file behind.
    for (int type : {2, 7, 8, 18, 3}) {  // 16-bit sizes; JPEG stops at 65500
        const std::string path = dir + "wide" + std::to_string(type);
        EXPECT_FALSE(WritePage(page, Settings{type}, path)) << type;
        EXPECT_FALSE(vctest::Exists(path)) << type;
    }
    // BMP holds it; ICO stores it as a PNG entry, which carries the size.
    ASSERT_TRUE(WritePage(page, Settings{1}, dir + "wide.bmp"));
    std::vector<uint8_t> b = vctest::ReadFile(dir + "wide.bmp");
    // BMP stores the width in 32 bits at offset 18.
    EXPECT_EQ(Le32(b, 18), 70000u);
    ASSERT_TRUE(WritePage(page, Settings{5}, dir + "wide.ico"));
    b = vctest::ReadFile(dir + "wide.ico");
    // The 6-byte ICO header and one 16-byte directory entry put the image data at offset 22.
    ASSERT_GT(b.size(), 22u + 24);
    EXPECT_EQ(std::memcmp(&b[22], "\x89PNG", 4), 0);
    // The PNG width is read big-endian from the IHDR chunk, 16 bytes into the PNG (an 8-byte
    // signature, a 4-byte length and a 4-byte type).
    EXPECT_EQ(b[22 + 16] << 24 | b[22 + 17] << 16 | b[22 + 18] << 8 | b[22 + 19], 70000);
}

// A null image and a 40-byte block, shorter than the 54-byte BMP headers, both make Write return
// false and create nothing.
TEST(PageWriterFailures, NoPageWritesNothing) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    std::vector<uint8_t> tooShort(40, 0);
    // For the null case the size passed is 0.
    for (uint8_t* image : {static_cast<uint8_t*>(nullptr), tooShort.data()}) {
        CPageImageWriter w;
        // The output path given to Prepare is nullptr. Write receives the real path.
        w.Prepare(PageImage{image, image ? tooShort.size() : 0, 10, 10}, Typed(1), nullptr);
        EXPECT_FALSE(w.Write((dir + "none.bmp").c_str()));
        EXPECT_FALSE(vctest::Exists(dir + "none.bmp"));
    }
    // A page whose block is shorter than its header says is never read past its end, and is
    // not written.
    Page page = Page::Pattern(50, 50);
    CPageImageWriter w;
    // The header describes 50×50 pixels, but only 100 pixel bytes follow it, so Write must refuse
    // the page without reading beyond 154 bytes.
    w.Prepare(PageImage{page.bmp.data(), 54 + 100, 50, 50}, Typed(1), nullptr);
    EXPECT_FALSE(w.Write((dir + "short.bmp").c_str()));
    EXPECT_FALSE(vctest::Exists(dir + "short.bmp"));
}

// Types written elsewhere in the engine go through their writers, not the kit's: TIF, WMF and
// EMF come out in their own formats, and the external library's types (not loaded here) write
// nothing.
TEST(PageWriterDispatch, OtherWritersAreCalledForTheirTypes) {
    // TIF, WMF and EMF must carry their own format signatures. Types 17, 21 and 52 must fail while
    // the external library is not loaded.
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    Page page = Page::Pattern(20, 10);
    // Each row gives a type, the bytes that must appear in its file, and the offset where they
    // appear.
    const struct {
        int type;
        std::vector<uint8_t> magic;
        size_t at;
    } written[] = {
        {6, {'I', 'I', 42, 0}, 0},       // TIF
        {10, {1, 0, 9, 0, 0, 3}, 0},     // WMF: a memory metafile of version 3
        {20, {' ', 'E', 'M', 'F'}, 40},  // EMF
    };
    for (const auto& row : written) {
        SCOPED_TRACE(row.type);
        const std::string path = dir + "t" + std::to_string(row.type);
        ASSERT_TRUE(WritePage(page, Settings{row.type}, path));
        const std::vector<uint8_t> b = vctest::ReadFile(path);
        ASSERT_GE(b.size(), row.at + row.magic.size());
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(row.at), b.begin() + long(row.at + row.magic.size())),
                  row.magic);
    }
    // Confirms the external bridge has no entry point, so the failures below come from its
    // absence.
    ASSERT_EQ(GetExternalEntry(), nullptr);
    for (int type : {17, 21, 52}) {  // MNG, PSD, AVS
        const std::string path = dir + "t" + std::to_string(type);
        EXPECT_FALSE(WritePage(page, Settings{type}, path)) << type;
        EXPECT_FALSE(vctest::Exists(path)) << type;
    }
}

// ---------------------------------------------------------------------------------------
// The spill file of a page larger than 256 MiB.

TEST(PageWriterSpill, LargePageGoesThroughAPrivateTemporaryFileThatIsRemoved) {
    // Points TMPDIR at a private 0700 folder, so the spill file's name, mode and removal can be
    // checked. The old value is restored at the end.
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    const std::string tmp = dir + "tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    // The previous TMPDIR is saved so it can be restored or unset afterwards, and the setting does
    // not leak into later tests.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);

    // 9460 x 9460 x 3 bytes is just over 256 MiB: a white page with a black square.
    const uint32_t side = 9460, stride = side * 3 + 0;  // a multiple of 4
    // Only the 54-byte headers of a 1×1 page are kept, and their size fields are rewritten below
    // for the large page.
    std::vector<uint8_t> bmp = vctest::PageBmp(vctest::FlatPage(1, 1));
    bmp.resize(54);
    // 9460 × 28380 = 268474800 bytes, just above 256 MiB (268435456).
    const uint64_t bytes = uint64_t(stride) * side;
    // 0xFF fill makes the whole page white.
    bmp.resize(54 + bytes, 0xFF);
    // Writes a 32-bit little-endian value into the header at the given offset.
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = uint8_t(v >> (8 * i));
    };
    // The header fields are the file size (2), width (18), height (22) and image size (34).
    le32(2, uint32_t(54 + bytes));
    le32(18, side);
    le32(22, side);
    le32(34, uint32_t(bytes));
    // BMP rows run bottom-up, so the first 100 rows, each starting with 300 black bytes (100
    // pixels), form the bottom-left square.
    for (uint32_t y = 0; y < 100; ++y) std::memset(&bmp[54 + uint64_t(y) * stride], 0, 300);  // bottom-left

    {
        CPageImageWriter w;
        const std::string out = dir + "big.wbmp";
        // Prepare copies the page to the spill file at once, before Write is called.
        w.Prepare(Whole(bmp, int32_t(side), int32_t(side)), Typed(9, 1), out.c_str());
        const std::string spill = w.GetSpillPath();
        ASSERT_FALSE(spill.empty());
        // The spill is created in TMPDIR with the name prefix and the .bmp extension checked here.
        EXPECT_EQ(spill.rfind(tmp + "/zorv_", 0), 0u) << spill;
        EXPECT_EQ(spill.substr(spill.size() - 4), ".bmp");
        struct stat st {};
        ASSERT_EQ(::stat(spill.c_str(), &st), 0);
        // Only the owner may read and write the spill.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The spill holds the whole block as passed, headers included.
        EXPECT_EQ(uint64_t(st.st_size), bmp.size());
        // The page is read from the file: spoil the memory copy to prove it.
        std::memset(&bmp[54], 0x00, 3 * 1000);
        // The memory copy has just been blackened over 1000 pixels of the bottom row. A file that
        // still shows white there proves the pixels came from the spill.
        ASSERT_TRUE(w.Write(out.c_str()));
        // Write removes the spill and clears its path.
        EXPECT_FALSE(vctest::Exists(spill));
        EXPECT_TRUE(w.GetSpillPath().empty());
        // The top row is white, the bottom-left 100 x 100 square black.
        std::vector<uint8_t> f = vctest::ReadFile(out);
        // The WBMP header is 6 bytes: the type, the fixed header, and a width and height of 9460
        // that each take two multibyte bytes. Each row packs 8 pixels per byte, (9460 + 7) / 8 =
        // 1183.
        const size_t header = 2 + 2 + 2, rowBytes = (side + 7) / 8;
        ASSERT_EQ(f.size(), header + rowBytes * side);
        EXPECT_EQ(f[header], 0xFF);
        // WBMP rows run top-down, so the last row is the bottom of the page, and its first byte
        // falls inside the black square.
        EXPECT_EQ(f[header + rowBytes * (side - 1)], 0x00);
        // Byte 25 covers pixels 200 to 207, outside the 100-pixel square but inside the 1000
        // pixels blackened in memory.
        EXPECT_EQ(f[header + rowBytes * (side - 1) + 25], 0xFF);  // white in the file, black in memory
    }
    {
        // Without a usable temporary folder the page is read from memory (spoiled above).
        ::setenv("TMPDIR", (dir + "missing").c_str(), 1);
        // With TMPDIR pointing at a missing folder, the spill cannot be created, so the writer
        // keeps reading the page from memory.
        CPageImageWriter w;
        const std::string out = dir + "memory.wbmp";
        w.Prepare(Whole(bmp, int32_t(side), int32_t(side)), Typed(9, 1), out.c_str());
        EXPECT_TRUE(w.GetSpillPath().empty());
        ASSERT_TRUE(w.Write(out.c_str()));
        std::vector<uint8_t> f = vctest::ReadFile(out);
        const size_t header = 6, rowBytes = (side + 7) / 8;
        ASSERT_EQ(f.size(), header + rowBytes * side);
        // The same byte is now black, which shows that the blackened memory copy was read.
        EXPECT_EQ(f[header + rowBytes * (side - 1) + 25], 0x00);
    }
    // Restores the earlier TMPDIR, or removes it if none was set.
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

// Only the width and height passed to Prepare decide whether a page spills. The block itself stays
// 2×2, so the copies stay small.
TEST(PageWriterSpill, OnlyPagesOverTheBoundSpill) {
    const vctest::ScratchDir scratch;
    const std::string dir = scratch.path();
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    // The decision follows the page's size; a small block keeps the spill itself cheap.
    std::vector<uint8_t> bmp = vctest::PageBmp(vctest::BandsPage(2, 2));
    // The first two rows straddle 256 MiB (268435456): 5 × 17895697 × 3 is one byte under, and 2 ×
    // 44739243 × 3 is two bytes over. 65536² × 3 exceeds 32 bits, and a negative width never
    // spills.
    const struct {
        int32_t w, h;
        bool spills;
    } rows[] = {{5, 17895697, false},  // 268435455 bytes
                {2, 44739243, true},   // 268435458 bytes
                {65536, 65536, true},  // beyond 32 bits
                {-5, 100000000, false}};
    for (const auto& r : rows) {
        CPageImageWriter w;
        // TMPDIR points at the scratch directory, so each spill lands where the scratch directory
        // removes it.
        w.Prepare(Whole(bmp, r.w, r.h), Typed(1), "x");
        EXPECT_EQ(!w.GetSpillPath().empty(), r.spills) << r.w << "x" << r.h;
        if (r.spills) {
            EXPECT_EQ(vctest::ReadFile(w.GetSpillPath()), bmp);
        }
        const std::string spill = w.GetSpillPath();
        // Preparing the next page deletes the previous page's spill, even without a Write.
        w.Prepare(Whole(bmp, 2, 2), Typed(1), "x");  // the next page
        if (r.spills) {
            EXPECT_FALSE(vctest::Exists(spill));
        }
    }
    // Restores the earlier TMPDIR, or removes it if none was set.
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace
