// The page image writer: configuration, setters, and every kit type written from a page BMP
// image and read back by the format's standard decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "writer/pagewriter.h"
#include "testutil.h"

namespace {

struct Page {
    std::vector<uint8_t> bmp;
    int32_t width, height;
    static Page Pattern(int32_t w, int32_t h) { return Page{wt::MakePageBmp(uint32_t(w), uint32_t(h)), w, h}; }
    static Page Flat(int32_t w, int32_t h) { return Page{wt::MakeFlatPageBmp(uint32_t(w), uint32_t(h)), w, h}; }
    PageImage Image() { return PageImage{bmp.data(), wt::BmpFileSize(bmp), width, height}; }
};

using Settings = PageOutputSettings;

// One page as the conversion context writes it.
bool WritePage(Page& page, const Settings& s, const std::string& path) {
    CPageImageWriter writer;
    return writer.WritePage(page.Image(), s, path.c_str());
}

// A whole small page BMP image, its spare block included.
PageImage Whole(std::vector<uint8_t>& bmp, int32_t width, int32_t height) {
    return PageImage{bmp.data(), bmp.size(), width, height};
}

Settings Typed(int type, int bpp = 24, int gray = 0) {
    Settings s{type};
    s.bitsPerPixel = bpp;
    s.grayscale = gray;
    return s;
}

uint32_t LE16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) { return LE16(b, at) | LE16(b, at + 2) << 16; }

// ---------------------------------------------------------------------------------------
// Configuration: the output depth of every type for each depth asked, with and without
// greyscale.

struct DepthRow {
    int type;
    // paletteDepth for bpp 24, 8, 4, 1; without greyscale and with it.
    int plain[4];
    int gray[4];
};

TEST(PageWriterConfigure, OutputDepthPerTypeAndRequest) {
    const int bpps[4] = {24, 8, 4, 1};
    const DepthRow rows[] = {
        {1, {0, 8, 4, 1}, {0, 8, 4, 1}},    // BMP
        {2, {8, 8, 4, 1}, {8, 8, 4, 1}},    // GIF
        {3, {0, 0, 0, 0}, {8, 8, 8, 8}},    // JPG
        {4, {0, 8, 4, 1}, {0, 8, 4, 1}},    // PNG
        {5, {0, 8, 4, 1}, {0, 8, 4, 1}},    // ICO
        {6, {0, 8, 4, 1}, {0, 8, 4, 1}},    // TIF
        {7, {0, 8, 0, 0}, {0, 8, 0, 0}},    // TGA
        {8, {0, 8, 4, 1}, {0, 8, 4, 1}},    // PCX
        {9, {1, 1, 1, 1}, {1, 1, 1, 1}},    // WBMP
        {10, {0, 8, 4, 1}, {0, 8, 4, 1}},   // WMF
        {11, {0, 0, 0, 0}, {8, 8, 8, 8}},   // JP2
        {12, {0, 0, 0, 0}, {8, 8, 8, 8}},   // JPC
        {13, {8, 8, 8, 8}, {8, 8, 8, 8}},   // PGX
        {14, {0, 0, 0, 0}, {8, 8, 8, 8}},   // PNM
        {15, {0, 0, 0, 0}, {8, 8, 8, 8}},   // RAS
        {16, {1, 1, 1, 1}, {1, 1, 1, 1}},   // JBG
        {17, {0, 8, 4, 1}, {0, 8, 4, 1}},   // MNG
        {18, {8, 8, 4, 4}, {8, 8, 4, 4}},   // SKA
        {20, {0, 8, 4, 1}, {0, 8, 4, 1}},   // EMF
        {52, {0, 8, 4, 1}, {0, 8, 4, 1}},   // AVS
    };
    std::vector<uint8_t> bmp = wt::MakePageBmp(4, 4);
    for (const DepthRow& row : rows) {
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE("type " + std::to_string(row.type) + " bpp " + std::to_string(bpps[i]) + " gray " +
                             std::to_string(g));
                CPageImageWriter w;
                w.Prepare(Whole(bmp, 4, 4), Typed(row.type, bpps[i], g ? 7 : 0), "x");
                EXPECT_EQ(w.GetPaletteDepth(), g ? row.gray[i] : row.plain[i]);
                EXPECT_EQ(w.GetGrayscale(), (g || row.type == 13) ? 1 : 0);  // PGX is always grey
            }
    }
    // Depths other than 1, 4 and 8 are true colour (GIF: 8).
    for (int bpp : {0, 2, 16, 32, -1}) {
        CPageImageWriter w;
        w.Prepare(Whole(bmp, 4, 4), Typed(1, bpp), "x");
        EXPECT_EQ(w.GetPaletteDepth(), 0) << bpp;
        w.Prepare(Whole(bmp, 4, 4), Typed(2, bpp), "x");
        EXPECT_EQ(w.GetPaletteDepth(), 8) << bpp;
    }
}

