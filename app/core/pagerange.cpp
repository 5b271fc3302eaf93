/*
 * Turns a typed page range such as "1,3,5-7" into page numbers, and builds the page list of each
 * selection mode. ParsePageRange splits the text at commas, trims each piece and lets ReadToken
 * read it and clamp its bounds to the page count. Only when every piece reads are the pieces
 * expanded into pages_, which NextPage then hands out in order. BuildPageList picks the list by
 * selection code and, for a custom selection, parses the cut text with a fresh CPageRange.
 */
#include "pagerange.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "inifile.h"
#include "settings.h"

namespace vc {
namespace {

// The value of an all-digit text, saturated to INT_MAX.
int DigitsValue(std::string_view digits) {
    // The 64-bit sum, checked after each digit, cannot overflow: "99999999999" returns INT_MAX as
    // soon as the running value passes it.
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

}  // namespace

void TrimSpaces(std::string& text) {
    size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    // On a text that is now empty, find_first_not_of gives npos, and the min with size() keeps
    // erase in range.
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
}

bool CPageRange::IsAllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool CPageRange::ReadToken(Token& token, int c) {
    const std::string& t = token.text;
    if (t.empty()) return false;
    if (IsAllDigits(t)) {  // N
        // Bounds are clamped to pageCount, then raised to at least 1: with 10 pages, "25" reads as
        // page 10 and "0" as page 1.
        int v = std::min(DigitsValue(t), c);
        if (v < 0) return false;
        token.form = 1;
        token.first = token.last = std::max(v, 1);
        return true;
    }
    if (t.size() > 1 && t.front() == '-' && IsAllDigits(std::string_view(t).substr(1))) {  // -N
        int v = std::min(DigitsValue(std::string_view(t).substr(1)), c);
        if (v < 0) return false;
        token.form = 2;
        token.first = 1;
        token.last = std::max(v, 1);
        return true;
    }
    if (t.size() > 1 && t.back() == '-' && IsAllDigits(std::string_view(t).substr(0, t.size() - 1))) {  // N-
        int v = std::min(DigitsValue(std::string_view(t).substr(0, t.size() - 1)), c);
        if (v < 0) return false;
        token.form = 3;
        token.first = std::max(v, 1);
        // An open end runs to the last page: "5-" with 10 pages reads as 5 to 10.
        token.last = c;
        return true;
    }
    size_t dash = t.find('-');
    if (dash != std::string::npos && dash > 0 && dash + 1 < t.size()) {  // A-B
        std::string_view a = std::string_view(t).substr(0, dash), b = std::string_view(t).substr(dash + 1);
        if (!IsAllDigits(a) || !IsAllDigits(b)) return false;
        token.form = 4;
        token.first = std::max(std::min(DigitsValue(a), c), 1);
        // No order is imposed: "7-3" reads, but the expansion loop yields no pages for it.
        token.last = std::max(std::min(DigitsValue(b), c), 1);
        return true;
    }
    return false;
}

bool CPageRange::ParsePageRange(std::string_view text, int pageCount) {
    pages_.clear();
    tokens_.clear();
    next_ = 0;
    std::vector<Token> tokens;
    size_t pos = 0;
    // The <= lets a text with no final comma still yield its last piece. Empty pieces, as in
    // "1,,3" or after a trailing comma, are skipped.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        if (comma > pos) {
            Token token;
            token.text = std::string(text.substr(pos, comma - pos));
            TrimSpaces(token.text);
            // A piece of only spaces trims to empty and fails the whole text. pages_ was already
            // cleared, so nothing is left from an earlier parse.
            if (!ReadToken(token, pageCount)) return false;
            tokens.push_back(std::move(token));
        }
        pos = comma + 1;
    }
    if (tokens.empty()) return false;
    for (const Token& token : tokens)
        for (int64_t page = token.first; page <= token.last; ++page) pages_.push_back(static_cast<int>(page));
    tokens_ = std::move(tokens);
    return true;
}

int CPageRange::NextPage() { return next_ < pages_.size() ? pages_[next_++] : 0; }

void BuildCustomPageList(std::vector<int>& list, std::string_view text, int pageCount) {
    std::string copy = CutChars(text, kTextChars);
    CPageRange range;
    if (!range.ParsePageRange(copy, pageCount)) return;
    // Appends without clearing list. GetCount bounds the loop, so NextPage never gives its 0 here.
    for (int i = 0, n = range.GetCount(); i < n; ++i) list.push_back(range.NextPage());
}

std::vector<int> BuildPageList(int selPages, std::string_view pagecustom, int c) {
    std::vector<int> list;
    switch (selPages) {
        case PAGESEL_ALL:
            // The 64-bit counters cannot overflow when c is INT_MAX. A count of 0 or less gives an
            // empty list in these three modes.
            for (int64_t p = 1; p <= c; ++p) list.push_back(static_cast<int>(p));
            break;
        case PAGESEL_EVEN:
            for (int64_t p = 2; p <= c; p += 2) list.push_back(static_cast<int>(p));
            break;
        case PAGESEL_ODD:
            for (int64_t p = 1; p <= c; p += 2) list.push_back(static_cast<int>(p));
            break;
        case PAGESEL_FIRST: list.push_back(1); break;
        case PAGESEL_LAST: list.push_back(c); break;
        case PAGESEL_CUSTOM: BuildCustomPageList(list, pagecustom, c); break;
        default: break;
    }
    return list;
}

}  // namespace vc
