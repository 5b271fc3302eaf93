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
bool EncodeBmp(CxImage& image, FILE* file);
bool DecodeBmp(CxImage& image, FILE* file);
bool EncodeGif(CxImage& image, FILE* file);
bool EncodeJpg(CxImage& image, FILE* file);
bool EncodePng(CxImage& image, FILE* file);
bool EncodeIco(CxImage& image, FILE* file);
bool EncodeTif(CxImage& image, FILE* file);  // one page; CxImageTIF appends pages itself
bool EncodeTga(CxImage& image, FILE* file);
bool EncodePcx(CxImage& image, FILE* file);
bool EncodeWbmp(CxImage& image, FILE* file);
bool EncodeJp2(CxImage& image, FILE* file);
bool EncodeJpc(CxImage& image, FILE* file);
bool EncodePgx(CxImage& image, FILE* file);
bool EncodePnm(CxImage& image, FILE* file);
bool EncodeRas(CxImage& image, FILE* file);
bool EncodeJbg(CxImage& image, FILE* file);
bool EncodeSka(CxImage& image, FILE* file);
bool DecodePsd(CxImage& image, FILE* file);
