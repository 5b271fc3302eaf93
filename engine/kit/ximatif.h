// TIFF encoder of the imaging kit; keeps its stream between appended pages.
#pragma once

#include "ximage.h"

class CxImageTIF : public CxImage {
public:
    CxImageTIF() : CxImage(CXIMAGE_FORMAT_TIF) {}
    ~CxImageTIF() override = default;
};
