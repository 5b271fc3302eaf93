// The default-settings dialog's rules as a table: colour entries, shown controls, enabled
// radios and the compression chosen, per type and colour; the opening keeps what was stored.
#include <gtest/gtest.h>

#include <string>

#include "conv.h"
#include "settings.h"
#include "settingsrules.h"

namespace {

using vc::SettingsControls;

// Radios as a text in the order of the compression index: "无 LZW JPEG PB G4 G3 RLE Zip".
std::string Radios(const std::array<bool, vc::COMP_COUNT>& flags) {
    static const char* names[] = {"无", "LZW", "JPEG", "PB", "G4", "G3", "RLE", "Zip"};
    std::string out;
    for (int i = 0; i < vc::COMP_COUNT; ++i)
        if (flags[static_cast<size_t>(i)]) out += std::string(out.empty() ? "" : " ") + names[i];
    return out;
}

std::string Colours(const std::vector<int>& entries) {
    std::string out;
    for (int e : entries) out += std::to_string(e);
    return out;
}

// A type chosen by the user (not opening): the first colour and the row's default compression.
TEST(SettingsRules, TypeRuleTable) {
    struct Case {
        int engineType;
        const char* colours;  // colour text indexes of the list
        const char* shown;    // radios shown
        bool quality, second, multipage, colourShown;
        const char* enabled;  // radios enabled for the first colour entry
        int compression;      // after the rule, from 2
    } cases[] = {
        {CONV_TYPE_BMP, "012345", "", false, false, false, true, "", 2},
        {CONV_TYPE_GIF, "12345", "无 LZW RLE", false, false, false, true, "无 LZW RLE", 1},
        {CONV_TYPE_JPG, "02", "", true, false, false, true, "", 2},
        {CONV_TYPE_TIF, "012345", "无 LZW JPEG PB G4 G3 RLE", false, true, true, true, "JPEG PB", 2},
        {CONV_TYPE_TGA, "012", "", false, false, false, true, "", 2},
        {CONV_TYPE_WBMP, "5", "", false, false, false, true, "", 2},
        {CONV_TYPE_EMF, "012345", "", false, false, false, false, "", 2},
        {CONV_TYPE_VICAR, "012345", "", false, false, false, false, "", 2},
        {CONV_TYPE_JP2, "02", "", false, false, false, true, "", 2},
        {CONV_TYPE_PGM, "2", "", false, false, false, true, "", 2},
        {CONV_TYPE_DPX, "0", "", false, false, false, true, "", 2},
        {CONV_TYPE_MNG, "012345", "JPEG Zip", false, true, false, true, "JPEG Zip", 7},
        {CONV_TYPE_SKA, "1234", "", false, false, false, true, "", 2},
        {CONV_TYPE_XPM, "12", "", false, false, false, true, "", 2},
        {CONV_TYPE_SUN, "0125", "", false, false, false, true, "", 2},
        {CONV_TYPE_PDB, "125", "", false, false, false, true, "", 2},
        {CONV_TYPE_PAM, "025", "", false, false, false, true, "", 2},
        {CONV_TYPE_EPS2, "012345", "无 LZW JPEG G3 RLE", false, true, false, true, "LZW JPEG RLE", 6},
        {CONV_TYPE_PS3, "012345", "无 LZW JPEG G3 RLE Zip", false, true, false, true, "LZW JPEG RLE Zip", 0},
        {CONV_TYPE_PALM, "12345", "无 G3 RLE", false, false, false, true, "RLE", 0},
        {CONV_TYPE_PTIF, "012345", "无 LZW JPEG G4 G3 RLE Zip", false, true, false, true, "LZW JPEG RLE Zip", 2},
        {CONV_TYPE_PICT, "012345", "JPEG RLE", false, true, false, true, "JPEG RLE", 6},
    };
    for (const Case& c : cases) {
        SettingsControls s;
        s.typeIndex = c.engineType - 1;
        vc::ApplyTypeRule(s, vc::kEditionAll, {});
        const std::string type = GetConvTypeExtension(c.engineType);
        EXPECT_EQ(Colours(s.colourEntries), c.colours) << type;
        EXPECT_EQ(Radios(s.radioShown), c.shown) << type;
        EXPECT_EQ(s.compressionLabelShown, std::string(c.shown) != "") << type;
        EXPECT_EQ(s.qualityShown, c.quality) << type;
        EXPECT_EQ(s.secondSliderShown, c.second) << type;
        EXPECT_EQ(s.multipageShown, c.multipage) << type;
        EXPECT_EQ(s.colourShown, c.colourShown) << type;
        EXPECT_EQ(s.colourIndex, 0) << type;
        EXPECT_EQ(Radios(s.radioEnabled), c.enabled) << type;
        EXPECT_EQ(s.compression, c.compression) << type;
        EXPECT_EQ(s.secondSliderEnabled, c.compression == vc::COMP_JPEG) << type;
    }
}

// The colour rule of the types that have one: radios and default by the colour chosen.
TEST(SettingsRules, ColourRuleTable) {
    struct Case {
        int engineType;
        int colour;  // colour text
        const char* enabled;
        int compression;
    } cases[] = {
        {CONV_TYPE_TIF, vc::COLOUR_24, "JPEG PB", 2},
        {CONV_TYPE_TIF, vc::COLOUR_256_GREY, "JPEG PB", 2},
        {CONV_TYPE_TIF, vc::COLOUR_256, "PB", 1},
        {CONV_TYPE_TIF, vc::COLOUR_16_GREY, "PB", 1},
        {CONV_TYPE_TIF, vc::COLOUR_BW, "G4 G3 RLE", 4},
        {CONV_TYPE_PTIF, vc::COLOUR_16, "LZW RLE Zip", 1},
        {CONV_TYPE_PTIF, vc::COLOUR_BW, "LZW G4 G3 RLE Zip", 4},
        {CONV_TYPE_MNG, vc::COLOUR_BW, "Zip", 7},
        {CONV_TYPE_PS2, vc::COLOUR_BW, "LZW G3 RLE", 6},
        {CONV_TYPE_EPS3, vc::COLOUR_256, "LZW RLE Zip", 0},
        {CONV_TYPE_PALM, vc::COLOUR_BW, "G3 RLE", 0},
        {CONV_TYPE_PICT, vc::COLOUR_16, "RLE", 6},
        {CONV_TYPE_GIF, vc::COLOUR_BW, "无 LZW RLE", 1},
    };
    for (const Case& c : cases) {
        SettingsControls s;
        s.typeIndex = c.engineType - 1;
        vc::ApplyTypeRule(s, vc::kEditionAll, {});
        s.colourIndex = -1;
        for (size_t i = 0; i < s.colourEntries.size(); ++i)
            if (s.colourEntries[i] == c.colour) s.colourIndex = static_cast<int>(i);
        ASSERT_GE(s.colourIndex, 0);
        s.compression = 3;
        vc::ApplyColourRule(s, vc::kEditionAll, {});
        const std::string type = GetConvTypeExtension(c.engineType);
        EXPECT_EQ(Radios(s.radioEnabled), c.enabled) << type << " " << c.colour;
        EXPECT_EQ(s.compression, c.compression) << type << " " << c.colour;
        // While the dialog opens the stored compression stays.
        vc::ApplyColourRule(s, vc::kEditionAll, {true, s.colourIndex, 5});
        EXPECT_EQ(s.compression, 5) << type;
    }
    // No colour selected: TIF leaves the compression, GIF still takes its default.
    SettingsControls s;
    s.typeIndex = CONV_TYPE_TIF - 1;
    vc::ApplyTypeRule(s, vc::kEditionAll, {true, 9, 6});
    EXPECT_EQ(s.colourIndex, -1);
    EXPECT_EQ(s.compression, 2);  // opening with no colour: unchanged from construction
    EXPECT_EQ(Radios(s.radioEnabled), "");
    s.typeIndex = CONV_TYPE_GIF - 1;
    s.colourIndex = -1;
    vc::ApplyColourRule(s, vc::kEditionAll, {});
    EXPECT_EQ(s.compression, 1);
}

TEST(SettingsRules, EditionsAndTheOpening) {
    // Edition 2: the type list holds JPG alone, so any index is JPG; the stored compression
    // comes back unchanged through the opening.
    for (int index : {0, 2, 5, -1}) {
        SettingsControls s;
        s.typeIndex = index;
        s.compression = 4;
        const vc::OpeningState opening{true, 1, 4};
        vc::ApplyTypeRule(s, vc::kEditionJpeg, opening);
        vc::ApplyClosingPass(s, opening);
        EXPECT_EQ(Colours(s.colourEntries), "02");
        EXPECT_EQ(s.colourIndex, 1);  // "256灰度 (8位)"
        EXPECT_TRUE(s.qualityShown);
        EXPECT_EQ(Radios(s.radioShown), "");
        EXPECT_EQ(s.compression, 4);
    }
    // Edition 5 writes TIF whatever the index.
    SettingsControls tif;
    tif.typeIndex = 0;
    vc::ApplyTypeRule(tif, vc::kEditionTiff, {});
    EXPECT_TRUE(tif.multipageShown);

    // The closing pass reads the colour list's position as the six texts, whatever the type.
    struct Case {
        int position;
        const char* enabled;
        int compression;
    } cases[] = {{0, "无 LZW JPEG PB", 2}, {2, "无 LZW JPEG PB", 2},   {1, "无 LZW PB", 1},
                 {4, "无 LZW PB", 1},      {5, "无 LZW G4 G3 RLE", 4}, {-1, "无 LZW", 6}};
    for (const Case& c : cases) {
        SettingsControls s;
        s.colourIndex = c.position;
        s.compression = 6;
        s.secondSliderEnabled = true;
        vc::ApplyClosingPass(s, {});
        EXPECT_EQ(Radios(s.radioEnabled), c.enabled) << c.position;
        EXPECT_EQ(s.compression, c.compression) << c.position;
        EXPECT_FALSE(s.secondSliderEnabled);
    }
}

TEST(SettingsRules, MultipageAndRename) {
    // TIF with multipage: renaming off, the rename box and the pattern boxes disabled.
    SettingsControls s;
    s.typeIndex = CONV_TYPE_TIF - 1;
    s.multipage = true;
    s.rename = true;
    vc::ApplyTypeRule(s, vc::kEditionAll, {});
    EXPECT_FALSE(s.rename);
    EXPECT_FALSE(s.renameEnabled);
    EXPECT_FALSE(s.patternEnabled);
    // A stored multipage turns renaming off at the opening whatever the type.
    SettingsControls jpg;
    jpg.typeIndex = 0;
    jpg.multipage = true;
    jpg.rename = true;
    vc::ApplyTypeRule(jpg, vc::kEditionJpeg, {true, 0, 2});
    EXPECT_TRUE(jpg.renameEnabled);
    vc::ApplyClosingPass(jpg, {true, 0, 2});
    EXPECT_FALSE(jpg.rename);
    EXPECT_FALSE(jpg.renameEnabled);
    // Multipage off enables the rename box; the pattern boxes follow the rename box.
    jpg.multipage = false;
    vc::ApplyMultipageRule(jpg);
    EXPECT_TRUE(jpg.renameEnabled);
    jpg.rename = true;
    vc::ApplyRenameRule(jpg);
    EXPECT_TRUE(jpg.patternEnabled);
    // The JPEG radio enables the second slider, another disables it.
    vc::ApplyCompressionClick(jpg, vc::COMP_JPEG);
    EXPECT_TRUE(jpg.secondSliderEnabled);
    vc::ApplyCompressionClick(jpg, vc::COMP_LZW);
    EXPECT_FALSE(jpg.secondSliderEnabled);
}

TEST(SettingsRules, PaperSizesAndRangeKeys) {
    struct Case {
        const char* entry;
        const char* width;
        const char* height;
    } cases[] = {{"A0", "2380", "3368"},    {"a4", "594", "842"},     {"A5", "420", "595"},
                 {"B5", "500", "709"},      {"Letter", "612", "792"}, {"LEGAL", "612", "1008"},
                 {"Ledger", "1224", "792"}, {"P11x17", "792", "1224"}};
    for (const Case& c : cases) {
        std::string w = "x", h = "y";
        EXPECT_TRUE(vc::PaperSize(c.entry, w, h)) << c.entry;
        EXPECT_EQ(w + "x" + h, std::string(c.width) + "x" + c.height) << c.entry;
    }
    std::string w = "7", h = "8";
    EXPECT_FALSE(vc::PaperSize("自定义", w, h));
    EXPECT_FALSE(vc::PaperSize("A7", w, h));
    EXPECT_EQ(w + h, "78");

    using K = vc::RangeKey;
    for (K key : {K::Digit, K::KeypadDigit, K::Comma, K::Minus, K::KeypadMinus, K::Backspace, K::Delete}) {
        EXPECT_TRUE(vc::RangeKeyPasses(key, false));
        EXPECT_FALSE(vc::RangeKeyPasses(key, true));
    }
    EXPECT_FALSE(vc::RangeKeyPasses(K::Other, false));
}

}  // namespace