TEST(PageWriterConfigure, TypeOutsideTheTableIsBmp) {
    std::vector<uint8_t> bmp = wt::MakePageBmp(4, 4);
    for (int type : {0, -3, 53, 1000}) {
        CPageImageWriter w;
        w.Prepare(Whole(bmp, 4, 4), Typed(type), "x");
        EXPECT_EQ(w.GetImageType(), 1) << type;
    }
}

TEST(PageWriterConfigure, ResolutionGoesIntoThePageHeader) {
    std::vector<uint8_t> bmp = wt::MakePageBmp(8, 8);
    CPageImageWriter w;
    EXPECT_EQ(w.Configure(8, 8, 24, 0, 0, 0, 3, "x", bmp.data(), bmp.size(), 0, 0), 1);
    EXPECT_EQ(LE32(bmp, 38), 4724u);  // the default 120 DPI
    EXPECT_EQ(LE32(bmp, 42), 4724u);
    w.SetXDpi(50);
    w.SetYDpi(300);
    EXPECT_EQ(w.GetXDpi(), 72);
    EXPECT_EQ(LE32(bmp, 38), 2835u);
    EXPECT_EQ(w.GetYDpi(), 300);
    EXPECT_EQ(LE32(bmp, 42), 11811u);
}

TEST(PageWriterSetters, QualityRotationAndSize) {
    CPageImageWriter w;
    const std::pair<int, int> qualities[] = {{0, 1}, {-5, 1}, {1, 1}, {50, 50}, {100, 100}, {150, 100}};
    for (auto [in, out] : qualities) {
        w.SetQuality(in);
        EXPECT_EQ(w.GetQuality(), out) << in;
    }
    const std::pair<int, int> rotations[] = {{0, 0},     {90, 90},    {359, 359}, {360, 0},     {450, 90},
                                             {720, 0},   {-90, 270},  {-450, 270}, {-360, 360}, {-1, 359},
                                             {-720, 360}, {45, 45}};
    for (auto [in, out] : rotations) {
        w.SetRotation(in);
        EXPECT_EQ(w.GetRotation(), out) << in;
    }
    w.SetSize(800, 600);
    w.SetSize(0, -4);
    EXPECT_EQ(w.GetCustomWidth(), 800);
    EXPECT_EQ(w.GetCustomHeight(), 600);
    w.SetSize(-1, 300);
    EXPECT_EQ(w.GetCustomWidth(), 800);
    EXPECT_EQ(w.GetCustomHeight(), 300);
    EXPECT_EQ(CPageImageWriter::PaletteEntries(1), 2);
    EXPECT_EQ(CPageImageWriter::PaletteEntries(4), 16);
    EXPECT_EQ(CPageImageWriter::PaletteEntries(8), 256);
    EXPECT_EQ(CPageImageWriter::PaletteEntries(24), 0);
}

// ---------------------------------------------------------------------------------------
// Every kit type, written from a page and decoded by its standard decoder.

struct TypeCase {
    int type;
    const char* ext;
    const char* decoder;  // PNM on standard output; {} is the quoted path
    enum Check { Exact, BlackWhite, Gray } check;
    int bpp = 24;
};

std::string Expand(const char* decoder, const std::string& path) {
    std::string cmd = decoder;
    for (size_t at = cmd.find("{}"); at != std::string::npos; at = cmd.find("{}", at)) cmd.replace(at, 2, wt::Quote(path));
    return cmd;
}

std::ostream& operator<<(std::ostream& os, const TypeCase& c) { return os << c.ext << c.bpp; }

