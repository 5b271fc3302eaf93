// CPageRasterizer against the generated fixtures: opening, parameters, sizes, the page
// limit, the text switch, failures, and the page BMP image's lifetime.
#include <gtest/gtest.h>

#include <GlobalParams.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "files.h"
#include "raster/pagerasterizer.h"

namespace {

using vctest::PdfFixture;

// A pixel's colour as three ints. The defaulted == lets EXPECT_EQ compare whole pixels, such as
// the constants kWhite and kBlack below.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Lets gtest print a failing pixel as rgb(r, g, b) rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A pixel of a page BMP image, (0, 0) being the top-left corner.
Rgb Pixel(const uint8_t* bmp, int x, int y) {
    // Width and height are read little-endian from the 40-byte info header at offsets 18 and 22.
    // The fourth byte is ignored, so this holds only for sizes below 2^24.
    const int width = bmp[18] | bmp[19] << 8 | bmp[20] << 16;
    const int height = bmp[22] | bmp[23] << 8 | bmp[24] << 16;
    // Each BMP row is padded to a multiple of 4 bytes, e.g. width 1003 gives 3009 bytes, rounded
    // up to a stride of 3012.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    // The positive height marks bottom-up rows, so image row y sits at file row height-1-y after
    // the 54-byte header. For height 1320, row 0 is the last row in the file.
    const uint8_t* p = bmp + 54 + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
    // The BMP stores each pixel as blue, green, red, so the bytes are read back in reverse.
    return {p[2], p[1], p[0]};
}

const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// Number of pixels in the rectangle [x0, x1) x [y0, y1) that are not white.
int Inked(const uint8_t* bmp, int x0, int y0, int x1, int y1) {
    // Checks every pixel of the rectangle one by one. A whole 612 x 792 page at 72 DPI is 484704
    // Pixel calls.
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += !(Pixel(bmp, x, y) == kWhite);
    return n;
}

// An open rasteriser with a page rendered at dpi.
struct Rendered {
    // The rasteriser is a member, so it lives as long as this struct and keeps the block that bmp
    // points into.
    CPageRasterizer r;
    const uint8_t* bmp = nullptr;
    uint32_t size = 0;

    // DPI and the text switch are set before RenderPage because they shape the render. The same
    // dpi goes to both axes. GetBmp fills size with the byte count of the page BMP image.
    Rendered(const std::string& pdf, int page, int dpi, int drawText = 1) {
        EXPECT_EQ(r.Open(PdfFixture(pdf).c_str(), nullptr, nullptr), RASTER_OPEN_OK) << pdf;
        r.SetParam(RASTER_PARAM_DPI, dpi, dpi);
        r.SetParam(RASTER_PARAM_DRAW_TEXT, drawText);
        EXPECT_EQ(r.RenderPage(page), 1) << pdf << " page " << page;
        bmp = r.GetBmp(&size);
        EXPECT_NE(bmp, nullptr);
    }
};

// --- Opening ------------------------------------------------------------------------

struct OpenCase {
    // Owner and user passwords are passed to Open as given, null included. result is the Open code
    // the case expects.
    const char* file;
    const char* owner;
    const char* user;
    int result;
};

// Null passwords are shown as "null", so a failing parameter prints readably.
std::ostream& operator<<(std::ostream& os, const OpenCase& c) {
    return os << c.file << " owner=" << (c.owner ? c.owner : "null") << " user=" << (c.user ? c.user : "null");
}

class OpenResult : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenResult, Table) {
    const OpenCase& c = GetParam();
    CPageRasterizer r;
    // "." maps to PdfFixture(""), the fixture folder itself, so Open is tried on a directory.
    const std::string path = std::string(c.file) == "." ? PdfFixture("") : PdfFixture(c.file);
    EXPECT_EQ(r.Open(path.c_str(), c.owner, c.user), c.result);
    // IsOpen is 1 only after RASTER_OPEN_OK. An encrypted file that stays locked leaves the object
    // closed.
    EXPECT_EQ(r.IsOpen(), c.result == RASTER_OPEN_OK ? 1 : 0);
    if (c.result == RASTER_OPEN_OK) {
        // Every fixture that opens in these tables has exactly one page, so each open case also
        // renders page 1.
        EXPECT_EQ(r.GetPageCount(), 1);
        EXPECT_EQ(r.RenderPage(1), 1);
    } else {
        // After a failed open the page count is 0, not a stale value.
        EXPECT_EQ(r.GetPageCount(), 0);
    }
}

