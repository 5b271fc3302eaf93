// The kit's Load as the page writer calls it: BMP first, then detection through every
// decoder; what loads is then written as BMP.
#include <cstdint>
#include <cstdio>

#include "fuzzinput.h"
#include "kit/ximage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    CxImage image;
    // A large image (up to the kit's bound) is only made: writing it all out would spend the
    // run's time on one input.
    if (image.Load(file.Path().c_str(), CXIMAGE_FORMAT_BMP) &&
        uint64_t(image.GetEffWidth()) * image.GetHeight() <= (uint64_t(16) << 20)) {
        FILE* out = std::fopen("/dev/null", "wb");
        if (out) {
            static_cast<void>(image.Encode(out, CXIMAGE_FORMAT_BMP));  // only the encoder's run counts
            std::fclose(out);
        }
    }
    return 0;
}
