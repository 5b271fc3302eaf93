// The page-range parser and the page lists: two bytes of page count and selection, then the
// typed text.
#include <cstdint>
#include <string_view>

#include "pagerange.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int pageCount = int(data[0] | (data[1] << 8)) - 16;  // a few negative counts too
    const int selection = data[2] % 8;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
    // Every page lies in the document; without pages (a count of 0 or less) only page 1, or
    // the count itself for the last-page selection, can be named.
    auto valid = [&](int page) {
        return pageCount >= 1 ? page >= 1 && page <= pageCount : page == 1 || page == pageCount;
    };
    vc::CPageRange range;
    if (range.ParsePageRange(text, pageCount)) {
        int count = 0;
        for (int page; (page = range.NextPage()) != 0; ++count)
            if (!valid(page)) __builtin_trap();
        if (count != range.GetCount()) __builtin_trap();
    }
    for (int page : vc::BuildPageList(selection, text, pageCount))
        if (!valid(page)) __builtin_trap();
    return 0;
}
