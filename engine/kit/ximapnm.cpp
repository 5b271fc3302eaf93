// PNM: P5 for grey palette images, P6 for everything else; maxval 255.
#include <string>
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

bool EncodePnm(CxImage& image, FILE* file) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    // Grey palette images go out as P5 at one byte a pixel; every other image goes through RowRgb
    // as P6 at three bytes a pixel.
    const bool gray = cx::IsGrayPalette(image);
    RGBQUAD pal[256];
    cx::FullPalette(image, pal);

    cx::Out out(file);
    std::string header =
        std::string(gray ? "P5" : "P6") + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    out.Bytes(header.data(), header.size());
    // Three bytes a pixel lets one buffer serve both paths; the grey path writes only its first w
    // bytes.
    std::vector<uint8_t> row(size_t(w) * 3);
    for (uint32_t y = 0; y < h && out.Ok(); ++y) {
        if (gray) {
            cx::RowIndices(image, y, row.data());
            // In a grey palette the red channel of the indexed entry is the level.
            for (uint32_t x = 0; x < w; ++x) row[x] = pal[row[x]].rgbRed;
            out.Bytes(row.data(), w);
        } else {
            cx::RowRgb(image, y, row.data());
            out.Bytes(row.data(), row.size());
        }
    }
    if (!out.Flush()) {
        image.SetLastError("can't write PNM file");
        return false;
    }
    return true;
}
