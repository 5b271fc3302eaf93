// PSD reader of the imaging kit (format 20, read only): the composite image of a PSD file.
#pragma once

#include <cstdio>

#include "ximage.h"

class CxImagePSD : public CxImage {
public:
    CxImagePSD() : CxImage(CXIMAGE_FORMAT_PSD) {}
    ~CxImagePSD() override = default;

    using CxImage::Decode;
    using CxImage::Encode;

    // True when the image was read, or when the escape value is -1 and only the size was
    // asked for; on false the last-error text holds the reason.
    bool Decode(FILE* file) { return DecodeInto(*this, file); }
    // Writing is refused: false, and the last-error text is left as it was.
    bool Encode(FILE*) { return false; }

    // The reader itself, for any kit image (the codec table's decoder of format 20).
    static bool DecodeInto(CxImage& image, FILE* file);
};
