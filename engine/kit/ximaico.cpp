// ICO with one image. Up to 256 x 256 pixels the entry is a DIB (the image rows, then an
// all-opaque AND mask, the header's height doubled); a larger image, which the directory's
// byte sizes cannot describe, is stored as a PNG-compressed entry that carries its own size.
#include <cstdlib>
#include <utility>
#include <vector>

#include "ximaenc.h"
#include "ximawrite.h"

namespace {

constexpr uint32_t kDirSize = 6 + 16;

void PutDirectory(cx::Out& out, const CxImage& image, uint32_t bytes) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBpp();
    out.LE16(0);  // reserved
    out.LE16(1);  // icon
    out.LE16(1);  // one image
    out.U8(w >= 256 ? 0 : w);
    out.U8(h >= 256 ? 0 : h);
    out.U8(bpp < 8 ? 1u << bpp : 0);  // colour count
    out.U8(0);
    out.LE16(1);    // planes
    out.LE16(bpp);  // bits per pixel
    out.LE32(bytes);
    out.LE32(kDirSize);
}

// The whole image as a PNG in memory.
bool PngBytes(CxImage& image, std::vector<uint8_t>& bytes) {
    char* data = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&data, &size);
    if (!mem) return false;
    bool ok = EncodePng(image, mem);
    ok = (std::fclose(mem) == 0) && ok;
    if (ok) bytes.assign(data, data + size);
    std::free(data);
    return ok;
}

}  // namespace

bool EncodeIco(CxImage& image, FILE* file) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBpp();
    cx::Out out(file);
    if (w > 256 || h > 256) {
        std::vector<uint8_t> png;
        if (!PngBytes(image, png)) {
            if (!*image.GetLastError()) image.SetLastError("ICO: can't encode the PNG entry");
            return false;
        }
        if (png.size() > UINT32_MAX) {
            image.SetLastError("image too large for an ICO file");
            return false;
        }
        PutDirectory(out, image, uint32_t(png.size()));
        out.Bytes(png.data(), png.size());
    } else {
        const uint32_t colors = bpp <= 8 ? 1u << bpp : 0;
        const uint32_t xorBytes = image.GetEffWidth() * h;
        const uint32_t maskStride = (w + 31) / 32 * 4;
        const uint32_t maskBytes = maskStride * h;
        PutDirectory(out, image, 40 + colors * 4 + xorBytes + maskBytes);
        out.LE32(40);
        out.LE32(w);
        out.LE32(2 * h);
        out.LE16(1);
        out.LE16(bpp);
        out.LE32(0);  // BI_RGB
        out.LE32(xorBytes + maskBytes);
        out.LE32(0);
        out.LE32(0);
        out.LE32(0);
        out.LE32(0);
        if (colors) {
            RGBQUAD pal[256];
            cx::FullPalette(image, pal);
            for (uint32_t i = 0; i < colors; ++i) {
                out.U8(pal[i].rgbBlue);
                out.U8(pal[i].rgbGreen);
                out.U8(pal[i].rgbRed);
                out.U8(0);
            }
        }
        out.Bytes(std::as_const(image).GetBits(0), xorBytes);
        out.Fill(0, maskBytes);
    }
    if (!out.Flush()) {
        image.SetLastError("can't write ICO file");
        return false;
    }
    return true;
}
