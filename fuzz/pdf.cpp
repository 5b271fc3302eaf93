// A PDF opened through the handle interface, its page count read and its first page written
// as a BMP at 7.2 DPI (72 DPI, zoom 10 %); the second page too when there is one.
#include <cstdint>

#include "conv.h"
#include "fuzzinput.h"
#include "raster/pagerasterizer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Poppler's global settings (fonts) stay for the whole run instead of being made per input.
    static CPageRasterizer keep;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EmptyScratchFolder();
    fuzz::MemoryFile file(data, size);
    const HCONVERTER h = ConvOpen(file.Path().c_str(), nullptr, nullptr);
    if (h < 1) return 0;
    ConvSetOption(h, CONV_OPT_OUTPUT_FOLDER, fuzz::ScratchFolder().c_str(), 0, nullptr);
    ConvSetOption(h, CONV_OPT_IMAGE_TYPE, nullptr, CONV_TYPE_BMP, nullptr);
    ConvSetOption(h, CONV_OPT_XDPI, nullptr, 72, nullptr);
    ConvSetOption(h, CONV_OPT_YDPI, nullptr, 72, nullptr);
    ConvSetOption(h, CONV_OPT_ZOOM, nullptr, 10, nullptr);
    const int pages = ConvGetPageCount(h);
    for (int page = 1; page <= pages && page <= 2; ++page) ConvConvertPage(h, page);
    ConvClose(h);
    return 0;
}
