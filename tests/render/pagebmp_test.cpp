// The page BMP image built from synthetic rows: layout, padding, row order, reuse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raster/pagebmp.h"

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Top-down rows of width x height pixels, each byte a function of its position.
std::vector<uint8_t> Rows(int width, int height, int salt = 0) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * 3 * height);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + salt);
    return rows;
}

struct Size {
    int width, height;
    uint32_t stride;
};

class PageBmpLayout : public ::testing::TestWithParam<Size> {};

TEST_P(PageBmpLayout, HeaderRowsAndPadding) {
    const auto [width, height, stride] = GetParam();
    std::vector<uint8_t> rows = Rows(width, height);
    CPageBmp bmp;
    const uint8_t* file = bmp.getBmpFile(rows.data(), width * 3, width, height);
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(bmp.getBmpFileSize(), stride * height + 54);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file + 2), stride * height + 54);
    EXPECT_EQ(U32(file + 6), 0u);  // reserved
    EXPECT_EQ(U32(file + 10), 54u);
    EXPECT_EQ(U32(file + 14), 40u);
    EXPECT_EQ(U32(file + 18), static_cast<uint32_t>(width));
    EXPECT_EQ(U32(file + 22), static_cast<uint32_t>(height));  // positive: bottom-up
    EXPECT_EQ(U16(file + 26), 1u);
    EXPECT_EQ(U16(file + 28), 24u);
    EXPECT_EQ(U32(file + 30), 0u);
    EXPECT_EQ(U32(file + 34), stride * height);
    for (int off = 38; off < 54; off += 4) EXPECT_EQ(U32(file + off), 0u) << "offset " << off;

    for (int r = 0; r < height; ++r) {
        const uint8_t* fileRow = file + 54 + static_cast<size_t>(height - 1 - r) * stride;
        ASSERT_EQ(std::memcmp(fileRow, rows.data() + static_cast<size_t>(r) * width * 3, width * 3), 0)
            << "drawn row " << r;
        for (uint32_t pad = width * 3; pad < stride; ++pad) ASSERT_EQ(fileRow[pad], 0) << "row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PageBmpLayout,
                         ::testing::Values(Size{1020, 1320, 3060},  // already a multiple of 4
                                           Size{1021, 7, 3064},     // one fill byte per row
                                           Size{1, 1, 4},           // a single row: nothing swapped
                                           Size{2, 3, 8},           // odd height: middle row stays
                                           Size{3, 2, 12}));

TEST(PageBmp, BuiltOnceUntilInvalidatedThenReusesTheBlock) {
    std::vector<uint8_t> rows = Rows(5, 4);
    CPageBmp bmp;
    uint8_t* first = bmp.getBmpFile(rows.data(), 15, 5, 4);
    ASSERT_NE(first, nullptr);
    first[38] = 0x13;  // the page writer sets the resolution in place
    const std::vector<uint8_t> before(first, first + bmp.getBmpFileSize());

    // A second request returns the same, already converted block, even if the rows changed.
    std::vector<uint8_t> other = Rows(5, 4, 99);
    EXPECT_EQ(bmp.getBmpFile(other.data(), 15, 5, 4), first);
    EXPECT_EQ(std::vector<uint8_t>(first, first + bmp.getBmpFileSize()), before);

    // The next page of the same size is converted again, in the same block.
    bmp.Invalidate();
    uint8_t* second = bmp.getBmpFile(other.data(), 15, 5, 4);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second[38], 0);
    EXPECT_EQ(std::memcmp(second + 54 + 3 * 16, other.data(), 15), 0);  // top row is last
}

TEST(PageBmp, BottomUpSourceRows) {
    // Rows stored bottom-up: the pointer is at the top row and the row size negative.
    std::vector<uint8_t> rows = Rows(4, 3);
    CPageBmp bmp;
    const uint8_t* file = bmp.getBmpFile(rows.data() + 2 * 12, -12, 4, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::memcmp(file + 54, rows.data(), 36), 0);  // same order as stored
}

TEST(PageBmp, RefusesImagesABmpCannotHold) {
    CPageBmp bmp;
    uint8_t dummy[3] = {};
    EXPECT_EQ(bmp.getBmpFile(dummy, 300000, 100000, 20000), nullptr);  // 6 GB
    EXPECT_EQ(bmp.getBmpFile(nullptr, 3, 1, 1), nullptr);
    EXPECT_EQ(bmp.getBmpFile(dummy, 3, 0, 1), nullptr);
    EXPECT_EQ(bmp.getBmpFileSize(), 0u);
}

}  // namespace
