// A private-profile (INI) file of our own, in code page 936 on disk and UTF-8 in memory.
//
// Every call reads the file afresh, so that hand edits and the other pages' writes are seen;
// a snapshot serves a load of many keys from one read. Each read converts each line once.
// Reads: sections and keys match without regard to ASCII case, the first match wins, values
// are trimmed and lose one pair of enclosing quotes, and are cut to a number of characters.
// Writes change the one line of the key (or add it) and keep every other byte of the file;
// the file is created by the first write and replaced atomically. Nothing is ever reported
// beyond a boolean that callers may ignore.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fsutil.h"

namespace vc {

// One section of the file as it was read: the value of each key (its first match).
class IniSection {
public:
    const std::string* Find(std::string_view key) const;  // null when the key is absent

private:
    friend class IniFile;
    std::unordered_map<std::string, std::string> values_;  // by key, ASCII letters folded
};

class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // The section as the file holds it now (empty when the file or the section is missing).
    IniSection ReadSection(std::string_view section) const;
    // A copy whose reads of this section come from one read made now; its writes still go to
    // the file (and are not seen by its reads).
    IniFile Snapshot(std::string_view section) const;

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
    std::string snapshotSection_;
    std::shared_ptr<const IniSection> snapshot_;
};

// Decimal reading shared by the settings: leading blanks, sign, digits; saturates to 32 bits.
// Sets *hadDigits when given.
int ParseLeadingInt(std::string_view text, bool* hadDigits = nullptr);
using fs::CutChars;

}  // namespace vc
