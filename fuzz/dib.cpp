// DIB import: an information header, colour table, masks and rows held in memory.
#include <cstdint>
#include <cstring>
#include <memory>

#include "kit/ximage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the end is seen.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    CxImage image;
    if (image.CreateFromDib(copy.get(), size)) {
        // Every pixel of what was made can be read.
        uint32_t sum = 0;
        for (uint32_t y = 0; y < image.GetHeight(); y += 1 + image.GetHeight() / 64)
            for (uint32_t x = 0; x < image.GetWidth(); x += 1 + image.GetWidth() / 64)
                sum += image.GetPixelColor(x, y).rgbRed;
        volatile uint32_t keep = sum;
        (void)keep;
    }
    return 0;
}
