// The EMF and WMF record writers, read back with emf2svg-conv, wmf2svg and ImageMagick.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "images.h"
#include "kit/ximage.h"
#include "meta/metafile.h"
#include "shell.h"
#include "svgread.h"

using namespace vctest;

namespace {

// Record names in the order emf2svg-conv lists them ("U_EMR_NAME   record: ...").
std::vector<std::string> EmfRecords(const std::string& dump) {
    // Every "U_EMR_" token is a candidate, but only one followed by whitespace and "record:" is
    // kept, so record names that appear inside field dumps are skipped.
    std::vector<std::string> names;
    for (size_t at = 0; (at = dump.find("U_EMR_", at)) != std::string::npos;) {
        size_t end = dump.find_first_of(" \t\n", at);
        size_t rec = dump.find_first_not_of(" \t", end);
        if (rec != std::string::npos && dump.compare(rec, 7, "record:") == 0)
            names.push_back(dump.substr(at, end - at));
        at = end;
    }
    return names;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian readers, the byte order WMF uses; they do no bounds checks.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Sets the process-wide reference device for its lifetime and restores the default when destroyed,
// even when an ASSERT leaves the test early.
class ReferenceDeviceGuard {
public:
    explicit ReferenceDeviceGuard(const vc::meta::ReferenceDevice& d) { vc::meta::SetReferenceDevice(d); }
    ~ReferenceDeviceGuard() { vc::meta::SetReferenceDevice(vc::meta::kDefaultReferenceDevice); }
};

TEST(EmfWriter, PageAtReferenceDevice) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    std::string path = dir + "page.emf";
    CxImage image;
    PaintImage(image, RampPage(1000, 1400));
    ASSERT_TRUE(vc::meta::WriteEnhMetafile(path, image, 1000, 1400));

    std::string dump = EmfDump(path);
    EXPECT_EQ(
        EmfRecords(dump),
        (std::vector<std::string>{"U_EMR_HEADER", "U_EMR_CREATEPEN", "U_EMR_SELECTOBJECT", "U_EMR_CREATEBRUSHINDIRECT",
                                  "U_EMR_SELECTOBJECT", "U_EMR_RECTANGLE", "U_EMR_SELECTOBJECT", "U_EMR_SELECTOBJECT",
                                  "U_EMR_DELETEOBJECT", "U_EMR_DELETEOBJECT", "U_EMR_SETSTRETCHBLTMODE",
                                  "U_EMR_STRETCHDIBITS", "U_EMR_EOF"}))
        << dump.substr(0, 3000);
    // rclFrame is in hundredths of a millimetre at the device's mm per pixel: 1000 x 508 / 1920 =
    // 264.58 mm gives 26458, and 1400 x 286 / 1080 = 370.74 mm gives 37074. rclBounds is
    // inclusive, hence 999 and 1399, and nRecords matches the 13 names above.
    for (const char* line :
         {"rclBounds:      {0,0,999,1399}", "rclFrame:       {0,0,26458,37074}", "nRecords:       13",
          "nHandles:       3", "Desc. A:  www", "szlDevice:      {1920,1080}", "szlMillimeters: {508,286}",
          "lopnWidth:{1,0} lopnColor:{255,255,255}", "lbStyle:0x00000000 lbColor:{255,255,255}",
          "rclBox:         {0,0,1000,1400}", "StockObject:    BLACK_PEN", "StockObject:    WHITE_BRUSH",
          "iMode:          0x00000003", "cSrc:           {1000,1400}", "cDest:          {1000,1400}",
          "biWidth:1000 biHeight:1400 biPlanes:1 biBitCount:24 biCompression:0", "dwRop :         0x00CC0020"}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line;
    }
    // nBytes in the header must equal the size of the file on disk.
    EXPECT_NE(dump.find("nBytes:         " + std::to_string(std::filesystem::file_size(path)) + "\n"),
              std::string::npos);

    Rgb rgb;
    // The SVG that emf2svg-conv writes next to the EMF is rasterised and must match the page pixel
    // for pixel.
    rgb = SvgImage(path + ".svg", dir + "raster.png");
    ASSERT_TRUE(rgb.width == 1000 && rgb.height == 1400);
    EXPECT_EQ(Compare(rgb, FromImage(image)).max, 0) << "the raster is not the page, right way up";
}

// A turned page: the raster and the rectangle both take the turned image's size; a stretch
// into another rectangle keeps the source size in the record.
TEST(EmfWriter, RectangleAndStretch) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage image;
    PaintImage(image, RampPage(140, 100));
    std::string path = dir + "stretch.emf";
    // The image is 140 x 100 but is written into a 100 x 140 rectangle.
    ASSERT_TRUE(vc::meta::WriteEnhMetafile(path, image, 100, 140));
    std::string dump = EmfDump(path);
    EXPECT_NE(dump.find("cSrc:           {140,100}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("cDest:          {100,140}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("rclBox:         {0,0,100,140}"), std::string::npos) << dump;
    // The frame is truncated, not rounded: 100 x 508 / 1920 = 26.458 mm gives 2645, and 140 x 286
    // / 1080 = 37.07 mm gives 3707.
    EXPECT_NE(dump.find("rclFrame:       {0,0,2645,3707}"), std::string::npos) << dump;
}

TEST(EmfWriter, FrameFollowsReferenceDevice) {
    struct Case {
        vc::meta::ReferenceDevice device;
        int32_t w, h, right, bottom;
    } cases[] = {
        {{1920, 1080, 508, 286}, 1000, 1400, 26458, 37074},
        {{1280, 1024, 340, 270}, 800, 600, 21250, 15820},
        {{1920, 1080, 508, 286}, 1, 1, 26, 26},
        {{1024, 768, 1000, 1000}, 30000, 30000, 2929687, 3906250},
    };
    for (const Case& c : cases) {
        vc::meta::Frame f = vc::meta::EmfFrame(c.w, c.h, c.device);
        EXPECT_EQ(f.right, c.right) << c.w;
        EXPECT_EQ(f.bottom, c.bottom) << c.h;
    }

    const ScratchDir scratch;

    const std::string path = scratch.path() + "device.emf";
    // The writer reads the global device, so the guard must be in place before the write and must
    // restore the default for later tests.
    ReferenceDeviceGuard guard({1280, 1024, 340, 270});
    CxImage image;
    PaintImage(image, RampPage(800, 600));
    ASSERT_TRUE(vc::meta::WriteEnhMetafile(path, image, 800, 600));
    std::string dump = EmfDump(path);
    EXPECT_NE(dump.find("rclFrame:       {0,0,21250,15820}"), std::string::npos) << dump.substr(0, 1200);
    EXPECT_NE(dump.find("szlDevice:      {1280,1024}"), std::string::npos);
    // szlMicrometers is the millimetre size times 1000.
    EXPECT_NE(dump.find("szlMicrometers: {340000,270000}"), std::string::npos);
}

TEST(WmfWriter, PageReadsBack) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    std::string path = dir + "page.wmf";
    CxImage image;
    // 301 x 3 = 903 bytes per row, padded to 904.
    PaintImage(image, RampPage(301, 203));  // odd width: padded rows
    ASSERT_TRUE(vc::meta::WriteWindowsMetafile(path, image, 301, 203));

