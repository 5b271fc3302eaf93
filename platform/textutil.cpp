/*
 * Splits a path into folder, name and extension, and folds case for ASCII letters only, leaving
 * every other byte as it is; the no-case compare and order both fold through the one-character
 * AsciiLower.
 */
#include "textutil.h"

#include <algorithm>

namespace vc {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

SplitPath SplitPathParts(const std::string& path) {
    SplitPath parts;
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, nameStart);
    std::string file = path.substr(nameStart);
    // The dot is sought only after the last '/': "a.tar.gz" gives name "a.tar" and ext ".gz",
    // while ".bashrc" gives name "" and ext ".bashrc".
    size_t dot = file.rfind('.');
    parts.name = dot == std::string::npos ? file : file.substr(0, dot);
    parts.ext = dot == std::string::npos ? std::string() : file.substr(dot);
    return parts;
}

std::string AsciiLower(std::string text) {
    for (char& c : text) c = AsciiLower(c);
    return text;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool AsciiNoCaseLess(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so UTF-8 bytes (0x80 and up) sort after ASCII even where char is
        // signed.
        const unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Names equal when folded fall back to bytes, "A" before "a", keeping the order strict and
    // total.
    return a < b;
}

}  // namespace vc