// Null and empty passwords both open an unencrypted file. Missing, empty, non-PDF and folder paths
// all fail. A file with only an owner password opens with none.
INSTANTIATE_TEST_SUITE_P(Files, OpenResult,
                         ::testing::Values(OpenCase{"basic.pdf", nullptr, nullptr, RASTER_OPEN_OK},
                                           OpenCase{"basic.pdf", "", "", RASTER_OPEN_OK},
                                           OpenCase{"missing.pdf", nullptr, nullptr, RASTER_OPEN_FAILED},
                                           OpenCase{"empty.pdf", nullptr, nullptr, RASTER_OPEN_FAILED},
                                           OpenCase{"notpdf.pdf", nullptr, nullptr, RASTER_OPEN_FAILED},
                                           OpenCase{".", nullptr, nullptr, RASTER_OPEN_FAILED},  // a folder
                                           OpenCase{"enc_owner_only.pdf", nullptr, nullptr, RASTER_OPEN_OK}));

// Seven cases for each of three encryption methods, 21 in all. Either right password opens the
// file. Empty, wrong or missing passwords report RASTER_OPEN_ENCRYPTED, not a plain failure.
INSTANTIATE_TEST_SUITE_P(
    Passwords, OpenResult, ::testing::ValuesIn([] {
        std::vector<OpenCase> cases;
        for (const char* f : {"enc_aes256.pdf", "enc_aes128.pdf", "enc_rc4_128.pdf"}) {
            cases.push_back({f, nullptr, nullptr, RASTER_OPEN_ENCRYPTED});
            cases.push_back({f, "", "", RASTER_OPEN_ENCRYPTED});
            cases.push_back({f, nullptr, "userpw", RASTER_OPEN_OK});
            cases.push_back({f, "ownerpw", nullptr, RASTER_OPEN_OK});
            cases.push_back({f, "ownerpw", "userpw", RASTER_OPEN_OK});
            // Wrong passwords report the file as encrypted, which separates them from a file that
            // cannot be read.
            cases.push_back({f, "wrong", "wrong", RASTER_OPEN_ENCRYPTED});
            cases.push_back({f, "userpw", nullptr, RASTER_OPEN_ENCRYPTED});  // user password as owner
        }
        return cases;
    }()));

