// The kit's Load as the page writer calls it: BMP first, then detection through every
// decoder; what loads is then written back as BMP.
#include <cstdint>
#include <cstdio>

#include "fuzzinput.h"
#include "ximage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    CxImage image;
    if (image.Load(file.Path().c_str(), CXIMAGE_FORMAT_BMP)) {
        FILE* out = std::fopen("/dev/null", "wb");
        if (out) {
            image.Encode(out, CXIMAGE_FORMAT_BMP);
            std::fclose(out);
        }
    }
    return 0;
}
