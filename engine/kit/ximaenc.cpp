#include "ximaenc.h"

#include "ximage.h"

namespace {

struct Codec {
    uint32_t format;
    CxEncoder encode;
    CxDecoder decode;
};

// Detection tries the decoders in this order: keep the PSD reader (read only) last.
const Codec kCodecs[] = {
    {CXIMAGE_FORMAT_BMP, EncodeBmp, DecodeBmp},
    {CXIMAGE_FORMAT_PSD, nullptr, DecodePsd},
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

size_t CxDecoderCount() {
    size_t n = 0;
    for (const Codec& codec : kCodecs) n += codec.decode != nullptr;
    return n;
}

CxDecoder CxDecoderAt(size_t index, uint32_t* format) {
    for (const Codec& codec : kCodecs) {
        if (!codec.decode) continue;
        if (index-- == 0) {
            if (format) *format = codec.format;
            return codec.decode;
        }
    }
    return nullptr;
}
