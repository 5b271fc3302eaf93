// The kit's Group 4 coder against libtiff's own: the same strip bytes for every run length of
// both colours, for random pages of every density, at widths around the byte and word edges,
// with several strips and with inverted rows.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "kit/ximag4.h"

using namespace vctest;

namespace {

struct Page {
    uint32_t width = 0;
    std::vector<std::vector<uint8_t>> rows;  // 1 black, first pixel in the high bit

    Page(uint32_t w, uint32_t h) : width(w), rows(h, std::vector<uint8_t>((w + 7) / 8, 0)) {}
    void Black(uint32_t y, uint32_t from, uint32_t to) {
        for (uint32_t x = from; x < to && x < width; ++x) rows[y][x / 8] |= uint8_t(0x80 >> (x % 8));
    }
};

std::vector<std::vector<uint8_t>> LibtiffStrips(const Page& page, uint32_t rowsPerStrip, const std::string& path) {
    TIFF* out = TIFFOpen(path.c_str(), "w");
    EXPECT_TRUE(out);
    if (!out) return {};
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(page.rows.size()));
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    for (uint32_t y = 0; y < page.rows.size(); ++y) {
        std::vector<uint8_t> row = page.rows[y];  // libtiff may change what it is given
        EXPECT_GE(TIFFWriteScanline(out, row.data(), y, 0), 0);
    }
    TIFFClose(out);

    std::vector<std::vector<uint8_t>> strips;
    TIFF* in = TIFFOpen(path.c_str(), "r");
    EXPECT_TRUE(in);
    if (!in) return {};
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(in); ++s) {
        std::vector<uint8_t> bytes(size_t(TIFFRawStripSize(in, s)));
        EXPECT_EQ(TIFFReadRawStrip(in, s, bytes.data(), tmsize_t(bytes.size())), tmsize_t(bytes.size()));
        strips.push_back(bytes);
    }
    TIFFClose(in);
    return strips;
}

std::vector<std::vector<uint8_t>> OurStrips(const Page& page, uint32_t rowsPerStrip, bool invert) {
    // Each row as a heap block of its exact size, so that a read past it is caught by the
    // address sanitizer.
    std::vector<std::unique_ptr<uint8_t[]>> rows;
    for (const auto& row : page.rows) {
        rows.emplace_back(new uint8_t[row.size()]);
        for (size_t i = 0; i < row.size(); ++i) rows.back()[i] = invert ? uint8_t(~row[i]) : row[i];
    }
    CxGroup4Coder coder(page.width);
    std::vector<std::vector<uint8_t>> strips;
    for (size_t top = 0; top < page.rows.size(); top += rowsPerStrip) {
        coder.BeginStrip();
        for (size_t y = top; y < top + rowsPerStrip && y < page.rows.size(); ++y) coder.Row(rows[y].get(), invert);
        strips.push_back(coder.EndStrip());
    }
    return strips;
}

void ExpectSameStrips(const Page& page, uint32_t rowsPerStrip, const std::string& path, const std::string& what) {
    const auto theirs = LibtiffStrips(page, rowsPerStrip, path);
    for (bool invert : {false, true}) {
        const auto ours = OurStrips(page, rowsPerStrip, invert);
        ASSERT_EQ(ours.size(), theirs.size()) << what;
        for (size_t s = 0; s < ours.size(); ++s) ASSERT_EQ(ours[s], theirs[s]) << what << ", strip " << s;
    }
}

class Group4 : public ScratchTest {};

TEST_F(Group4, EveryRunLengthOfBothColours) {
    // After a white row a row is coded in horizontal mode: white runs 0 to 2700 and black runs
    // 2700 to 1, past the 2560 make-up code; then runs longer than two of them.
    Page runs(5600, 2 * 2701 + 4);
    for (uint32_t k = 0; k <= 2700; ++k) runs.Black(2 * k, k, 2700);
    runs.Black(2 * 2701, 0, 5500);
    runs.Black(2 * 2701 + 2, 5300, 5600);
    ExpectSameStrips(runs, uint32_t(runs.rows.size()), Path("runs.tif"), "runs");
}

TEST_F(Group4, RandomPagesAtEdgeWidths) {
    std::mt19937 random(5);
    const uint32_t widths[] = {1, 2, 7, 8, 9, 31, 63, 64, 65, 127, 129, 403, 2550};
    int n = 0;
    for (uint32_t width : widths)
        for (double black : {0.02, 0.5, 0.98}) {
            // Runs of random length (pass and vertical modes), and single pixels at random.
            Page page(width, 40);
            for (uint32_t y = 0; y < 40; ++y) {
                if (y % 2) {
                    for (uint32_t x = 0; x < width; ++x)
                        if (std::uniform_real_distribution<>(0, 1)(random) < black) page.Black(y, x, x + 1);
                } else {
                    bool on = std::uniform_real_distribution<>(0, 1)(random) < black;
                    for (uint32_t x = 0; x < width; on = !on) {
                        const uint32_t run =
                            1 + random() % (on ? 1 + uint32_t(black * 60) : 1 + uint32_t((1 - black) * 60));
                        if (on) page.Black(y, x, x + run);
                        x += run;
                    }
                }
            }
            const std::string what = "width " + std::to_string(width) + ", black " + std::to_string(black);
            ExpectSameStrips(page, 40, Path("p" + std::to_string(n) + ".tif"), what);
            ExpectSameStrips(page, 7, Path("q" + std::to_string(n++) + ".tif"), what + ", strips of 7");
        }
}

}  // namespace