// Without a document every query returns 0 or null. Close still returns 1, and Open with a null
// path fails.
TEST(Rasterizer, NothingWorksWithoutADocument) {
    CPageRasterizer r;
    // size starts at 7 so that the check after GetBmp shows GetBmp writes 0 rather than leaving it
    // alone.
    uint32_t size = 7;
    EXPECT_EQ(r.IsOpen(), 0);
    EXPECT_EQ(r.GetPageCount(), 0);
    EXPECT_EQ(r.SetParam(RASTER_PARAM_ZOOM, 100), 0);
    EXPECT_EQ(r.SetParam(RASTER_PARAM_DRAW_TEXT, 0), 0);
    EXPECT_EQ(r.GetPageWidth(1), 0);
    EXPECT_EQ(r.RenderPage(1), 0);
    EXPECT_EQ(r.GetBmp(&size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(r.Close(), 1);
    EXPECT_EQ(r.Open(nullptr, nullptr, nullptr), RASTER_OPEN_FAILED);
}

// basic.pdf is 612 x 792 points, so at 120 DPI the bitmap is 612*120/72 = 1020 by 1320. Close
// drops the BMP image but keeps these dimensions.
TEST(Rasterizer, CloseReleasesTheDocumentAndKeepsTheBitmapSize) {
    Rendered p("basic.pdf", 1, 120);
    EXPECT_EQ(p.r.Close(), 1);
    EXPECT_EQ(p.r.IsOpen(), 0);
    // GetBmp accepts a null size pointer.
    EXPECT_EQ(p.r.GetBmp(nullptr), nullptr);
    EXPECT_EQ(p.r.GetBitmapWidth(), 1020);
    EXPECT_EQ(p.r.GetBitmapHeight(), 1320);
    // A second Open on the same object works, and opening again replaces the document.
    EXPECT_EQ(p.r.Open(PdfFixture("same_size.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    // Opening while open replaces the document: the count is basic.pdf's 1, not same_size.pdf's 3.
    EXPECT_EQ(p.r.Open(PdfFixture("basic.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    EXPECT_EQ(p.r.GetPageCount(), 1);
}

// --- Parameters and sizes -----------------------------------------------------------

TEST(Rasterizer, SetParamAcceptsAndRefuses) {
    CPageRasterizer r;
    ASSERT_EQ(r.Open(PdfFixture("basic.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    EXPECT_EQ(r.GetPageWidth(1), 612);  // 72 DPI, zoom 100 when new
    EXPECT_EQ(r.SetParam(RASTER_PARAM_DPI, 120, 120), 1);
    // The predicted width follows the DPI at once, without a render: 612 points at 120 DPI is
    // 1020.
    EXPECT_EQ(r.GetPageWidth(1), 1020);

    // Each refused value must return 0 and leave the size at 1020 x 1320. The refused values are a
    // DPI axis of 0 or below, a zoom of 0 or below, reserved values 0 and 4, and the unknown codes
    // 0 and 5.
    struct Refused {
        int code, a, b;
    };
    for (const Refused& c :
         {Refused{RASTER_PARAM_DPI, 0, 100}, Refused{RASTER_PARAM_DPI, 100, -1}, Refused{RASTER_PARAM_ZOOM, 0, 0},
          Refused{RASTER_PARAM_ZOOM, -50, 0}, Refused{RASTER_PARAM_RESERVED, 0, 0},
          Refused{RASTER_PARAM_RESERVED, 4, 0}, Refused{5, 1, 1}, Refused{0, 1, 1}}) {
        EXPECT_EQ(r.SetParam(c.code, c.a, c.b), 0) << "code " << c.code << " a " << c.a << " b " << c.b;
        EXPECT_EQ(r.GetPageWidth(1), 1020) << "a refused value changed the size";
        EXPECT_EQ(r.GetPageHeight(1), 1320);
    }
    // Reserved value 2 is accepted and does not change the size.
    EXPECT_EQ(r.SetParam(RASTER_PARAM_RESERVED, 2), 1);
    EXPECT_EQ(r.GetPageWidth(1), 1020);
    EXPECT_EQ(r.SetParam(RASTER_PARAM_DRAW_TEXT, 0), 1);
    // The text switch takes any value; 12345 is accepted like 1.
    EXPECT_EQ(r.SetParam(RASTER_PARAM_DRAW_TEXT, 12345), 1);
}

// The predicted and rendered sizes differ only for a page the render turns, where the bitmap swaps
// width and height.
struct SizeCase {
    const char* file;
    int zoom, xDpi, yDpi;
    int predictedWidth, predictedHeight;  // GetPageWidth/Height: crop box, no rotation
    int bitmapWidth, bitmapHeight;        // what RenderPage draws
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
    return os << c.file << " zoom " << c.zoom << " at " << c.xDpi << "x" << c.yDpi;
}

class PageSize : public ::testing::TestWithParam<SizeCase> {};

// Zoom and DPI multiply: width is points × dpi/72 × zoom/100. The prediction is checked before the
// render and the bitmap after it.
TEST_P(PageSize, PredictedAndRendered) {
    const SizeCase& c = GetParam();
    CPageRasterizer r;
    ASSERT_EQ(r.Open(PdfFixture(c.file).c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    ASSERT_EQ(r.SetParam(RASTER_PARAM_ZOOM, c.zoom), 1);
    ASSERT_EQ(r.SetParam(RASTER_PARAM_DPI, c.xDpi, c.yDpi), 1);
    EXPECT_EQ(r.GetPageWidth(1), c.predictedWidth);
    EXPECT_EQ(r.GetPageHeight(1), c.predictedHeight);
    ASSERT_EQ(r.RenderPage(1), 1);
    EXPECT_EQ(r.GetBitmapWidth(), c.bitmapWidth);
    EXPECT_EQ(r.GetBitmapHeight(), c.bitmapHeight);
    uint32_t size = 0;
    const uint8_t* bmp = r.GetBmp(&size);
    ASSERT_NE(bmp, nullptr);
    // Stride as in Pixel, e.g. 1003 × 3 = 3009 is padded to 3012. The size is stride × height plus
    // the 54-byte header.
    const uint32_t stride = (c.bitmapWidth * 3 + 3) / 4 * 4;
    EXPECT_EQ(size, stride * c.bitmapHeight + 54);
}

// Zoom 133 at 120 DPI gives 612 × 159.6/72 = 1356.6, rounded to 1357, and 792 × 159.6/72 = 1755.6,
// rounded to 1756. At 150 x 100 DPI the width is 612 × 150/72 = 1275 and the height is 792 ×
// 100/72 = 1100.
INSTANTIATE_TEST_SUITE_P(Cases, PageSize,
                         ::testing::Values(SizeCase{"basic.pdf", 100, 120, 120, 1020, 1320, 1020, 1320},
                                           SizeCase{"basic.pdf", 150, 120, 120, 1530, 1980, 1530, 1980},  // 180 DPI
                                           SizeCase{"basic.pdf", 100, 150, 100, 1275, 1100, 1275, 1100},
                                           SizeCase{"basic.pdf", 133, 120, 120, 1357, 1756, 1357, 1756},  // 159.6 DPI
                                           SizeCase{"odd_width.pdf", 100, 120, 120, 1003, 667, 1003, 667},
                                           SizeCase{"rotated90.pdf", 100, 120, 120, 1020, 1320, 1320, 1020},
                                           SizeCase{"crop_smaller.pdf", 100, 120, 120, 500, 667, 500, 667},
                                           SizeCase{"same_size.pdf", 100, 120, 120, 500, 333, 500,
                                                    333}));  // rounded, not up

TEST(Rasterizer, PagesOutsideTheDocument) {
    CPageRasterizer r;
    ASSERT_EQ(r.Open(PdfFixture("same_size.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    ASSERT_EQ(r.GetPageCount(), 3);
    // Pages count from 1. Page 0, negative pages and the count plus one all give 0 sizes and a
    // failed render.
    for (int page : {0, -1, 4}) {
        EXPECT_EQ(r.GetPageWidth(page), 0) << page;
        EXPECT_EQ(r.GetPageHeight(page), 0) << page;
        EXPECT_EQ(r.RenderPage(page), 0) << page;
    }
}

// --- Failures that must not pass as pages -------------------------------------------

TEST(Rasterizer, EmptyCropBoxIsRefused) {
    // Page 2 renders first, so a bitmap exists when page 1 fails. The failure must discard it, not
    // leave page 2's image behind.
    CPageRasterizer r;
    ASSERT_EQ(r.Open(PdfFixture("zero_crop.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    EXPECT_EQ(r.GetPageWidth(1), 0);
    EXPECT_EQ(r.RenderPage(2), 1);
    EXPECT_EQ(r.RenderPage(1), 0);
    EXPECT_EQ(r.GetBmp(nullptr), nullptr) << "the previous page must not be handed out for a failed one";

    CPageRasterizer outside;
    ASSERT_EQ(outside.Open(PdfFixture("crop_outside.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    // A second fixture's page 1 also fails to render.
    EXPECT_EQ(outside.RenderPage(1), 0);
}

// Page 1 renders, then the page that cannot be loaded gives a 0 width and a failed render, and
// GetBmp turns null.
TEST(Rasterizer, PageThatCannotBeLoadedFails) {
    CPageRasterizer r;
    ASSERT_EQ(r.Open(PdfFixture("broken_page.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    ASSERT_EQ(r.GetPageCount(), 2);
    ASSERT_EQ(r.RenderPage(1), 1);
    EXPECT_EQ(r.GetPageWidth(2), 0);
    EXPECT_EQ(r.RenderPage(2), 0) << "Poppler draws nothing for it and must not pass page 1's raster off as page 2";
    EXPECT_EQ(r.GetBmp(nullptr), nullptr);
}

TEST(Rasterizer, RasterTooLargeForPopplerFailsThePage) {
    // 14400 x 14400 points at 1200 DPI: 240000 pixels a side, beyond what Poppler can hold.
    CPageRasterizer r;
    ASSERT_EQ(r.Open(PdfFixture("max_page.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    // The predicted width is still reported in full (14400 × 1200/72). Only RenderPage fails, and
    // it leaves no bitmap.
    ASSERT_EQ(r.SetParam(RASTER_PARAM_DPI, 1200, 1200), 1);
    EXPECT_EQ(r.GetPageWidth(1), 240000);
    EXPECT_EQ(r.RenderPage(1), 0);
    EXPECT_EQ(r.GetBmp(nullptr), nullptr);
}

// --- The page limit -----------------------------------------------------------------

TEST(PageLimit, WidePageIsCutTo14400PointsAndSkipsOversizedImages) {
    // At 72 DPI the limit in points equals pixels, so the 20000-point page draws 14400 pixels
    // wide. The clamp flag is set, and images too wide for the cut page are skipped while later
    // content is still drawn.
    Rendered p("huge_wide.pdf", 1, 72);
    EXPECT_EQ(p.r.GetPageWidth(1), 20000);
    EXPECT_EQ(p.r.GetBitmapWidth(), 14400);
    EXPECT_EQ(p.r.GetBitmapHeight(), 300);
    EXPECT_EQ(p.r.IsPageClamped(), 1);
    EXPECT_EQ(Pixel(p.bmp, 5000, 70), kWhite) << "the 15000-sample image is left out";
    EXPECT_EQ(Pixel(p.bmp, 5000, 230), kBlack) << "the 14000-sample image is drawn";
    EXPECT_EQ(Pixel(p.bmp, 12100, 150), (Rgb{0, 255, 0})) << "content after the skipped inline image";
}

TEST(PageLimit, LimitScalesWithTheResolution) {
    // At 144 DPI the same 14400-point limit is 28800 pixels, and the 300-point height becomes 600.
    Rendered p("huge_wide.pdf", 1, 144);
    EXPECT_EQ(p.r.GetBitmapWidth(), 28800);
    EXPECT_EQ(p.r.GetBitmapHeight(), 600);
    EXPECT_EQ(p.r.IsPageClamped(), 1);
}

TEST(PageLimit, PageOfExactly14400PointsIsNotLimited) {
    // The limit applies only above 14400 points. Here the 15000-sample image that a clamped page
    // skips is drawn.
    Rendered p("limit_exact.pdf", 1, 72);
    EXPECT_EQ(p.r.GetBitmapWidth(), 14400);
    EXPECT_EQ(p.r.IsPageClamped(), 0);
    EXPECT_EQ(Pixel(p.bmp, 5000, 70), kBlack) << "the 15000-sample image is drawn on an unlimited page";
    EXPECT_EQ(Pixel(p.bmp, 5000, 230), kBlack);
}

TEST(PageLimit, AppliesToTheTurnedPage) {
    // 300 x 20000 points turned by 90 degrees: 20000 points wide as drawn.
    Rendered p("tall_rotated.pdf", 1, 72);
    // GetPageWidth reports the unturned 300 points, while the limit cuts the turned width of 20000
    // to 14400.
    EXPECT_EQ(p.r.GetPageWidth(1), 300);
    EXPECT_EQ(p.r.GetBitmapWidth(), 14400);
    EXPECT_EQ(p.r.GetBitmapHeight(), 300);
    EXPECT_EQ(p.r.IsPageClamped(), 1);
}

// --- The text switch ----------------------------------------------------------------

class TextOff : public ::testing::TestWithParam<const char*> {};

// 612 x 792 covers the whole letter page at 72 DPI. Each render uses its own rasteriser, so the
// switch is the only difference.
TEST_P(TextOff, TextOnlyPageRendersBlank) {
    Rendered on(GetParam(), 1, 72, 1);
    EXPECT_GT(Inked(on.bmp, 0, 0, 612, 792), 500) << "the page shows its text normally";
    Rendered off(GetParam(), 1, 72, 0);
    EXPECT_EQ(Inked(off.bmp, 0, 0, 612, 792), 0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, TextOff, ::testing::Values("truetype.pdf", "type1.pdf", "cff.pdf", "cjk.pdf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(TextSwitch, Type3GlyphsStillPaintWithTextOff) {
    Rendered off("type3.pdf", 1, 72, 0);
    // Type 3 lines: baselines at y 600 (60 pt glyphs) and 450 (40 pt); Helvetica at 300.
    EXPECT_GT(Inked(off.bmp, 72, 792 - 660, 312, 792 - 600), 5000);
    // Rows are 792 minus the PDF y, since PDF y grows upward. The 40 pt line's baseline at 450
    // gives rows 302 to 342.
    EXPECT_GT(Inked(off.bmp, 72, 792 - 490, 232, 792 - 450), 2000);
    EXPECT_EQ(Inked(off.bmp, 60, 792 - 330, 600, 792 - 290), 0) << "Helvetica text is not painted";

    Rendered on("type3.pdf", 1, 72, 1);
    EXPECT_GT(Inked(on.bmp, 60, 792 - 330, 600, 792 - 290), 500);
    // A pixel inside a Type 3 glyph is the same whether text is on or off.
    EXPECT_EQ(Pixel(off.bmp, 100, 792 - 630), Pixel(on.bmp, 100, 792 - 630));
}

// The page's text acts as a clipping path. With text off the clip is dropped too, so the whole red
// rectangle is painted.
TEST(TextSwitch, ClipTextClipsNothingWithTextOff) {
    const Rgb red{255, 0, 0};
    Rendered on("clip_text.pdf", 1, 72, 1);
    EXPECT_EQ(Pixel(on.bmp, 45, 792 - 365), kWhite) << "outside the glyphs the fill is clipped away";
    Rendered off("clip_text.pdf", 1, 72, 0);
    EXPECT_EQ(Pixel(off.bmp, 45, 792 - 365), red);
    // The rectangle is 520 pixels wide and 160 high, all red: 83200 inked pixels.
    EXPECT_EQ(Inked(off.bmp, 40, 792 - 520, 560, 792 - 360), 520 * 160);
}

// The text switch is set once and still holds on the second render.
TEST(TextSwitch, StaysSetForLaterPages) {
    CPageRasterizer r;
    ASSERT_EQ(r.Open(PdfFixture("truetype.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    ASSERT_EQ(r.SetParam(RASTER_PARAM_DRAW_TEXT, 0), 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.RenderPage(1), 1);
        EXPECT_EQ(Inked(r.GetBmp(nullptr), 0, 0, 612, 792), 0) << "render " << i;
    }
}

// --- Printing semantics -------------------------------------------------------------

TEST(Rasterizer, DrawsOnlyAnnotationsFlaggedForPrinting) {
    // Only the annotation with the print flag is drawn.
    Rendered p("annotations.pdf", 1, 72);
    EXPECT_EQ(Pixel(p.bmp, 150, 792 - 550), kWhite) << "annotation without the print flag";
    EXPECT_EQ(Pixel(p.bmp, 350, 792 - 550), (Rgb{0, 255, 0})) << "annotation with the print flag";
}

// --- The page BMP image's lifetime --------------------------------------------------

TEST(PageImage, SameSizedPagesShareOneBlockConvertedPerPage) {
    // same_size.pdf has two pages of one size and a third of another, so the test can follow the
    // block across pages.
    CPageRasterizer r;
    ASSERT_EQ(r.Open(PdfFixture("same_size.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    ASSERT_EQ(r.RenderPage(1), 1);
    uint32_t size1 = 0, size1b = 0;
    uint8_t* first = r.GetBmp(&size1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Pixel(first, 150, 100), (Rgb{255, 0, 0}));
    first[38] = 0x42;  // a mark in the block's header
    EXPECT_EQ(r.GetBmp(&size1b), first) << "asked twice after one render: the same block";
    EXPECT_EQ(first[38], 0x42) << "and not converted again";
    EXPECT_EQ(size1b, size1);

    // A new render of the same size reuses the block. The reconversion clears the mark and shows
    // page 2's blue.
    ASSERT_EQ(r.RenderPage(2), 1);
    uint32_t size2 = 0;
    uint8_t* second = r.GetBmp(&size2);
    EXPECT_EQ(second, first);
    EXPECT_EQ(size2, size1);
    EXPECT_EQ(second[38], 0);
    EXPECT_EQ(Pixel(second, 150, 100), (Rgb{0, 0, 255}));

    ASSERT_EQ(r.RenderPage(3), 1);
    uint32_t size3 = 0;
    const uint8_t* third = r.GetBmp(&size3);
    ASSERT_NE(third, nullptr);
    // 200 pixels × 3 = 600 bytes, already a multiple of 4, so the size is 600 × 100 + 54 = 60054.
    EXPECT_EQ(size3, 200u * 3 * 100 + 54);
    EXPECT_EQ(Pixel(third, 100, 50), (Rgb{0, 255, 0}));
}

// --- Poppler's shared settings ------------------------------------------------------

TEST(Rasterizer, SettingsObjectLivesFromFirstToLastRasterizer) {
    // The shared globalParams exists only while a rasteriser does: the first constructor creates
    // it and the last destructor frees it. The test needs none alive at its start.
    ASSERT_EQ(CPageRasterizer::GetGlobalParamsUsers(), 0);
    ASSERT_EQ(globalParams, nullptr);
    auto a = std::make_unique<CPageRasterizer>();
    GlobalParams* shared = globalParams.get();
    ASSERT_NE(shared, nullptr);
    auto b = std::make_unique<CPageRasterizer>();
    EXPECT_EQ(globalParams.get(), shared);
    EXPECT_EQ(CPageRasterizer::GetGlobalParamsUsers(), 2);
    a.reset();
    EXPECT_EQ(globalParams.get(), shared);
    EXPECT_EQ(b->Open(PdfFixture("basic.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    EXPECT_EQ(b->RenderPage(1), 1);
    // Destroying the last user frees the settings and resets the count to 0.
    b.reset();
    EXPECT_EQ(globalParams, nullptr);
    EXPECT_EQ(CPageRasterizer::GetGlobalParamsUsers(), 0);

    // A later rasteriser makes a new one.
    CPageRasterizer c;
    // A rasteriser made after that creates a fresh settings object, and CJK text renders with it.
    EXPECT_NE(globalParams, nullptr);
    EXPECT_EQ(c.Open(PdfFixture("cjk.pdf").c_str(), nullptr, nullptr), RASTER_OPEN_OK);
    EXPECT_EQ(c.RenderPage(1), 1);
}

}  // namespace
