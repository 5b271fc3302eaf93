// Windows metafiles (EMF and WMF) that carry a page raster: a white rectangle the size of the
// page, then the 24-bit image stretched onto it with one StretchDIBits record. The records are
// written directly; the image's rows go to the file straight from the image.
#pragma once

#include <cstdint>
#include <string>

#include "fsutil.h"

class CxImage;

namespace vc::meta {

// The reference device an EMF's frame is measured on: pixels and millimetres of a screen.
struct ReferenceDevice {
    int32_t horzRes;  // pixels
    int32_t vertRes;
    int32_t horzSize;  // millimetres
    int32_t vertSize;
};
constexpr ReferenceDevice kDefaultReferenceDevice{1920, 1080, 508, 286};

// Process-wide; tests may replace the default.
void SetReferenceDevice(const ReferenceDevice& device);
ReferenceDevice GetReferenceDevice();

// The EMF frame in hundredths of a millimetre for a width × height pixel rectangle.
struct Frame {
    int32_t right;
    int32_t bottom;
};
Frame EmfFrame(int32_t width, int32_t height, const ReferenceDevice& device);

// Each writes the white rectangle (0, 0, width, height) and the whole image stretched onto it.
// The image must be 24 bits per pixel. False, and no file left, when the image or the size
// does not fit the format (WMF coordinates are 16-bit) or the file cannot be written. The file
// takes its path by the placement.
[[nodiscard]] bool WriteEnhMetafile(const std::string& path, const CxImage& image, int32_t width, int32_t height,
                                    const vc::fs::Placement& placement = {});
[[nodiscard]] bool WriteWindowsMetafile(const std::string& path, const CxImage& image, int32_t width, int32_t height,
                                        const vc::fs::Placement& placement = {});

}  // namespace vc::meta
