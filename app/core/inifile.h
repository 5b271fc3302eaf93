// A private-profile (INI) file of our own, in code page 936 on disk and UTF-8 in memory.
//
// Every call reads the file afresh, so that hand edits and the other pages' writes are seen.
// Reads: sections and keys match without regard to ASCII case, the first match wins, values
// are trimmed and lose one pair of enclosing quotes, and are cut to a number of characters.
// Writes change the one line of the key (or add it) and keep every other byte of the file;
// the file is created by the first write and replaced atomically. Nothing is ever reported
// beyond a boolean that callers may ignore.
#pragma once

#include <string>
#include <string_view>

#include "fsutil.h"

namespace vc {

class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // The key's text, or def when the file, the section or the key is missing; either is cut
    // to maxChars characters.
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          size_t maxChars = 255) const;
    // The key's value as a signed decimal: an optional sign and the digits that follow it
    // (saturating); def when the value is missing, empty or starts with no digit.
    int GetInt(std::string_view section, std::string_view key, int def) const;

    bool WriteString(std::string_view section, std::string_view key, std::string_view value) const;
    bool WriteInt(std::string_view section, std::string_view key, int value) const;

private:
    std::string path_;
};

// Decimal reading shared by the settings: leading blanks, sign, digits; saturates to 32 bits.
// Sets *hadDigits when given.
int ParseLeadingInt(std::string_view text, bool* hadDigits = nullptr);
using fs::CutChars;

}  // namespace vc
