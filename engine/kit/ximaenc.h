// Encoders and decoders of the imaging kit, one per format, found by format id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CxImage;

// An encoder writes the whole image to an open stream; false (with the image's error text
// set) when the image cannot be written in that format or the stream fails.
using CxEncoder = bool (*)(CxImage& image, FILE* file);
// A decoder replaces the image with the stream's content; false when it is not that format.
using CxDecoder = bool (*)(CxImage& image, FILE* file);

CxEncoder CxFindEncoder(uint32_t format);  // null when the kit cannot write the format
CxDecoder CxFindDecoder(uint32_t format);  // null when the kit cannot read the format
// Detection walks the decoders in table order; the PSD reader is the last.
size_t CxDecoderCount();
CxDecoder CxDecoderAt(size_t index, uint32_t* format);

// Each format's functions, defined in its own source file.
[[nodiscard]] bool EncodeBmp(CxImage& image, FILE* file);
bool DecodeBmp(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeGif(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeJpg(CxImage& image, FILE* file);
[[nodiscard]] bool EncodePng(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeIco(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeTif(CxImage& image, FILE* file);  // one page; CxImageTIF appends pages itself
[[nodiscard]] bool EncodeTga(CxImage& image, FILE* file);
[[nodiscard]] bool EncodePcx(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeWbmp(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeJp2(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeJpc(CxImage& image, FILE* file);
[[nodiscard]] bool EncodePgx(CxImage& image, FILE* file);
[[nodiscard]] bool EncodePnm(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeRas(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeJbg(CxImage& image, FILE* file);
[[nodiscard]] bool EncodeSka(CxImage& image, FILE* file);
bool DecodePsd(CxImage& image, FILE* file);
