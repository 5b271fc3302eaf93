// The kit's TIFF encoder: photometric rules, compressions, JPEG in YCbCr, appended pages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "files.h"
#include "images.h"
#include "kit/ximage.h"
#include "kit/ximatif.h"
#include "shell.h"

using namespace vctest;

namespace {

// Opens the YCbCr helpers for direct checks.
class ProbeTIF : public CxImageTIF {
public:
    using CxImageTIF::CvtClump;
    using CxImageTIF::RoundUp;
    using CxImageTIF::SetupYCbCr;
    using CxImageTIF::V2Code;
};

// Six page kinds: 24-bit colour, two 1-bit pages whose palettes are mirror images, a 4-bit and an
// 8-bit palette, and an 8-bit grey ramp.
enum class Fill { Colour24, BlackFirst1, WhiteFirst1, Colour4, Grey8, Colour8 };

// Reuses the given image and recreates it with the chosen depth. A multipage stream can therefore
// fill the same object page after page.
void MakeImage(CxImage& image, Fill fill, uint32_t w, uint32_t h) {
    switch (fill) {
        case Fill::Colour24: PaintImage(image, RampPage(w, h)); return;
        case Fill::BlackFirst1:
        case Fill::WhiteFirst1: {
            // The 1-bit pages differ only in palette order, so the encoder must reach min-is-white
            // from either order. The pixels form a checker of cells 3 columns wide and 5 rows
            // tall.
            image.Create(w, h, 1);
            RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0};
            bool blackFirst = fill == Fill::BlackFirst1;
            image.SetPaletteColor(0, blackFirst ? black : white);
            image.SetPaletteColor(1, blackFirst ? white : black);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) image.SetPixelIndex(x, y, uint8_t(((x / 3) ^ (y / 5)) & 1));
            return;
        }
        case Fill::Colour4:
        case Fill::Colour8: {
            uint32_t bpp = fill == Fill::Colour4 ? 4 : 8;
            image.Create(w, h, bpp);
            // The palette entries wrap in uint8_t. Entry 10, for example, is {114, 145, 50},
            // because 10·37 = 370 wraps to 114.
            for (uint32_t i = 0; i < image.GetNumColors(); ++i)
                image.SetPaletteColor(uint8_t(i), RGBQUAD{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5), 0});
            // Index (x/4 + 3y) mod the colour count. At 4 bits (16 colours), x = 9 and y = 2 gives
            // 2 + 6 = 8.
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    image.SetPixelIndex(x, y, uint8_t((x / 4 + y * 3) % image.GetNumColors()));
            return;
        }
        case Fill::Grey8:
            image.Create(w, h, 8);
            image.SetGrayPalette();
            // x·2 + y wraps in uint8_t. On a 203-wide page, x = 200 and y = 0 gives 400, which
            // stores 144.
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) image.SetPixelIndex(x, y, uint8_t(x * 2 + y));
            return;
    }
}

// Stderr is merged into the returned text, so tiffinfo warnings show up in the checked output.
std::string TiffInfo(const std::string& path, const std::string& flags = "") {
    return Shell("tiffinfo " + flags + " " + Quote(path) + " 2>&1");
}

