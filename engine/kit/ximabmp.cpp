// BMP reading and writing (placeholder until the kit layer lands).
#include "ximaenc.h"
#include "ximage.h"

bool EncodeBmp(CxImage& image, FILE*) {
    image.SetLastError("BMP encoder not available");
    return false;
}

bool DecodeBmp(CxImage& image, FILE*) {
    image.SetLastError("BMP decoder not available");
    return false;
}
