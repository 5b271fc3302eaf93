/*
 * Maps each format id to its encoder and decoder through one table, where a null pointer means the
 * kit cannot do that direction for the format. Lookups scan the table and take the first entry
 * with the format. Detection enumerates only the entries that have a decoder, in table order, by
 * index, so the table's order fixes which reader is tried first.
 */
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
    {CXIMAGE_FORMAT_BMP, EncodeBmp, DecodeBmp}, {CXIMAGE_FORMAT_GIF, EncodeGif, nullptr},
    {CXIMAGE_FORMAT_JPG, EncodeJpg, nullptr},   {CXIMAGE_FORMAT_PNG, EncodePng, nullptr},
    {CXIMAGE_FORMAT_ICO, EncodeIco, nullptr},   {CXIMAGE_FORMAT_TIF, EncodeTif, nullptr},
    {CXIMAGE_FORMAT_TGA, EncodeTga, nullptr},   {CXIMAGE_FORMAT_PCX, EncodePcx, nullptr},
    {CXIMAGE_FORMAT_WBMP, EncodeWbmp, nullptr}, {CXIMAGE_FORMAT_JP2, EncodeJp2, nullptr},
    {CXIMAGE_FORMAT_JPC, EncodeJpc, nullptr},   {CXIMAGE_FORMAT_PGX, EncodePgx, nullptr},
    {CXIMAGE_FORMAT_PNM, EncodePnm, nullptr},   {CXIMAGE_FORMAT_RAS, EncodeRas, nullptr},
    {CXIMAGE_FORMAT_JBG, EncodeJbg, nullptr},   {CXIMAGE_FORMAT_SKA, EncodeSka, nullptr},
    {CXIMAGE_FORMAT_PSD, nullptr, DecodePsd},
};

// A format missing from the table gives null, which callers report as unsupported.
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

// Counts only entries with a decoder; with this table that is BMP and PSD.
size_t CxDecoderCount() {
    size_t n = 0;
    for (const Codec& codec : kCodecs) n += codec.decode != nullptr;
    return n;
}

// index counts decoders only, so with this table 0 gives BMP and 1 gives PSD. format is optional,
// and an index past the last decoder gives null.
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