wt::Rgb Gray(const wt::Rgb& in) {
    wt::Rgb out = in;
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
        const uint8_t* p = &in.pixels[i];
        uint8_t v = uint8_t((306 * p[0] + 601 * p[1] + 117 * p[2]) >> 10);
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = v;
    }
    return out;
}

wt::Rgb BlackWhite(const wt::Rgb& in) {
    wt::Rgb out = in;
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
        const uint8_t* p = &in.pixels[i];
        uint8_t v = (p[0] + p[1] + p[2] >= 383) ? 255 : 0;
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = v;
    }
    return out;
}

// SKA has no standard decoder: read its layout.
wt::Rgb ReadSka(const std::string& path) {
    std::vector<uint8_t> b = wt::ReadFile(path);
    wt::Rgb img;
    if (b.size() < 777) return img;
    uint32_t w = LE16(b, 0), h = LE16(b, 2);
    if (b.size() != 777 + size_t(w) * h || b[4] != 3 || LE32(b, 5) != 0x01000000) return img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&img.pixels[i * 3], &b[9 + 3 * b[777 + i]], 3);
    return img;
}

class PageWriterTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(PageWriterTypes, FileDecodesToThePage) {
    const TypeCase& c = GetParam();
    // Flat colours survive every palette reduction exactly; the odd width shows row padding.
    Page page = Page::Flat(203, 97);
    const std::string path = wt::ScratchDir() + "page." + c.ext;
    Settings s{c.type};
    s.bitsPerPixel = c.bpp;
    s.quality = 100;  // JPEG 2000 lossless
    ASSERT_TRUE(WritePage(page, s, path));
    wt::Rgb decoded = c.type == 18 ? ReadSka(path) : wt::DecodeWith(Expand(c.decoder, path));
    ASSERT_TRUE(decoded.Valid()) << Expand(c.decoder, path);
    const wt::Rgb source = wt::FlatPageRgb(203, 97);
    switch (c.check) {
        case TypeCase::Exact: EXPECT_EQ(wt::MaxDiff(decoded, source), 0); break;
        case TypeCase::BlackWhite: EXPECT_EQ(wt::MaxDiff(decoded, BlackWhite(source)), 0); break;
        case TypeCase::Gray: EXPECT_LE(wt::MaxDiff(decoded, Gray(source)), 1); break;
    }
}

constexpr const char* kJ2k = "opj_decompress -quiet -i {} -o {}.pnm >/dev/null && cat {}.pnm";

INSTANTIATE_TEST_SUITE_P(
    KitTypes, PageWriterTypes,
    testing::Values(TypeCase{1, "bmp", "bmptopnm {}", TypeCase::Exact},
                    TypeCase{1, "bmp", "bmptopnm {}", TypeCase::Exact, 8},
                    TypeCase{2, "gif", "giftopnm {}", TypeCase::Exact},
                    TypeCase{4, "png", "pngtopnm {}", TypeCase::Exact},
                    TypeCase{4, "png", "pngtopnm {}", TypeCase::Exact, 8},
                    TypeCase{5, "ico", "convert-im6.q16 ico:{} -depth 8 ppm:-", TypeCase::Exact},
                    TypeCase{7, "tga", "tgatoppm {}", TypeCase::Exact},
                    TypeCase{7, "tga", "tgatoppm {}", TypeCase::Exact, 8},
                    TypeCase{8, "pcx", "pcxtoppm {}", TypeCase::Exact},
                    TypeCase{8, "pcx", "pcxtoppm {}", TypeCase::Exact, 8},
                    TypeCase{9, "wbmp", "wbmptopbm {}", TypeCase::BlackWhite},
                    TypeCase{11, "jp2", kJ2k, TypeCase::Exact},
                    TypeCase{12, "jpc", kJ2k, TypeCase::Exact},
                    TypeCase{13, "pgx", "convert-im6.q16 pgx:{} -depth 8 ppm:-", TypeCase::Gray},
                    TypeCase{14, "pnm", "cat {}", TypeCase::Exact},
                    TypeCase{15, "ras", "rasttopnm {}", TypeCase::Exact},
                    TypeCase{16, "jbg", "jbgtopbm {}", TypeCase::BlackWhite},
                    TypeCase{18, "ska", "", TypeCase::Exact}));

