#include "ximaenc.h"

#include "ximage.h"

namespace {

struct Codec {
    uint32_t format;
    CxEncoder encode;
    CxDecoder decode;
};

const Codec kCodecs[] = {
    {CXIMAGE_FORMAT_BMP, EncodeBmp, DecodeBmp},
    {CXIMAGE_FORMAT_TIF, EncodeTif, nullptr},
};

const Codec* Find(uint32_t format) {
    for (const Codec& codec : kCodecs)
        if (codec.format == format) return &codec;
    return nullptr;
}

}  // namespace

CxEncoder CxFindEncoder(uint32_t format) {
    const Codec* codec = Find(format);
    return codec ? codec->encode : nullptr;
}

CxDecoder CxFindDecoder(uint32_t format) {
    const Codec* codec = Find(format);
    return codec ? codec->decode : nullptr;
}
