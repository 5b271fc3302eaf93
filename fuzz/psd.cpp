// The PSD reader on a stream, with the escape value of the first byte (0, or -1 for the size
// alone).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kit/ximapsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool sizeOnly = data[0] & 1;
    ++data;
    --size;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    FILE* stream = fmemopen(copy.get(), size ? size : 1, "rb");
    if (!stream) return 0;
    if (size == 0) std::fgetc(stream);  // fmemopen takes no empty buffer: read its one byte
    CxImagePSD image;
    image.SetEscape(sizeOnly ? -1 : 0);
    image.Decode(stream);
    std::fclose(stream);
    return 0;
}