// A page with ramps: the true-colour types keep every pixel, JPEG stays close.
TEST(PageWriterPixels, TrueColourTypesKeepTheRampsExactly) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Pattern(257, 130);
    const wt::Rgb source = wt::PageRgb(257, 130);
    const std::pair<int, const char*> exact[] = {
        {1, "bmptopnm {}"}, {4, "pngtopnm {}"}, {7, "tgatoppm {}"}, {8, "pcxtoppm {}"},
        {14, "cat {}"},     {15, "rasttopnm {}"}, {5, "convert-im6.q16 ico:{} -depth 8 ppm:-"}};
    for (auto [type, decoder] : exact) {
        const std::string path = dir + "t" + std::to_string(type);
        ASSERT_TRUE(WritePage(page, Settings{type}, path)) << type;
        EXPECT_EQ(wt::MaxDiff(wt::DecodeWith(Expand(decoder, path)), source), 0) << type;
    }
    const std::string jpg = dir + "p.jpg";
    ASSERT_TRUE(WritePage(page, Settings{3}, jpg));
    EXPECT_LE(wt::MeanDiff(wt::DecodeWith("djpeg -pnm " + wt::Quote(jpg)), source), 6.0);
}

// ---------------------------------------------------------------------------------------
// What each type's file holds for each depth asked: the depth rules seen in the files.

// The file's depth as its header says: bits per pixel, and whether it is grey.
struct FileDepth {
    int bits = -1;
    bool gray = false;
    bool operator==(const FileDepth& o) const { return bits == o.bits && gray == o.gray; }
};
std::ostream& operator<<(std::ostream& os, const FileDepth& d) { return os << d.bits << (d.gray ? " grey" : ""); }

bool GrayEntries(const std::vector<uint8_t>& b, size_t at, size_t count, size_t step) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = &b[at + i * step];
        if (e[0] != e[1] || e[1] != e[2]) return false;
    }
    return true;
}

FileDepth Probe(int type, const std::string& path) {
    std::vector<uint8_t> b = wt::ReadFile(path);
    FileDepth d;
    if (b.size() < 32) return d;
    switch (type) {
        case 1:  // BMP
            d.bits = int(LE16(b, 28));
            d.gray = d.bits <= 8 && GrayEntries(b, 54, size_t(1) << d.bits, 4);
            break;
        case 2:  // GIF: global table
            d.bits = (b[10] & 7) + 1;
            d.gray = GrayEntries(b, 13, size_t(1) << d.bits, 3);
            break;
        case 3: {  // JPEG: components of the frame
            for (size_t i = 2; i + 9 < b.size(); ++i)
                if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
                    d.bits = b[i + 9] * 8;
                    d.gray = b[i + 9] == 1;
                    break;
                }
            break;
        }
        case 7:  // TGA
            d.bits = b[16];
            d.gray = b[2] == 3;
            break;
        case 18: {  // SKA: indices in use and the palette
            uint32_t w = LE16(b, 0), h = LE16(b, 2);
            uint8_t top = 0;
            for (size_t i = 777; i < 777 + size_t(w) * h && i < b.size(); ++i) top = std::max(top, b[i]);
            d.bits = top < 16 && GrayEntries(b, 9 + 48, 240, 3) ? 4 : 8;
            d.gray = GrayEntries(b, 9, 256, 3);
            break;
        }
        default:
            break;
    }
    return d;
}

