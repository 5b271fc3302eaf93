// Loading a file: the named format's decoder first, then detection through every other
// decoder in table order (the PSD reader last).
#include <string>

#include "ximaenc.h"
#include "ximage.h"

bool CxImage::Load(const char* path, uint32_t format) {
    if (!path || !*path) {
        SetLastError("no file name");
        return false;
    }
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        SetLastError("can't open the file");
        return false;
    }
    bool ok = false;
    std::string firstError;
    const CxDecoder first = CxFindDecoder(format);
    if (first) {
        ok = first(*this, file);
        if (ok) type_ = format;
        else firstError = lastError_;
    }
    for (size_t i = 0; !ok && i < CxDecoderCount(); ++i) {
        uint32_t candidate = 0;
        const CxDecoder decode = CxDecoderAt(i, &candidate);
        if (decode == first) continue;
        std::rewind(file);
        ok = decode(*this, file);
        if (ok) type_ = candidate;
    }
    std::fclose(file);
    if (!ok) {
        Destroy();
        SetLastError(first ? firstError.c_str() : "unknown file format");
    }
    return ok;
}