    // Header and record chain as the format defines them.
    std::vector<uint8_t> b = ReadFile(path);
    ASSERT_GE(b.size(), 18u);
    // The WMF header fields: type 1, header size 9 words, version 0x0300, file size in 16-bit
    // words at offset 6, object count at 10 and largest record at 12.
    EXPECT_EQ(U16(b, 0), 1u);
    EXPECT_EQ(U16(b, 2), 9u);
    EXPECT_EQ(U16(b, 4), 0x0300u);
    EXPECT_EQ(U32(b, 6) * 2, b.size());
    EXPECT_EQ(U16(b, 10), 4u);
    std::vector<uint32_t> functions;
    uint32_t largest = 0;
    // Records start after the 9-word header. Each begins with its size in words and then its
    // function; function 0 is the last record and must end the file exactly.
    for (size_t at = 18; at + 6 <= b.size();) {
        uint32_t words = U32(b, at);
        functions.push_back(U16(b, at + 4));
        largest = std::max(largest, words);
        // A record shorter than its own 3-word prefix would make the walk stall or misread.
        ASSERT_GE(words, 3u);
        at += size_t(words) * 2;
        if (functions.back() == 0) {
            EXPECT_EQ(at, b.size());
            break;
        }
    }
    EXPECT_EQ(U32(b, 12), largest);
    EXPECT_EQ(functions, (std::vector<uint32_t>{0x02FA, 0x012D, 0x02FC, 0x012D, 0x041B, 0x02FA, 0x012D, 0x02FC, 0x012D,
                                                0x01F0, 0x01F0, 0x0107, 0x0F43, 0x0000}));

