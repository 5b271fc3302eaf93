// PGX (JPEG 2000 test images): one 8-bit grey component, "PG ML + 8 W H" and the samples.
#include <string>
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

// PGX holds one component, so only images that IsGrayPalette accepts are written; any other image
// fails before anything reaches the file.
bool EncodePgx(CxImage& image, FILE* file) {
    if (!cx::IsGrayPalette(image)) {
        image.SetLastError("PGX Images must be grayscale");
        return false;
    }
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    RGBQUAD pal[256];
    cx::FullPalette(image, pal);

    cx::Out out(file);
    std::string header = "PG ML + 8 " + std::to_string(w) + " " + std::to_string(h) + "\n";
    out.Bytes(header.data(), header.size());
    std::vector<uint8_t> row(w);
    // Rows stop early once out.Ok() turns false; Flush then decides the result.
    for (uint32_t y = 0; y < h && out.Ok(); ++y) {
        cx::RowIndices(image, y, row.data());
        // Indices become grey levels through the palette's red channel, which holds the level in a
        // grey palette.
        for (uint32_t x = 0; x < w; ++x) row[x] = pal[row[x]].rgbRed;
        out.Bytes(row.data(), w);
    }
    if (!out.Flush()) {
        image.SetLastError("can't write PGX file");
        return false;
    }
    return true;
}
