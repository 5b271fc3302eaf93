// Page selections and the range parser.
#include <climits>
#include <vector>

#include "files.h"
#include "pagerange.h"
#include "settings.h"

namespace {

using Pages = std::vector<int>;
constexpr bool kFails = false;

// One row: the text, the page count it is parsed against, what ParsePageRange must return, and the
// pages NextPage must then hand out in order.
struct RangeCase {
    const char* text;
    int count;
    bool parses;
    Pages pages;
};

// The rows show the rules: a page past the count is clamped to it ("12" with 10 gives 10), and 0
// becomes page 1. An open start means 1 and an open end means the count. A reversed range adds
// nothing, and empty tokens between commas are skipped, but a text with no token fails. With count
// 0, "5" still gives 1 while "5-" gives nothing.
TEST(PageRange, ParsesAgainstThePageCount) {
    const RangeCase cases[] = {
        {"1,3,5-7", 10, true, {1, 3, 5, 6, 7}},
        {" 2 , 4 ", 10, true, {2, 4}},
        {",2,", 10, true, {2}},
        {",,,2,,5,,", 10, true, {2, 5}},
        {"3,3", 10, true, {3, 3}},  // duplicates kept
        {"5-3", 10, true, {}},      // parses, yields nothing
        {"2-1,4", 10, true, {4}},
        {"12", 10, true, {10}},
        {"8-12", 10, true, {8, 9, 10}},
        {"12-15", 10, true, {10}},
        {"12-", 10, true, {10}},
        {"-12", 10, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"0", 10, true, {1}},
        {"-0", 10, true, {1}},
        {"0-", 10, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"0-0", 10, true, {1}},
        {"007", 10, true, {7}},
        {"99999999999999999999", 10, true, {10}},  // saturates
        {"1-99999999999999999999", 3, true, {1, 2, 3}},
        {"99999999999999999999-", 3, true, {3}},
        {"1 2", 10, kFails, {}},
        {"1-2-3", 10, kFails, {}},
        {"-", 10, kFails, {}},
        {"a", 10, kFails, {}},
        {"1,x", 10, kFails, {}},  // one bad token fails the whole text
        {"1;2", 10, kFails, {}},
        {"1,\t2", 10, kFails, {}},
        {"1--2", 10, kFails, {}},
        {"--2", 10, kFails, {}},
        {"2--", 10, kFails, {}},
        {"+2", 10, kFails, {}},
        {"\xd9\xa3", 10, kFails, {}},  // a non-ASCII digit is no digit
        {"１", 10, kFails, {}},
        {"", 10, kFails, {}},
        {",,,", 10, kFails, {}},
        {"   ", 10, kFails, {}},
        // page count 0
        {"5", 0, true, {1}},
        {"5-", 0, true, {}},
        {"-5", 0, true, {1}},
        {"2-4", 0, true, {1}},
        // a negative page count (a document still needing its password)
        {"5", -4, kFails, {}},
        {"-5", -4, kFails, {}},
        {"5-", -4, kFails, {}},
        {"2-4", -4, true, {1}},
    };
    for (const RangeCase& c : cases) {
        vc::CPageRange range;
        // A fresh CPageRange per row keeps pages from an earlier row out of this one; a failing
        // row must also leave the range empty.
        EXPECT_EQ(range.ParsePageRange(c.text, c.count), c.parses) << '"' << c.text << "\" " << c.count;
        Pages got;
        for (int i = 0, n = range.GetCount(); i < n; ++i) got.push_back(range.NextPage());
        // After GetCount pages NextPage must return 0, so the range holds no page beyond its
        // count.
        EXPECT_EQ(range.NextPage(), 0);
        EXPECT_EQ(got, c.pages) << '"' << c.text << "\" " << c.count;
    }
}

// An unknown selection code (6, -1) or a custom text that fails gives an empty list. FIRST gives
// page 1 even with count 0, while LAST gives the count itself, here 0.
TEST(PageRange, SelectionsBuildTheList) {
    struct Case {
        int sel;
        const char* custom;
        int count;
        Pages pages;
    } cases[] = {
        {vc::PAGESEL_ALL, "", 4, {1, 2, 3, 4}},
        {vc::PAGESEL_ALL, "", 0, {}},
        {vc::PAGESEL_EVEN, "", 5, {2, 4}},
        {vc::PAGESEL_EVEN, "", 1, {}},
        {vc::PAGESEL_ODD, "", 1, {1}},
        {vc::PAGESEL_ODD, "", 5, {1, 3, 5}},
        {vc::PAGESEL_FIRST, "", 0, {1}},
        {vc::PAGESEL_LAST, "", 0, {0}},
        {vc::PAGESEL_LAST, "", 7, {7}},
        {vc::PAGESEL_CUSTOM, "3,1,1", 5, {3, 1, 1}},
        {vc::PAGESEL_CUSTOM, "1,x", 5, {}},
        {6, "1", 5, {}},
        {-1, "1", 5, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vc::BuildPageList(c.sel, c.custom, c.count), c.pages) << c.sel << " " << c.custom << " " << c.count;
}

TEST(PageRange, CustomListAppendsAndReadsOnly255Characters) {
    Pages list = {9};
    // BuildCustomPageList appends rather than replaces, so the 9 already in the list stays in
    // front.
    vc::BuildCustomPageList(list, "1-2", 5);
    EXPECT_EQ(list, (Pages{9, 1, 2}));
    // A text cut after 255 characters: the 256th character (a bad one) is never read.
    std::string text(254, ',');
    // 254 commas plus "2" make 255 characters, so only the x is cut; had it been read, the whole
    // text would fail, as "1,x" does above.
    text += "2x";
    Pages cut;
    vc::BuildCustomPageList(cut, text, 5);
    EXPECT_EQ(cut, (Pages{2}));
}

TEST(PageRange, TrimSpacesAndDigits) {
    // Only spaces are stripped, from both ends: a leading tab stays, and a text of spaces becomes
    // empty.
    for (auto [in, out] : {std::pair{"  a b  ", "a b"}, {"    ", ""}, {"\tx ", "\tx"}, {"", ""}}) {
        std::string text = in;
        vc::TrimSpaces(text);
        EXPECT_EQ(text, out);
    }
    EXPECT_TRUE(vc::CPageRange::IsAllDigits("0123456789"));
    // An empty text counts as not all digits, not as vacuously all digits.
    EXPECT_FALSE(vc::CPageRange::IsAllDigits(""));
    EXPECT_FALSE(vc::CPageRange::IsAllDigits("1a"));
}

}  // namespace