TEST(PageWriterDepths, FilesHoldTheDepthTheRulesGive) {
    const std::string dir = wt::ScratchDir();
    struct Row {
        int type, bpp, gray;
        FileDepth expected;
    } rows[] = {
        {2, 24, 0, {8, false}},  // GIF: an octree palette of up to 256 colours
        {2, 24, 1, {8, true}},
        {2, 1, 0, {1, true}},    // black and white
        {3, 1, 0, {24, false}},  // JPG ignores palette depths
        {3, 4, 0, {24, false}},
        {3, 24, 1, {8, true}},   // one grey component
        {3, 4, 1, {8, true}},
        {7, 4, 0, {24, false}},  // TGA: 4 bits give true colour
        {7, 1, 1, {24, false}},
        {7, 8, 1, {8, true}},    // 8 bits and grey: identity grey
        {7, 8, 0, {8, false}},
        {7, 24, 1, {24, false}},  // grey needs a palette depth
        {1, 24, 1, {24, false}},
        {1, 4, 1, {4, true}},     // grey first, then 16 levels
        {1, 8, 0, {8, false}},
        {18, 1, 0, {4, false}},   // SKA: 16 colours as 8-bit indices
        {18, 24, 0, {8, false}},
        {18, 24, 1, {8, true}},
    };
    Page page = Page::Pattern(120, 90);
    for (const Row& r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type) + " bpp " + std::to_string(r.bpp) + " gray " + std::to_string(r.gray));
        const std::string path = dir + std::to_string(r.type) + "_" + std::to_string(r.bpp) + "_" + std::to_string(r.gray);
        Settings s{r.type};
        s.bitsPerPixel = r.bpp;
        s.grayscale = r.gray;
        ASSERT_TRUE(WritePage(page, s, path));
        EXPECT_EQ(Probe(r.type, path), r.expected);
    }
}

TEST(PageWriterDepths, WbmpJbgAndPgxWhateverTheDepth) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Pattern(64, 40);
    const wt::Rgb gray = Gray(wt::PageRgb(64, 40));
    for (int bpp : {24, 8, 4, 1}) {
        const std::string wbmp = dir + "w" + std::to_string(bpp), jbg = dir + "j" + std::to_string(bpp),
                          pgx = dir + "g" + std::to_string(bpp);
        Settings s{9};
        s.bitsPerPixel = bpp;
        ASSERT_TRUE(WritePage(page, s, wbmp));
        s.imageType = 16;
        ASSERT_TRUE(WritePage(page, s, jbg));
        s.imageType = 13;
        ASSERT_TRUE(WritePage(page, s, pgx));
        wt::Rgb a = wt::DecodeWith("wbmptopbm " + wt::Quote(wbmp));
        wt::Rgb b = wt::DecodeWith("jbgtopbm " + wt::Quote(jbg));
        EXPECT_EQ(wt::MaxDiff(a, BlackWhite(wt::PageRgb(64, 40))), 0) << bpp;
        EXPECT_EQ(wt::MaxDiff(a, b), 0) << bpp;
        EXPECT_LE(wt::MaxDiff(wt::DecodeWith("convert-im6.q16 pgx:" + wt::Quote(pgx) + " -depth 8 ppm:-"), gray), 1) << bpp;
    }
}

TEST(PageWriterDepths, GifCompressionIndexChoosesTheCodeStream) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Flat(300, 200);
    const wt::Rgb source = wt::FlatPageRgb(300, 200);
    std::map<int, uint64_t> sizes;
    for (int index : {0, 1, 6, 19999}) {
        const std::string path = dir + std::to_string(index) + ".gif";
        Settings s{2};
        s.compression = index;
        ASSERT_TRUE(WritePage(page, s, path));
        EXPECT_EQ(wt::MaxDiff(wt::DecodeWith("giftopnm " + wt::Quote(path)), source), 0) << index;
        sizes[index] = wt::FileSize(path);
    }
    EXPECT_GT(sizes[0], 300u * 200);     // no compression: a 9-bit code per pixel
    EXPECT_LT(sizes[6], sizes[0] / 2);   // runs
    EXPECT_LT(sizes[1], sizes[6]);       // LZW
    EXPECT_EQ(sizes[1], sizes[19999]);   // for every other index
}

// ---------------------------------------------------------------------------------------
// Resolution, quality, rotation, size.