    int status = 0;
    std::string svg = dir + "page.svg";
    Shell("wmf2svg --inline -o " + Quote(svg) + " " + Quote(path) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    std::string text = ReadText(svg);
    EXPECT_NE(text.find("<rect x=\"0.500000\" y=\"0.500000\" width=\"301.000000\" height=\"203.000000\""),
              std::string::npos)
        << text.substr(0, 1000);
    EXPECT_NE(text.find("fill:white"), std::string::npos);
    Rgb rgb;
    rgb = SvgImage(svg, dir + "raster.png");
    ASSERT_TRUE(rgb.width == 301 && rgb.height == 203);
    EXPECT_EQ(Compare(rgb, FromImage(image)).max, 0) << "the raster is not the page, right way up";

    // ImageMagick draws it through libwmf: the page, and one pixel more for the pen.
    std::string id = Shell("identify-im6.q16 -format '%m %w %h' " + Quote(path) + " 2>&1");
    // ImageMagick's size is one pixel larger on each axis, so only the top-left 301 x 203 pixels
    // are compared.
    EXPECT_EQ(id, "WMF 302 204");
    Rgb drawn;
    drawn = DecodeFile(path);
    ASSERT_TRUE(drawn.width == 302 && drawn.height == 204);
    Rgb inner = Blank(301, 203);
    // Each row contributes 301 pixels of 3 bytes.
    for (uint32_t y = 0; y < 203; ++y) std::copy_n(drawn.At(0, y), 301 * 3, inner.At(0, y));
    EXPECT_EQ(Compare(inner, FromImage(image)).max, 0);
}

TEST(Metafile, RefusesWhatTheFormatCannotHold) {
    const ScratchDir scratch;
    const std::string dir = scratch.path();
    CxImage wide;
    // 32768 is one past the largest signed 16-bit value, the limit WMF coordinates can hold.
    ASSERT_TRUE(wide.Create(32768, 1, 24));
    CxImage tall;
    ASSERT_TRUE(tall.Create(2, 32768, 24));
    CxImage small;
    ASSERT_TRUE(small.Create(8, 8, 24));
    CxImage palette;
    ASSERT_TRUE(palette.Create(8, 8, 8));

    EXPECT_FALSE(vc::meta::WriteWindowsMetafile(dir + "wide.wmf", wide, 32768, 1));
    EXPECT_FALSE(vc::meta::WriteWindowsMetafile(dir + "tall.wmf", tall, 2, 32768));
    // A rectangle of 40000 is refused even when the image itself is small.
    EXPECT_FALSE(vc::meta::WriteWindowsMetafile(dir + "rect.wmf", small, 40000, 8));
    EXPECT_FALSE(vc::meta::WriteWindowsMetafile(dir + "palette.wmf", palette, 8, 8));
    EXPECT_FALSE(vc::meta::WriteEnhMetafile(dir + "palette.emf", palette, 8, 8));
    EXPECT_FALSE(vc::meta::WriteEnhMetafile(dir + "empty.emf", small, 0, 8));
    EXPECT_FALSE(vc::meta::WriteEnhMetafile(dir + "missing/folder.emf", small, 8, 8));
    // EMF has 32-bit coordinates, so the 32768-wide page is accepted; 32767 is the largest
    // accepted WMF side.
    EXPECT_TRUE(vc::meta::WriteEnhMetafile(dir + "wide.emf", wide, 32768, 1));
    EXPECT_TRUE(vc::meta::WriteWindowsMetafile(dir + "edge.wmf", small, 32767, 8));
    // A refused write must not leave a partial file behind.
    for (const char* name : {"wide.wmf", "tall.wmf", "rect.wmf", "palette.wmf", "palette.emf", "empty.emf"})
        EXPECT_FALSE(std::filesystem::exists(dir + name)) << name;
}

}  // namespace
