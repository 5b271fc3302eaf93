/*
 * Holds the default-settings dialog's rules as plain functions over a SettingsControls record. A
 * static table groups type indexes into rows that give each group its colour list, its shown
 * compression radios and its quality, second-slider, multipage and colour-hiding flags.
 * ApplyTypeRule resets every shown state, applies the row of the edition-mapped type, picks the
 * colour position, then runs the rename and colour rules in that order. ApplyColourRule enables
 * radios from the type and the selected colour and picks a default compression, and
 * ApplyClosingPass does the same from the colour list's position alone before the multipage rule.
 * The paper-size lookup and the range-key filter stand apart from these rules.
 */
#include "settingsrules.h"

#include "conv.h"
#include "jobengine.h"

namespace vc {
namespace {

// The table and the switch cases are compared with MapEditionType results, so every engine
// constant passes through here: engine type n becomes type index n - 1.
constexpr int T(int engineType) { return engineType - 1; }  // type index of an engine type

// One row of the type table.
struct TypeRow {
    // Rows are filled by aggregate initialisation in field order, so {…, false, true, true} for
    // TIF means no quality, a second slider and a multipage box; reordering these fields changes
    // every row.
    std::vector<int> types;
    std::vector<int> colours;
    std::vector<int> radios;
    bool quality = false;
    bool secondSlider = false;
    bool multipage = false;
    // When true, ApplyTypeRule hides the colour label and list for the row's types.
    bool colourHidden = false;
};

const std::vector<int> kAllColours = {COLOUR_24, COLOUR_256, COLOUR_256_GREY, COLOUR_16, COLOUR_16_GREY, COLOUR_BW};

// Built once on first call; a type that appears in no row makes RowOf return nullptr, and
// ApplyTypeRule then keeps its reset state: all six colours, no radios or sliders, colour shown.
const std::vector<TypeRow>& TypeTable() {
    // One row a group of types.
    // clang-format off
    static const std::vector<TypeRow> rows = {
        {{T(CONV_TYPE_BMP), T(CONV_TYPE_PNG), T(CONV_TYPE_ICO), T(CONV_TYPE_PCX), T(CONV_TYPE_DCX), T(CONV_TYPE_PCL),
          T(CONV_TYPE_PS), T(CONV_TYPE_EPS), T(CONV_TYPE_SGI), T(CONV_TYPE_DIB)},
         kAllColours, {}},
        {{T(CONV_TYPE_GIF)}, {COLOUR_256, COLOUR_256_GREY, COLOUR_16, COLOUR_16_GREY, COLOUR_BW}, {COMP_NONE, COMP_LZW, COMP_RLE}},
        {{T(CONV_TYPE_JPG)}, {COLOUR_24, COLOUR_256_GREY}, {}, true},
        {{T(CONV_TYPE_TIF)},
         kAllColours,
         {COMP_NONE, COMP_LZW, COMP_RLE, COMP_G3, COMP_G4, COMP_PACKBITS, COMP_JPEG},
         false, true, true},
        {{T(CONV_TYPE_TGA), T(CONV_TYPE_PSD)}, {COLOUR_24, COLOUR_256, COLOUR_256_GREY}, {}},
        {{T(CONV_TYPE_WBMP), T(CONV_TYPE_PBM), T(CONV_TYPE_JBG), T(CONV_TYPE_ART), T(CONV_TYPE_FAX), T(CONV_TYPE_XBM)},
         {COLOUR_BW}, {}},
        {{T(CONV_TYPE_WMF), T(CONV_TYPE_EMF), T(CONV_TYPE_VICAR)}, kAllColours, {}, false, false, false, true},
        {{T(CONV_TYPE_JP2), T(CONV_TYPE_JPC), T(CONV_TYPE_PNM), T(CONV_TYPE_RAS), T(CONV_TYPE_MAT), T(CONV_TYPE_JNG)},
         {COLOUR_24, COLOUR_256_GREY}, {}},
        {{T(CONV_TYPE_PGX), T(CONV_TYPE_FITS), T(CONV_TYPE_PGM)}, {COLOUR_256_GREY}, {}},
        {{T(CONV_TYPE_PPM), T(CONV_TYPE_AVS), T(CONV_TYPE_PCD), T(CONV_TYPE_DPX)}, {COLOUR_24}, {}},
        {{T(CONV_TYPE_MNG)}, kAllColours, {COMP_JPEG, COMP_ZIP}, false, true},
        {{T(CONV_TYPE_SKA)}, {COLOUR_256, COLOUR_256_GREY, COLOUR_16, COLOUR_16_GREY}, {}},
        {{T(CONV_TYPE_XPM)}, {COLOUR_256, COLOUR_256_GREY}, {}},
        {{T(CONV_TYPE_VIFF), T(CONV_TYPE_SUN), T(CONV_TYPE_EPSF)}, {COLOUR_24, COLOUR_256, COLOUR_256_GREY, COLOUR_BW}, {}},
        {{T(CONV_TYPE_PDB)}, {COLOUR_256, COLOUR_256_GREY, COLOUR_BW}, {}},
        {{T(CONV_TYPE_PAM)}, {COLOUR_24, COLOUR_256_GREY, COLOUR_BW}, {}},
        {{T(CONV_TYPE_PS2), T(CONV_TYPE_EPS2)}, kAllColours, {COMP_NONE, COMP_LZW, COMP_RLE, COMP_G3, COMP_JPEG}, false, true},
        {{T(CONV_TYPE_PS3), T(CONV_TYPE_EPS3)},
         kAllColours,
         {COMP_NONE, COMP_LZW, COMP_RLE, COMP_G3, COMP_JPEG, COMP_ZIP},
         false, true},
        {{T(CONV_TYPE_PALM)}, {COLOUR_256, COLOUR_256_GREY, COLOUR_16, COLOUR_16_GREY, COLOUR_BW}, {COMP_NONE, COMP_RLE, COMP_G3}},
        {{T(CONV_TYPE_PTIF)},
         kAllColours,
         {COMP_NONE, COMP_LZW, COMP_RLE, COMP_G3, COMP_G4, COMP_JPEG, COMP_ZIP},
         false, true},
        {{T(CONV_TYPE_PICT)}, kAllColours, {COMP_RLE, COMP_JPEG}, false, true},
    };
    // clang-format on
    return rows;
}

// Linear search with the first matching row winning; the returned pointer stays valid because the
// table is a function-local static.
const TypeRow* RowOf(int type) {
    for (const TypeRow& row : TypeTable())
        for (int t : row.types)
            if (t == type) return &row;
    return nullptr;
}

// These two split the six colour texts as 0 and 2 versus 1, 3 and 4, so only COLOUR_BW reaches the
// TIF and PTIF else-branch.
bool FullColourOrGrey(int colour) { return colour == COLOUR_24 || colour == COLOUR_256_GREY; }
bool PaletteColour(int colour) { return colour == COLOUR_256 || colour == COLOUR_16 || colour == COLOUR_16_GREY; }

// Only sets flags to true; callers clear the variable radios beforehand with DisableVariable so
// that enabling accumulates from a clean state.
void Enable(SettingsControls& c, std::initializer_list<int> radios) {
    for (int r : radios) c.radioEnabled[static_cast<size_t>(r)] = true;
}

// The radios other than "无" and "LZW", and the second slider, disabled.
void DisableVariable(SettingsControls& c) {
    // COMP_NONE and COMP_LZW are left as they were, so whatever enabled them earlier stays
    // enabled.
    for (int r : {COMP_PACKBITS, COMP_JPEG, COMP_RLE, COMP_G3, COMP_G4, COMP_ZIP})
        c.radioEnabled[static_cast<size_t>(r)] = false;
    c.secondSliderEnabled = false;
}

}  // namespace

const std::array<const char*, 6>& ColourTexts() {
    static const std::array<const char*, 6> texts = {"高彩 (24位)", "256色 (8位)",  "256灰度 (8位)",
                                                     "16色 (4位)",  "16灰度 (4位)", "2黑/白 (1位)"};
    return texts;
}

// Maps the list position to a colour text: for GIF's list, position 0 gives COLOUR_256 rather than
// COLOUR_24.
int SettingsControls::SelectedColour() const {
    if (colourIndex < 0 || colourIndex >= static_cast<int>(colourEntries.size())) return -1;
    return colourEntries[static_cast<size_t>(colourIndex)];
}

void ApplyRenameRule(SettingsControls& c) { c.patternEnabled = c.rename; }

// Rename is cleared before the box is disabled, and the rename rule runs so the pattern boxes
// cannot stay enabled under a disabled, unchecked box.
void ApplyMultipageRule(SettingsControls& c) {
    if (c.multipage) {
        c.rename = false;
        ApplyRenameRule(c);
        c.renameEnabled = false;
    } else {
        c.renameEnabled = true;
    }
}

// Every shown state is reset first so nothing from the previously selected type survives a type
// change.
void ApplyTypeRule(SettingsControls& c, int edition, const OpeningState& o) {
    c.colourEntries = kAllColours;
    c.qualityShown = false;
    c.compressionLabelShown = false;
    c.radioShown.fill(false);
    c.secondSliderShown = false;
    c.multipageShown = false;
    c.colourShown = true;
    const int t = MapEditionType(edition, c.typeIndex);
    if (const TypeRow* row = RowOf(t)) {
        c.colourEntries = row->colours;
        c.qualityShown = row->quality;
        for (int r : row->radios) c.radioShown[static_cast<size_t>(r)] = true;
        c.compressionLabelShown = !row->radios.empty();
        c.secondSliderShown = row->secondSlider;
        c.multipageShown = row->multipage;
        c.colourShown = !row->colourHidden;
    }
    // While opening, the saved position is kept, otherwise the first entry; a position past the
    // new list becomes -1, e.g. saved position 2 under PGX's one-entry list.
    c.colourIndex = o.opening ? o.savedColour : 0;
    if (c.colourIndex < 0 || c.colourIndex >= static_cast<int>(c.colourEntries.size())) c.colourIndex = -1;
    // Only the TIF row shows a multipage box, so only TIF with multipage checked locks renaming.
    if (t == T(CONV_TYPE_TIF) && c.multipage) {
        c.rename = false;
        c.renameEnabled = false;
    } else {
        c.renameEnabled = true;
    }
    ApplyRenameRule(c);
    // Must run last: it reads the colourIndex chosen above.
    ApplyColourRule(c, edition, o);
}

void ApplyColourRule(SettingsControls& c, int edition, const OpeningState& o) {
    // Clears the radios and second slider a previous type or colour enabled before this type's set
    // is added.
    DisableVariable(c);
    const int t = MapEditionType(edition, c.typeIndex);
    const int colour = c.SelectedColour();
    const bool none = colour < 0;
    // Types outside the switch keep c.compression unchanged.
    int def = -1;  // the row's default compression; -1 leaves it
    switch (t) {
        case T(CONV_TYPE_GIF):
            Enable(c, {COMP_NONE, COMP_LZW, COMP_RLE});
            def = COMP_LZW;
            break;
        case T(CONV_TYPE_TIF):
        case T(CONV_TYPE_PTIF): {
            const bool ptif = t == T(CONV_TYPE_PTIF);
            if (ptif) Enable(c, {COMP_ZIP, COMP_LZW, COMP_RLE});
            // With no colour selected PTIF still offers ZIP, LZW and RLE, while TIF adds nothing,
            // and neither changes the compression.
            if (none) break;
            if (FullColourOrGrey(colour)) {
                // For TIF with 24-bit colour, PackBits and JPEG are enabled and JPEG becomes the
                // default, which then enables the second slider below.
                ptif ? Enable(c, {COMP_JPEG}) : Enable(c, {COMP_PACKBITS, COMP_JPEG});
                def = COMP_JPEG;
            } else if (PaletteColour(colour)) {
                if (!ptif) Enable(c, {COMP_PACKBITS});
                def = COMP_LZW;
            } else {
                ptif ? Enable(c, {COMP_G3, COMP_G4}) : Enable(c, {COMP_RLE, COMP_G3, COMP_G4});
                def = COMP_G4;
            }
            break;
        }
        case T(CONV_TYPE_MNG):
            Enable(c, {COMP_ZIP});
            if (FullColourOrGrey(colour)) Enable(c, {COMP_JPEG});
            def = COMP_ZIP;
            break;
        case T(CONV_TYPE_PS2):
        case T(CONV_TYPE_EPS2):
        case T(CONV_TYPE_PS3):
        case T(CONV_TYPE_EPS3): {
            const bool three = t == T(CONV_TYPE_PS3) || t == T(CONV_TYPE_EPS3);
            Enable(c, {COMP_RLE, COMP_LZW});
            if (three) Enable(c, {COMP_ZIP});
            if (FullColourOrGrey(colour)) Enable(c, {COMP_JPEG});
            if (colour == COLOUR_BW) Enable(c, {COMP_G3});
            // PS3 and EPS3 default to no compression, PS2 and EPS2 to RLE.
            def = three ? COMP_NONE : COMP_RLE;
            break;
        }
        case T(CONV_TYPE_PALM):
            Enable(c, {COMP_RLE});
            if (colour == COLOUR_BW) Enable(c, {COMP_G3});
            def = COMP_NONE;
            break;
        case T(CONV_TYPE_PICT):
            Enable(c, {COMP_RLE});
            if (FullColourOrGrey(colour)) Enable(c, {COMP_JPEG});
            def = COMP_RLE;
            break;
        default: break;
    }
    // While opening, the saved compression replaces the row's default, but only for types that
    // have one.
    if (def >= 0) c.compression = o.opening ? o.savedCompression : def;
    // Only ever enables: DisableVariable cleared the slider, so any other compression leaves it
    // off.
    if (c.compression == COMP_JPEG) c.secondSliderEnabled = true;
}

// Colour positions are read in the full six-entry order (0 and 2 full colour or grey, 5 black and
// white) whatever list the type shows; the second slider ends disabled here whatever the
// compression.
void ApplyClosingPass(SettingsControls& c, const OpeningState& o) {
    Enable(c, {COMP_NONE, COMP_LZW});
    c.colourListEnabled = true;
    c.multipageEnabled = true;
    DisableVariable(c);
    int def = -1;
    switch (c.colourIndex) {
        case 0:
        case 2:
            Enable(c, {COMP_PACKBITS, COMP_JPEG});
            def = COMP_JPEG;
            break;
        case 1:
        case 3:
        case 4:
            Enable(c, {COMP_PACKBITS});
            def = COMP_LZW;
            break;
        case 5:
            Enable(c, {COMP_RLE, COMP_G3, COMP_G4});
            def = COMP_G4;
            break;
        default: break;
    }
    if (def >= 0) c.compression = o.opening ? o.savedCompression : def;
    ApplyMultipageRule(c);
}

// The clicked radio alone decides the slider, overriding what the colour rule set.
void ApplyCompressionClick(SettingsControls& c, int compression) {
    c.compression = compression;
    c.secondSliderEnabled = compression == COMP_JPEG;
}

// Only ASCII letters are lowered and the match is exact, so "A4" gives "594" and "842"; on false
// the outputs are left untouched.
bool PaperSize(const std::string& entry, std::string& width, std::string& height) {
    struct Size {
        const char* name;
        const char* width;
        const char* height;
    };
    static const Size sizes[] = {
        {"a0", "2380", "3368"},   {"a1", "1684", "2380"},   {"a2", "1190", "1684"},    {"a3", "842", "1190"},
        {"a4", "594", "842"},     {"a5", "420", "595"},     {"a6", "298", "420"},      {"b5", "500", "709"},
        {"letter", "612", "792"}, {"legal", "612", "1008"}, {"ledger", "1224", "792"}, {"p11x17", "792", "1224"},
    };
    std::string lower = entry;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (const Size& s : sizes) {
        if (lower == s.name) {
            width = s.width;
            height = s.height;
            return true;
        }
    }
    return false;
}

// Shift blocks every key; without it, every key class other than Other passes.
bool RangeKeyPasses(RangeKey key, bool shift) { return !shift && key != RangeKey::Other; }

}  // namespace vc