TEST(PageWriterOutput, ResolutionReachesTheFiles) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Pattern(40, 30);
    Settings s{3};
    s.xDpi = 150;
    s.yDpi = 50;  // raised to 72
    ASSERT_TRUE(WritePage(page, s, dir + "d.jpg"));
    std::string out;
    wt::Run("djpeg -verbose -outfile /dev/null " + wt::Quote(dir + "d.jpg"), &out, true);
    EXPECT_NE(out.find("density 150x72  1"), std::string::npos) << out;
    EXPECT_NE(out.find("Start Of Frame 0xc2"), std::string::npos) << out;  // progressive
    s.imageType = 1;
    ASSERT_TRUE(WritePage(page, s, dir + "d.bmp"));
    std::vector<uint8_t> b = wt::ReadFile(dir + "d.bmp");
    EXPECT_EQ(LE32(b, 38), 5906u);
    EXPECT_EQ(LE32(b, 42), 2835u);
    s.imageType = 4;
    ASSERT_TRUE(WritePage(page, s, dir + "d.png"));
    wt::Run("pngcheck -v " + wt::Quote(dir + "d.png"), &out);
    EXPECT_NE(out.find("5906x2835 pixels/meter"), std::string::npos) << out;
    s.imageType = 8;
    ASSERT_TRUE(WritePage(page, s, dir + "d.pcx"));
    b = wt::ReadFile(dir + "d.pcx");
    EXPECT_EQ(LE16(b, 12), 150u);
    EXPECT_EQ(LE16(b, 14), 72u);
}

TEST(PageWriterOutput, JpegQualityIsClamped) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Pattern(64, 64);
    const std::pair<int, const char*> cases[] = {{0, "1"}, {150, "100"}, {75, "75"}};
    for (auto [q, expected] : cases) {
        Settings s{3};
        s.quality = q;
        const std::string path = dir + std::to_string(q) + ".jpg";
        ASSERT_TRUE(WritePage(page, s, path));
        std::string out;
        wt::Run("identify-im6.q16 -format %Q " + wt::Quote(path), &out);
        EXPECT_EQ(out, expected) << q;
    }
}

std::string SizeOf(const std::string& path) {
    std::string out;
    wt::Run("identify-im6.q16 -format '%wx%h' " + wt::Quote(path), &out);
    return out;
}

TEST(PageWriterOutput, RotationSizes) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Pattern(100, 140);
    struct Row {
        int rotation, width, height;
        const char* size;
    } rows[] = {
        {0, 0, 0, "100x140"},   {90, 0, 0, "140x100"},  {180, 0, 0, "100x140"}, {270, 0, 0, "140x100"},
        {-90, 0, 0, "140x100"}, {-360, 0, 0, "100x140"}, {90, 80, 60, "80x60"},   {0, 80, 60, "80x60"},
        {45, 80, 60, "80x60"},
    };
    for (const Row& r : rows) {
        Settings s{1};
        s.rotation = r.rotation;
        s.customWidth = r.width;
        s.customHeight = r.height;
        const std::string path = dir + std::to_string(r.rotation) + "_" + std::to_string(r.width) + ".bmp";
        ASSERT_TRUE(WritePage(page, s, path));
        EXPECT_EQ(SizeOf(path), r.size) << r.rotation << " " << r.width;
    }
    // A free rotation keeps the bounding box of the turned page.
    Settings s{1};
    s.rotation = 30;
    ASSERT_TRUE(WritePage(page, s, dir + "30.bmp"));
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(SizeOf(dir + "30.bmp").c_str(), "%dx%d", &w, &h), 2);
    EXPECT_NEAR(w, 100 * 0.866 + 140 * 0.5, 2);
    EXPECT_NEAR(h, 100 * 0.5 + 140 * 0.866, 2);
}

TEST(PageWriterOutput, QuarterTurnIsClockwiseAndExact) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Pattern(61, 34);
    const wt::Rgb source = wt::PageRgb(61, 34);
    wt::Rgb turned;  // clockwise: the left column becomes the top row
    turned.width = 34;
    turned.height = 61;
    turned.pixels.resize(source.pixels.size());
    for (uint32_t y = 0; y < 61; ++y)
        for (uint32_t x = 0; x < 34; ++x) std::memcpy(&turned.pixels[(y * 34 + x) * 3], source.At(y, 33 - x), 3);
    Settings s{4};
    s.rotation = 90;
    ASSERT_TRUE(WritePage(page, s, dir + "r.png"));
    EXPECT_EQ(wt::MaxDiff(wt::DecodeWith("pngtopnm " + wt::Quote(dir + "r.png")), turned), 0);
    s.rotation = -270;  // counter-clockwise 270 is clockwise 90
    ASSERT_TRUE(WritePage(page, s, dir + "r2.png"));
    EXPECT_EQ(wt::MaxDiff(wt::DecodeWith("pngtopnm " + wt::Quote(dir + "r2.png")), turned), 0);
    s.rotation = -360;  // kept as 360: a whole turn, the page unchanged
    ASSERT_TRUE(WritePage(page, s, dir + "r3.png"));
    EXPECT_EQ(wt::MaxDiff(wt::DecodeWith("pngtopnm " + wt::Quote(dir + "r3.png")), source), 0);
}

