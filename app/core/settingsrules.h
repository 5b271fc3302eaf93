// The default-settings dialog's rules without its window: which colour depths, compressions,
// quality sliders and boxes each output type offers, and which compression follows a colour.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vc {

// The six colour-depth texts, in the dialog's order (index = colour text index).
enum ColourText { COLOUR_24 = 0, COLOUR_256, COLOUR_256_GREY, COLOUR_16, COLOUR_16_GREY, COLOUR_BW };
const std::array<const char*, 6>& ColourTexts();

// Compression radio indexes (the engine's compression index).
enum CompressionIndex {
    COMP_NONE = 0,
    COMP_LZW,
    COMP_JPEG,
    COMP_PACKBITS,
    COMP_G4,
    COMP_G3,
    COMP_RLE,
    COMP_ZIP,
    COMP_COUNT
};

// The dialog's controls that the rules touch, and the values they exchange.
struct SettingsControls {
    // values
    int typeIndex = -1;              // selection of the type list (-1: none)
    std::vector<int> colourEntries;  // the colour list: colour text indexes
    int colourIndex = -1;            // selection of the colour list (-1: none)
    int compression = COMP_JPEG;     // the selected radio (-1: none)
    bool multipage = false;
    bool rename = false;
    // states
    bool colourShown = true;  // "颜色" label and the colour list
    bool colourListEnabled = true;
    bool qualityShown = false;  // "质量" label, first slider and its value label
    bool compressionLabelShown = false;
    std::array<bool, COMP_COUNT> radioShown{};
    std::array<bool, COMP_COUNT> radioEnabled{};
    bool secondSliderShown = false;  // second slider and its value label
    bool secondSliderEnabled = false;
    bool multipageShown = false;
    bool multipageEnabled = true;
    bool renameEnabled = true;    // the rename box
    bool patternEnabled = false;  // name pattern and counter boxes

    // The colour text of the selected entry, -1 without a selection.
    int SelectedColour() const;
};

// The state while the dialog opens: the saved colour index and compression are kept instead
// of the defaults.
struct OpeningState {
    bool opening = false;
    int savedColour = 0;
    int savedCompression = COMP_JPEG;
};

// The type rule (ends with the rename and colour rules): colour entries and shown controls of
// the effective type (MapEditionType of the type index under the edition).
void ApplyTypeRule(SettingsControls& c, int edition, const OpeningState& o);
// The colour rule: enabled radios and the default compression of the type and colour.
void ApplyColourRule(SettingsControls& c, int edition, const OpeningState& o);
// The closing pass of the opening: radios by the colour list's position alone, then the
// multipage rule.
void ApplyClosingPass(SettingsControls& c, const OpeningState& o);
// Multipage on turns renaming off and disables the rename box; off enables it.
void ApplyMultipageRule(SettingsControls& c);
// The name pattern and counter boxes follow the rename box.
void ApplyRenameRule(SettingsControls& c);
// A compression radio clicked: JPEG enables the second slider, any other disables it.
void ApplyCompressionClick(SettingsControls& c, int compression);

// The paper sizes of the size list: width and height texts of an entry (case ignored); false
// for "自定义" and entries outside the table.
bool PaperSize(const std::string& entry, std::string& width, std::string& height);

// Keys that the range box lets through: digits of the main keys and the keypad, ',', '-' and
// the keypad's '-', Backspace and Delete; nothing while Shift is held.
enum class RangeKey { Digit, KeypadDigit, Comma, Minus, KeypadMinus, Backspace, Delete, Other };
bool RangeKeyPasses(RangeKey key, bool shift);

}  // namespace vc
