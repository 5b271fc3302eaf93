// Text helpers that touch no file: splitting a path, ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace vc {

// A path split as output naming needs it: folder (with its final '/'), name, extension (from
// the last '.' of the last component, with the dot).
struct SplitPath {
    std::string folder, name, ext;
};
SplitPath SplitPathParts(const std::string& path);

// ASCII letters in lower (upper) case; every other byte as it is.
char AsciiLower(char c);
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);
// Equal texts when ASCII letters are folded; bytes of multibyte UTF-8 characters are all 0x80
// or above, so they are compared exactly.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);
// Name order: ASCII letters folded, then bytewise among names equal when folded, so that a
// listing comes in the same order every time.
bool AsciiNoCaseLess(std::string_view a, std::string_view b);

}  // namespace vc