// ---------------------------------------------------------------------------------------
// Failures: nothing is left behind, and Write says so.

TEST(PageWriterFailures, UnwritablePathFailsForEveryTypeAndLeavesNoFile) {
    const std::string dir = wt::ScratchDir();
    wt::WriteFile(dir + "file", {1, 2, 3});
    Page page = Page::Pattern(20, 10);
    for (int type : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 99}) {
        const std::string path = dir + "file/out" + std::to_string(type);
        EXPECT_FALSE(WritePage(page, Settings{type}, path)) << type;
        EXPECT_FALSE(wt::Exists(path)) << type;
    }
    EXPECT_EQ(wt::FileSize(dir + "file"), 3u);
}

TEST(PageWriterFailures, PagesLargerThanTheHeaderHoldsAreRefused) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Pattern(70000, 1);
    for (int type : {2, 7, 8, 18, 3}) {  // 16-bit sizes; JPEG stops at 65500
        const std::string path = dir + "wide" + std::to_string(type);
        EXPECT_FALSE(WritePage(page, Settings{type}, path)) << type;
        EXPECT_FALSE(wt::Exists(path)) << type;
    }
    // BMP holds it; ICO stores it as a PNG entry, which carries the size.
    ASSERT_TRUE(WritePage(page, Settings{1}, dir + "wide.bmp"));
    std::vector<uint8_t> b = wt::ReadFile(dir + "wide.bmp");
    EXPECT_EQ(LE32(b, 18), 70000u);
    ASSERT_TRUE(WritePage(page, Settings{5}, dir + "wide.ico"));
    b = wt::ReadFile(dir + "wide.ico");
    ASSERT_GT(b.size(), 22u + 24);
    EXPECT_EQ(std::memcmp(&b[22], "\x89PNG", 4), 0);
    EXPECT_EQ(b[22 + 16] << 24 | b[22 + 17] << 16 | b[22 + 18] << 8 | b[22 + 19], 70000);
}

TEST(PageWriterFailures, NoPageWritesNothing) {
    const std::string dir = wt::ScratchDir();
    std::vector<uint8_t> tooShort(40, 0);
    for (uint8_t* image : {static_cast<uint8_t*>(nullptr), tooShort.data()}) {
        CPageImageWriter w;
        w.Prepare(PageImage{image, image ? tooShort.size() : 0, 10, 10}, Typed(1), nullptr);
        EXPECT_FALSE(w.Write((dir + "none.bmp").c_str()));
        EXPECT_FALSE(wt::Exists(dir + "none.bmp"));
    }
    // A page whose block is shorter than its header says is never read past its end.
    Page page = Page::Pattern(50, 50);
    CPageImageWriter w;
    w.Prepare(PageImage{page.bmp.data(), 54 + 100, 50, 50}, Typed(1), nullptr);
    w.Write((dir + "short.bmp").c_str());
}

// Types written elsewhere in the engine go through their writers, not the kit's.
TEST(PageWriterDispatch, OtherWritersAreCalledForTheirTypes) {
    const std::string dir = wt::ScratchDir();
    Page page = Page::Pattern(20, 10);
    for (int type : {6, 10, 17, 20, 21, 52}) {
        const std::string path = dir + "t" + std::to_string(type);
        WritePage(page, Settings{type}, path);
        if (wt::Exists(path)) {
            std::vector<uint8_t> b = wt::ReadFile(path);
            EXPECT_FALSE(b.size() > 2 && b[0] == 'B' && b[1] == 'M') << type << " was written as BMP";
        }
    }
}

// ---------------------------------------------------------------------------------------
// The spill file of a page larger than 256 MiB.

