// Page selections and the parser of typed page ranges ("1,3,5-7").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vc {

// Removes the spaces (' ' only) at the end and then at the start of text.
void TrimSpaces(std::string& text);

class CPageRange {
public:
    // Parses text against pageCount: true on success. One token that fits no form fails the
    // whole text and leaves no pages. Numbers beyond 32 bits saturate.
    bool ParsePageRange(std::string_view text, int pageCount);
    int GetCount() const { return static_cast<int>(pages_.size()); }
    // The next page of the expansion, 0 when none is left.
    int NextPage();
    const std::vector<int>& Pages() const { return pages_; }

    // Not empty, and every character '0' to '9'.
    static bool IsAllDigits(std::string_view text);

private:
    struct Token {
        std::string text;
        int form = 0;
        int first = 0;
        int last = 0;
    };
    static bool ReadToken(Token& token, int pageCount);

    std::vector<int> pages_;
    size_t next_ = 0;
    std::vector<Token> tokens_;
};

// Appends the pages of a custom range (its first 255 characters) to list; nothing when the
// text does not parse.
void BuildCustomPageList(std::vector<int>& list, std::string_view text, int pageCount);
// The page list of a selection (selPages) for a document of pageCount pages.
std::vector<int> BuildPageList(int selPages, std::string_view pagecustom, int pageCount);

}  // namespace vc