// The expected triples match the full-range JPEG conversion. For red, Y = 0.299·255 ≈ 76, Cb = 128
// − 0.1687·255 ≈ 85, and Cr = 128 + 0.5·255 = 255.5, which is held at 255. Greys keep both chroma
// values at 128.
TEST(TiffYCbCr, CheckValues) {
    struct Case {
        uint8_t r, g, b;
        int y, cb, cr;
    } cases[] = {
        {0, 0, 0, 0, 128, 128},   {255, 255, 255, 255, 128, 128}, {128, 128, 128, 128, 128, 128},
        {255, 0, 0, 76, 85, 255}, {0, 0, 255, 29, 255, 107},
    };
    ProbeTIF tif;
    // SetupYCbCr runs before any CvtClump call, so the conversion below uses the coefficients it
    // prepares.
    tif.SetupYCbCr();
    for (const Case& c : cases) {
        uint8_t rgb[3] = {c.r, c.g, c.b};
        uint8_t out[3] = {};
        // Converting one pixel is expected to return the output pointer advanced past exactly the
        // three samples written.
        EXPECT_EQ(tif.CvtClump(out, rgb, 1, 1, 3), out + 3);
        EXPECT_EQ(out[0], c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(out[1], c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(out[2], c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
    // A value above the range is expected to come back held at the upper bound of 255.
    EXPECT_EQ(ProbeTIF::V2Code(300.f, 0, 255, 255), 255);
    // RoundUp lifts 13 to the next multiple of 8, which is 16. A value that is already a multiple,
    // such as 16, stays as it is.
    EXPECT_EQ(ProbeTIF::RoundUp(13, 8), 16u);
    EXPECT_EQ(ProbeTIF::RoundUp(16, 8), 16u);
}

// One row of the codec table. `codec` is the numeric option passed to SetCodecOption.
// `compression` and `photometric` are the exact texts tiffinfo must print for them.
struct CodecCase {
    const char* name;
    Fill fill;
    uint32_t codec;  // 0: the encoder's default
    const char* compression;
    const char* photometric;
    bool predictor;
    int tolerance;  // largest allowed sample difference after decoding
};

// Makes failure messages show the case name instead of the raw bytes of the struct.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class TiffCodec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(TiffCodec, WritesAndDecodes) {
    const CodecCase& c = GetParam();
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    std::string path = dir + "page.tif";
    CxImageTIF image;
    // 203 × 61 is a multiple of neither 8 nor 16, so the last rows and columns do not fill whole
    // blocks.
    MakeImage(image, c.fill, 203, 61);
    image.SetXDPI(150);
    image.SetYDPI(75);
    image.SetJpegQuality(90);
    // A codec of 0 leaves the choice to the encoder. The table expects JPEG for 24-bit, Group 4
    // for 1-bit and LZW for 4-bit palettes.
    image.SetCodecOption(c.codec, CXIMAGE_FORMAT_TIF);
    ASSERT_TRUE(image.Save(path.c_str(), CXIMAGE_FORMAT_TIF)) << image.GetLastError();

    std::string info = TiffInfo(path);
    EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.compression + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.photometric + "\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("Predictor: horizontal differencing") != std::string::npos, c.predictor) << info;
    EXPECT_NE(info.find("Resolution: 150, 75 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 203 Image Length: 61"), std::string::npos) << info;
    // A single saved page is not written with a page name. Only appended stream pages get one.
    EXPECT_EQ(info.find("PageName"), std::string::npos) << info;
    if (std::string(c.photometric) == "YCbCr") {
        EXPECT_NE(info.find("YCbCr Subsampling: 1, 1"), std::string::npos) << info;
    }

    int status = 0;
    // The order of the redirections sends stderr into the captured pipe and stdout to /dev/null.
    // The result is non-empty only if decoding every strip reported something.
    std::string decoded = Shell("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(decoded, "");

    Rgb rgb;
    rgb = DecodeFile(path);
    ASSERT_TRUE(rgb.width == 203 && rgb.height == 61);
    Diff d = Compare(rgb, FromImage(image));
    EXPECT_LE(d.max, c.tolerance);
    // Lossy cases also bound the mean error, so a few stray samples at the tolerance cannot hide a
    // shifted image.
    if (c.tolerance > 0) {
        EXPECT_LT(d.mean, 1.5);
    }
}

// Each case's name becomes the test suffix, such as TiffCodec/WritesAndDecodes/rgb_lzw.
INSTANTIATE_TEST_SUITE_P(
    Depths, TiffCodec,
    ::testing::Values(
        CodecCase{"rgb_default_jpeg", Fill::Colour24, 0, "JPEG", "YCbCr", false, 40},
        CodecCase{"rgb_jpeg", Fill::Colour24, 19999, "JPEG", "YCbCr", false, 40},
        CodecCase{"rgb_lzw", Fill::Colour24, 5, "LZW", "RGB color", true, 0},
        CodecCase{"rgb_packbits", Fill::Colour24, 32773, "PackBits", "RGB color", false, 0},
        CodecCase{"rgb_none", Fill::Colour24, 1, "None", "RGB color", false, 0},
        CodecCase{"bw_default_g4", Fill::BlackFirst1, 0, "CCITT Group 4", "min-is-white", false, 0},
        CodecCase{"wb_g4", Fill::WhiteFirst1, 4, "CCITT Group 4", "min-is-white", false, 0},
        CodecCase{"bw_g3", Fill::BlackFirst1, 3, "CCITT Group 3", "min-is-white", false, 0},
        CodecCase{"bw_rle", Fill::BlackFirst1, 2, "CCITT RLE", "min-is-white", false, 0},
        CodecCase{"bw_none", Fill::BlackFirst1, 1, "None", "min-is-white", false, 0},
        CodecCase{"bw_lzw", Fill::WhiteFirst1, 5, "LZW", "min-is-white", false, 0},
        CodecCase{"pal4_default_lzw", Fill::Colour4, 0, "LZW", "palette color (RGB from colormap)", false, 0},
        CodecCase{"pal4_packbits", Fill::Colour4, 32773, "PackBits", "palette color (RGB from colormap)", false, 0},
        CodecCase{"pal8_lzw", Fill::Colour8, 5, "LZW", "palette color (RGB from colormap)", true, 0},
        CodecCase{"grey8_lzw", Fill::Grey8, 5, "LZW", "min-is-black", true, 0},
        CodecCase{"grey8_none", Fill::Grey8, 1, "None", "min-is-black", false, 0},
        CodecCase{"grey8_jpeg", Fill::Grey8, 19999, "JPEG", "min-is-black", false, 16}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// A page taller than one strip ends with a shorter strip; every strip decodes.
TEST(TiffYCbCr, ShortLastStrip) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    std::string path = dir + "tall.tif";
    CxImageTIF image;
    // No codec is set, so the 24-bit page takes the encoder's default, which the table above
    // expects to be JPEG.
    PaintImage(image, RampPage(1000, 1003, true));
    image.SetJpegQuality(75);
    ASSERT_TRUE(image.Save(path.c_str(), CXIMAGE_FORMAT_TIF)) << image.GetLastError();
    std::string info = Shell("tiffinfo -s " + Quote(path) + " 2>&1");
    EXPECT_NE(info.find("Rows/Strip: 8\n"), std::string::npos) << info.substr(0, 800);
    // 1003 rows at 8 rows per strip make 125 full strips plus a last strip of 3 rows, 126 in all.
    EXPECT_NE(info.find("126 Strips:"), std::string::npos) << info.substr(0, 800);
    int status = 0;
    // The -D decode reads every strip, including the 3-row one, and must print nothing.
    EXPECT_EQ(Shell("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null", &status), "");
    EXPECT_EQ(status, 0);
    Rgb rgb;
    rgb = DecodeFile(path);
    ASSERT_TRUE(rgb.width == 1000 && rgb.height == 1003);
    Diff d = Compare(rgb, FromImage(image));
    EXPECT_LE(d.max, 8);
    EXPECT_LT(d.mean, 1.0);
}

// A plain kit image (not the TIFF object) saves through the codec table.
TEST(TiffEncoder, PlainImageSaves) {
    const ScratchDir scratch;
    const std::string path = scratch.path() + "plain.tif";
    CxImage image;
    MakeImage(image, Fill::Grey8, 31, 17);
    // Option 5 is the TIFF LZW code, so the grey page must decode with no sample difference at
    // all.
    image.SetCodecOption(5, CXIMAGE_FORMAT_TIF);
    ASSERT_TRUE(image.Save(path.c_str(), CXIMAGE_FORMAT_TIF)) << image.GetLastError();
    Rgb rgb;
    rgb = DecodeFile(path);
    ASSERT_TRUE(rgb.width == 31 && rgb.height == 17);
    EXPECT_EQ(Compare(rgb, FromImage(image)).max, 0);
}

// A compression the page cannot take fails quietly and leaves no file.
TEST(TiffEncoder, RefusedCompressionLeavesNothing) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    struct Case {
        Fill fill;
        // Each pair is a page and a compression it cannot take. Group 4 and Group 3 are
        // bilevel-only codes here given more bits. The JPEG choice used above is given an 8-bit
        // palette, and 12345 is an unknown code.
        uint32_t codec;
    } cases[] = {{Fill::Colour24, 4}, {Fill::Grey8, 3}, {Fill::Colour8, 19999}, {Fill::Colour4, 12345}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case writes to its own path, so the existence check cannot see a file left by an
        // earlier case.
        std::string path = dir + "refused" + std::to_string(n++) + ".tif";
        CxImageTIF image;
        MakeImage(image, c.fill, 40, 30);
        image.SetCodecOption(c.codec, CXIMAGE_FORMAT_TIF);
        ::testing::internal::CaptureStderr();
        // Stderr is captured around the save so that any message from the TIFF library fails the
        // test.
        EXPECT_FALSE(image.Save(path.c_str(), CXIMAGE_FORMAT_TIF)) << path;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(image.GetLastError(), "Error saving TIFF file");
        // The failed save must remove whatever it began to write.
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
}

// Keeps only the page-name, page-number and subfile-type lines, in file order, joined with
// newlines. Scanning starts after each newline, so text before the first newline is never
// examined.
std::string PageLines(const std::string& info) {
    std::string out;
    size_t pos = 0;
    while ((pos = info.find('\n', pos)) != std::string::npos) {
        size_t next = info.find('\n', pos + 1);
        // When no newline follows, the line runs to the end of the text.
        std::string line = info.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        if (line.find("PageName") != std::string::npos || line.find("Page Number") != std::string::npos ||
            line.find("Subfile Type") != std::string::npos)
            out += line + "\n";
        pos = next;
    }
    return out;
}

// Appended pages: one directory each, named and numbered; the stream ends with CloseStream.
TEST(TiffMultipage, ThreePages) {
    const ScratchDir scratch;
    const std::string path = scratch.path() + "three.tif";
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    // One CxImageTIF object carries the whole stream. Each MakeImage recreates its pixels before
    // the next Encode appends them.
    CxImageTIF pages;
    const Fill fills[3] = {Fill::Colour24, Fill::BlackFirst1, Fill::Colour4};
    std::vector<Rgb> expected;
    for (Fill fill : fills) {
        MakeImage(pages, fill, 64, 48);
        pages.SetCodecOption(0, CXIMAGE_FORMAT_TIF);
        // The second call replaces the 0 set just above. Colour pages use LZW (5), and the other
        // pages keep the encoder's default.
        pages.SetCodecOption(fill == Fill::Colour24 ? 5 : 0, CXIMAGE_FORMAT_TIF);
        // Passing true appends this page as a new directory in f.
        ASSERT_TRUE(pages.Encode(f, true)) << pages.GetLastError();
        // The pixels are snapshotted right after each append, because the next MakeImage
        // overwrites the same object.
        expected.push_back(FromImage(pages));
    }
    EXPECT_EQ(pages.GetStreamPages(), 3);
    // CloseStream finishes the TIFF stream before fclose releases the FILE it writes into.
    ASSERT_TRUE(pages.CloseStream());
    ASSERT_EQ(std::fclose(f), 0);

    std::string info = Shell("tiffinfo " + Quote(path) + " 2>&1");
    EXPECT_EQ(PageLines(info),
              "  Subfile Type: multi-page document (2 = 0x2)\n  Page Number: 1-1\n  PageName: Page 1\n"
              "  Subfile Type: multi-page document (2 = 0x2)\n  Page Number: 2-2\n  PageName: Page 2\n"
              "  Subfile Type: multi-page document (2 = 0x2)\n  Page Number: 3-3\n  PageName: Page 3\n")
        << info;
    EXPECT_EQ(Shell("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null"), "");
    for (int i = 0; i < 3; ++i) {
        Rgb rgb;
        // Frame i of the file must equal the i-th page appended, with no sample difference.
        rgb = DecodeFile(path, i);
        ASSERT_TRUE(rgb.width == 64 && rgb.height == 48) << i;
        EXPECT_EQ(Compare(rgb, expected[i]).max, 0) << i;
    }
}

// A page that fails while appending is cut out; the pages around it stay readable and
// numbered without a gap.
TEST(TiffMultipage, FailedPageIsDropped) {
    const ScratchDir scratch;
    const std::string path = scratch.path() + "dropped.tif";
    // The failing page is moved to the first, second and third position in turn.
    for (int failAt : {0, 1, 2}) {
        FILE* f = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        CxImageTIF pages;
        std::vector<Rgb> expected;
        for (int i = 0; i < 4; ++i) {
            // Grey pages and colour pages alternate, with widths 50 to 53, so each surviving page
            // can be told apart by its width.
            MakeImage(pages, i % 2 ? Fill::Colour24 : Fill::Grey8, 50 + i, 40);
            bool fail = i == failAt;
            // Group 4 cannot take more than 1 bit.
            pages.SetCodecOption(fail ? 4 : 5, CXIMAGE_FORMAT_TIF);
            ::testing::internal::CaptureStderr();
            // Every page must append or fail without printing to stderr. Only the page coded with
            // Group 4 is expected to fail.
            bool ok = pages.Encode(f, true);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(ok, !fail) << i;
            if (ok) expected.push_back(FromImage(pages));
        }
        // Four attempts with one failure leave three pages, renumbered 1 to 3.
        EXPECT_EQ(pages.GetStreamPages(), 3);
        ASSERT_TRUE(pages.CloseStream());
        ASSERT_EQ(std::fclose(f), 0);

        std::string info = Shell("tiffinfo " + Quote(path) + " 2>&1");
        EXPECT_NE(info.find("Page Number: 3-3\n  PageName: Page 3"), std::string::npos) << info;
        // No directory may keep the name of the fourth attempt, even when the failed page was an
        // earlier one.
        EXPECT_EQ(info.find("Page 4"), std::string::npos) << info;
        EXPECT_EQ(Shell("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null"), "") << failAt;
        for (int i = 0; i < 3; ++i) {
            Rgb rgb;
            // Expected widths come from the pages that did append, so after a failure at i = 1 the
            // widths are 50, 52 and 53.
            uint32_t w = expected[i].width;
            rgb = DecodeFile(path, i);
            ASSERT_TRUE(rgb.width == w && rgb.height == 40) << failAt << " " << i;
            EXPECT_EQ(Compare(rgb, expected[i]).max, 0) << failAt << " " << i;
        }
        // ImageMagick's identify prints one line per frame, so three lines means an independent
        // reader also sees exactly three pages.
        EXPECT_EQ(Shell("identify-im6.q16 " + Quote(path) + " 2>&1 | wc -l"), "3\n");
    }
}

// The disk fills up in the middle of a page: its strips and directory are cut off, and a
// later page that fits is still appended.
TEST(TiffMultipage, WriteFailsMidPage) {
    const ScratchDir scratch;
    const std::string path = scratch.path() + "midpage.tif";
    // Forking keeps the file-size limit and the ignored signal inside the child, away from the
    // test process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Uncompressed 24-bit pages need 64·64·3 = 12288 bytes, 400·400·3 = 480000 bytes and
        // 32·32·3 = 3072 bytes. Only the middle page overruns the 65536-byte limit.
        struct rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        FILE* f = std::fopen(path.c_str(), "w+b");
        CxImageTIF pages;
        int result = 0;
        const uint32_t sizes[3] = {64, 400, 32};
        for (int i = 0; i < 3; ++i) {
            PaintImage(pages, RampPage(sizes[i], sizes[i], true));
            pages.SetCodecOption(1, CXIMAGE_FORMAT_TIF);
            // Bits 0 to 2 record which of the three pages appended.
            if (pages.Encode(f, true)) result |= 1 << i;
        }
        // Bit 3 is set only if two pages were counted and both the stream and the FILE closed
        // cleanly.
        if (pages.GetStreamPages() == 2 && pages.CloseStream() && std::fclose(f) == 0) result |= 8;
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1 | 4 | 8 = 13: pages one and three appended, page two did not, and the close succeeded.
    EXPECT_EQ(WEXITSTATUS(status), 1 | 4 | 8);
    // The oversized page's partial strips must have been cut back, leaving the file under the
    // limit.
    EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
    std::string info = Shell("tiffinfo " + Quote(path) + " 2>&1");
    EXPECT_NE(info.find("Image Width: 64 Image Length: 64"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 32 Image Length: 32"), std::string::npos) << info;
    EXPECT_NE(info.find("Page Number: 2-2\n  PageName: Page 2"), std::string::npos) << info;
    // Nothing of the 400-pixel page, not even its size in a tag, may remain in the file.
    EXPECT_EQ(info.find("400"), std::string::npos) << info;
    EXPECT_EQ(Shell("tiffinfo -D " + Quote(path) + " 2>&1 >/dev/null"), "");
    Rgb rgb;
    CxImage small;
    // A fresh 32 × 32 ramp gives the expected pixels for the second frame, the third page that was
    // encoded.
    PaintImage(small, RampPage(32, 32, true));
    rgb = DecodeFile(path, 1);
    ASSERT_TRUE(rgb.width == 32 && rgb.height == 32);
    EXPECT_EQ(Compare(rgb, FromImage(small)).max, 0);
}

// A page fails and the file cannot be cut back (a file that may grow but not shrink): the
// stream takes no further page, even once writes work again, and its close reports the
// failure, rather than finishing the file around the broken page as whole.
TEST(TiffMultipage, FileThatCannotBeCutBack) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A memory file sealed against shrinking can still grow, but any truncation to a smaller
        // size fails. Exit code 100 marks a system without this.
        const int fd = memfd_create("pages.tif", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) _exit(100);
        FILE* f = fdopen(fd, "w+b");
        if (f == nullptr) _exit(100);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        // Only the soft limit is lowered and the hard limit is kept, so the child can raise it
        // back later.
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t roomy = limit.rlim_cur;
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        CxImageTIF pages;
        int result = 0;
        const uint32_t sizes[3] = {64, 400, 32};
        for (int i = 0; i < 3; ++i) {
            if (i == 2) {  // writes work again
                limit.rlim_cur = roomy;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            PaintImage(pages, RampPage(sizes[i], sizes[i], true));
            pages.SetCodecOption(1, CXIMAGE_FORMAT_TIF);
            if (pages.Encode(f, true)) result |= 1 << i;
            else if (i == 2 && std::string(pages.GetLastError()) == "Error saving TIFF file") result |= 16;
        }
        // Bit 3 stays clear if CloseStream reports failure.
        if (pages.CloseStream()) result |= 8;
        if (ftruncate(fd, 0) != 0) result |= 32;  // the file indeed cannot shrink
        std::fclose(f);
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Code 100 means the child could not set up the file at all, not that the encoder misbehaved.
    ASSERT_NE(WEXITSTATUS(status), 100) << "no sealed memory file";
    // Page 1 only; page 3 refused with the encoder's error; the close fails.
    EXPECT_EQ(WEXITSTATUS(status), 1 | 16 | 32);
}

// Appending only failed pages leaves a file without pages, and the stream reports it.
TEST(TiffMultipage, OnlyFailedPages) {
    const ScratchDir scratch;
    const std::string path = scratch.path() + "none.tif";
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    CxImageTIF pages;
    MakeImage(pages, Fill::Colour24, 20, 20);
    // Option 3 is Group 3, which a 24-bit page cannot take, so the only page fails.
    pages.SetCodecOption(3, CXIMAGE_FORMAT_TIF);
    EXPECT_FALSE(pages.Encode(f, true));
    EXPECT_STREQ(pages.GetLastError(), "Error saving TIFF file");
    // A failed page does not count toward the stream's pages.
    EXPECT_EQ(pages.GetStreamPages(), 0);
    // Closing a stream that took no page still succeeds and reports zero pages through
    // GetStreamPages.
    EXPECT_TRUE(pages.CloseStream());
    std::fclose(f);
}

}  // namespace