TEST(PageWriterSpill, LargePageGoesThroughAPrivateTemporaryFileThatIsRemoved) {
    const std::string dir = wt::ScratchDir();
    const std::string tmp = dir + "tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);

    // 9460 x 9460 x 3 bytes is just over 256 MiB: a white page with a black square.
    const uint32_t side = 9460, stride = side * 3 + 0;  // a multiple of 4
    std::vector<uint8_t> bmp = wt::MakeFlatPageBmp(1, 1);
    bmp.resize(54);
    const uint64_t bytes = uint64_t(stride) * side;
    bmp.resize(54 + bytes, 0xFF);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = uint8_t(v >> (8 * i));
    };
    le32(2, uint32_t(54 + bytes));
    le32(18, side);
    le32(22, side);
    le32(34, uint32_t(bytes));
    for (uint32_t y = 0; y < 100; ++y) std::memset(&bmp[54 + uint64_t(y) * stride], 0, 300);  // bottom-left

    {
        CPageImageWriter w;
        const std::string out = dir + "big.wbmp";
        w.Prepare(Whole(bmp, int32_t(side), int32_t(side)), Typed(9, 1), out.c_str());
        const std::string spill = w.GetSpillPath();
        ASSERT_FALSE(spill.empty());
        EXPECT_EQ(spill.rfind(tmp + "/zorv_", 0), 0u) << spill;
        EXPECT_EQ(spill.substr(spill.size() - 4), ".bmp");
        struct stat st{};
        ASSERT_EQ(::stat(spill.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(uint64_t(st.st_size), bmp.size());
        // The page is read from the file: spoil the memory copy to prove it.
        std::memset(&bmp[54], 0x00, 3 * 1000);
        ASSERT_TRUE(w.Write(out.c_str()));
        EXPECT_FALSE(wt::Exists(spill));
        EXPECT_TRUE(w.GetSpillPath().empty());
        // The top row is white, the bottom-left 100 x 100 square black.
        std::vector<uint8_t> f = wt::ReadFile(out);
        const size_t header = 2 + 2 + 2, rowBytes = (side + 7) / 8;
        ASSERT_EQ(f.size(), header + rowBytes * side);
        EXPECT_EQ(f[header], 0xFF);
        EXPECT_EQ(f[header + rowBytes * (side - 1)], 0x00);
        EXPECT_EQ(f[header + rowBytes * (side - 1) + 25], 0xFF);  // white in the file, black in memory
    }
    {
        // Without a usable temporary folder the page is read from memory (spoiled above).
        ::setenv("TMPDIR", (dir + "missing").c_str(), 1);
        CPageImageWriter w;
        const std::string out = dir + "memory.wbmp";
        w.Prepare(Whole(bmp, int32_t(side), int32_t(side)), Typed(9, 1), out.c_str());
        EXPECT_TRUE(w.GetSpillPath().empty());
        ASSERT_TRUE(w.Write(out.c_str()));
        std::vector<uint8_t> f = wt::ReadFile(out);
        const size_t header = 6, rowBytes = (side + 7) / 8;
        ASSERT_EQ(f.size(), header + rowBytes * side);
        EXPECT_EQ(f[header + rowBytes * (side - 1) + 25], 0x00);
    }
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

TEST(PageWriterSpill, OnlyPagesOverTheBoundSpill) {
    const std::string dir = wt::ScratchDir();
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    // The decision follows the page's size; a small block keeps the spill itself cheap.
    std::vector<uint8_t> bmp = wt::MakePageBmp(2, 2);
    const struct {
        int32_t w, h;
        bool spills;
    } rows[] = {{5, 17895697, false},  // 268435455 bytes
                {2, 44739243, true},   // 268435458 bytes
                {65536, 65536, true},  // beyond 32 bits
                {-5, 100000000, false}};
    for (const auto& r : rows) {
        CPageImageWriter w;
        w.Prepare(Whole(bmp, r.w, r.h), Typed(1), "x");
        EXPECT_EQ(!w.GetSpillPath().empty(), r.spills) << r.w << "x" << r.h;
        if (r.spills) {
            EXPECT_EQ(wt::ReadFile(w.GetSpillPath()), bmp);
        }
        const std::string spill = w.GetSpillPath();
        w.Prepare(Whole(bmp, 2, 2), Typed(1), "x");  // the next page
        if (r.spills) {
            EXPECT_FALSE(wt::Exists(spill));
        }
    }
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace
