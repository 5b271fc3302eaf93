// Metafile output: the page as one stretched raster in an EMF or a WMF.
#include "kit/ximage.h"
#include "meta/metafile.h"
#include "pagewriter.h"

namespace {

// Any rotation turns the image onto its bounding box; the rectangle takes the turned size.
bool Turn(CxImage& image, int32_t rotation) { return rotation == 0 || image.Rotate(float(rotation)); }

}  // namespace

bool CPageImageWriter::WriteEmf(const char* path) {
    CxImage image;
    if (!FillImage(image) || !Turn(image, rotation)) return false;
    return vc::meta::WriteEnhMetafile(path, image, int32_t(image.GetWidth()), int32_t(image.GetHeight()), placement);
}

bool CPageImageWriter::WriteWmf(const char* path) {
    CxImage image;
    if (!FillImage(image) || !Turn(image, rotation)) return false;
    // A WMF's raster keeps the page's resolution on each axis however the page is turned.
    image.SetXDPI(xDpi);
    image.SetYDPI(yDpi);
    return vc::meta::WriteWindowsMetafile(path, image, int32_t(image.GetWidth()), int32_t(image.GetHeight()),
                                          placement);
}
