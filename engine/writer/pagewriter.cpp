#include "pagewriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "kit/quantizer.h"
#include "kit/ximage.h"

namespace {

constexpr int32_t kMinDpi = 72;
// A page whose raster is larger than this is read back from a spill file.
constexpr uint64_t kSpillBytes = 0x10000000;  // 256 MiB
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr size_t kXPelsAt = 24;  // in the information header
constexpr size_t kYPelsAt = 28;

bool OverSpillSize(int32_t width, int32_t height) {
    return uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 3 > kSpillBytes;
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

int32_t PelsPerMeter(int32_t dpi) {
    return int32_t(std::min(std::floor(double(dpi) * 39.37007874015748 + 0.5), double(INT32_MAX)));
}

bool IsPaletteDepth(int32_t d) { return d == 1 || d == 4 || d == 8; }

}  // namespace

CPageImageWriter::CPageImageWriter() : tiffImage(std::make_unique<CxImageTIF>()) {}

CPageImageWriter::~CPageImageWriter() {
    CloseTiffFile();
    tiffImage.reset();
    Cleanup();
}

int CPageImageWriter::Configure(int32_t pageWidth, int32_t pageHeight, int32_t bitsPerPixel, int32_t gray,
                                int32_t reserved, uint32_t backgroundColor, int32_t type, const char* path,
                                uint8_t* image, uint64_t imageSize, int32_t appendPages, int32_t plates) {
    Cleanup();  // a writer kept for several pages drops the previous page's spill file
    width = pageWidth;
    height = pageHeight;
    background = backgroundColor;
    grayscale = gray != 0;
    reservedFlag = reserved != 0;
    multipage = appendPages != 0;
    plateMode = plates != 0;
    imageType = (type >= 1 && type <= 52) ? type : 1;

    // Output depth: the palette depth asked for, else 8 for GIF and true colour for the rest;
    // then what each type can hold.
    int32_t d = IsPaletteDepth(bitsPerPixel) ? bitsPerPixel : (imageType == 2 ? 8 : 24);
    switch (imageType) {
        case 3:   // JPG
        case 11:  // JP2
        case 12:  // JPC
        case 14:  // PNM
        case 15:  // RAS
            d = grayscale ? 8 : 24;
            break;
        case 9:   // WBMP
        case 16:  // JBG
            d = 1;
            break;
        case 7:  // TGA
            d = d == 8 ? 8 : 24;
            break;
        case 18:  // SKA
            d = std::clamp(d, 4, 8);
            break;
        case 13:  // PGX
            d = 8;
            grayscale = 1;
            break;
        default:
            break;
    }
    paletteDepth = IsPaletteDepth(d) ? d : 0;

    if (path) outputPath = path;
    AttachBmp(image, imageSize);
    SetXDpi(xDpi);
    SetYDpi(yDpi);
    if (OverSpillSize(width, height)) SpillToTempFile();
    return 1;
}

void CPageImageWriter::AttachBmp(uint8_t* image, uint64_t size) {
    stride = int32_t((int64_t(std::max(width, 0)) * 24 + 31) / 32 * 4);
    imageBytes = int64_t(std::max(height, 0)) * stride;
    bmpImage = image;
    bmpSize = size;
    // Without its two headers the block is no page image.
    dibHeader = (image && size >= kFileHeader + kInfoHeader) ? image + kFileHeader : nullptr;
}

void CPageImageWriter::SetXDpi(int32_t dpi) {
    if (!dibHeader) return;
    xDpi = std::max(dpi, kMinDpi);
    PutLE32(dibHeader + kXPelsAt, uint32_t(PelsPerMeter(xDpi)));
}

void CPageImageWriter::SetYDpi(int32_t dpi) {
    if (!dibHeader) return;
    yDpi = std::max(dpi, kMinDpi);
    PutLE32(dibHeader + kYPelsAt, uint32_t(PelsPerMeter(yDpi)));
}

void CPageImageWriter::SetCompression(int32_t index) { compression = index; }

void CPageImageWriter::SetQuality(int32_t q) { quality = std::clamp(q, 1, 100); }

void CPageImageWriter::SetRgbShift(int32_t red, int32_t green, int32_t blue) {
    shiftRed = red;
    shiftGreen = green;
    shiftBlue = blue;
}

void CPageImageWriter::SetRotation(int32_t degrees) {
    rotation = degrees >= 360 ? degrees % 360 : degrees;
    if (degrees < 0) rotation = int32_t(360 - (-int64_t(degrees)) % 360);  // -360 stays 360
}

void CPageImageWriter::SetSize(int32_t w, int32_t h) {
    if (w > 0) customWidth = w;
    if (h > 0) customHeight = h;
}

int CPageImageWriter::PaletteEntries(int bits) {
    switch (bits) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

bool CPageImageWriter::SpillToTempFile() {
    if (!bmpImage || bmpSize == 0) return false;
    const char* dir = std::getenv("TMPDIR");
    std::string name = (dir && *dir) ? dir : "/tmp";
    if (name.back() != '/') name += '/';
    name += "zorv_XXXXXX.bmp";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    int fd = mkstemps(path.data(), 4);  // created 0600, never an existing file
    if (fd < 0) return false;
    const uint8_t* p = bmpImage;
    uint64_t left = bmpSize;
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(std::min<uint64_t>(left, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= uint64_t(n);
    }
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.data());
        return false;  // the page is then read from memory
    }
    spillPath = path.data();
    return true;
}

void CPageImageWriter::Cleanup() {
    bmpImage = nullptr;
    dibHeader = nullptr;
    bmpSize = 0;
    if (!spillPath.empty()) {
        ::unlink(spillPath.c_str());
        spillPath.clear();
    }
}

bool CPageImageWriter::Write(const char* path) {
    bool written = false;
    if (path && *path) {
        switch (imageType) {
            case 1: written = WriteBmp(path); break;
            case 2: written = WriteGif(path); break;
            case 3: written = WriteJpg(path); break;
            case 4: written = WritePng(path); break;
            case 5: written = WriteIco(path); break;
            case 6: written = plateMode ? WriteCmykPlate(path) : WriteTif(path); break;
            case 7: written = WriteTga(path); break;
            case 8: written = WritePcx(path); break;
            case 9: written = WriteWbmp(path); break;
            case 10: written = WriteWmf(path); break;
            case 11: written = WriteJp2(path); break;
            case 12: written = WriteJpc(path); break;
            case 13: written = WritePgx(path); break;
            case 14: written = WritePnm(path); break;
            case 15: written = WriteRas(path); break;
            case 16: written = WriteJbg(path); break;
            case 18: written = WriteSka(path); break;
            case 20: written = WriteEmf(path); break;
            default:
                written = (imageType >= 17 && imageType <= 52) ? WriteExternal(path) : WriteBmp(path);
                break;
        }
    }
    Cleanup();  // the page is done: its image goes back, its spill file goes away
    return written;
}

void CPageImageWriter::Prepare(const PageImage& page, const PageOutputSettings& s, const char* path) {
    Configure(page.width, page.height, s.bitsPerPixel, s.grayscale, s.reservedFlag, s.background, s.imageType, path,
              page.bmp, page.size, s.multipage, s.plateMode);
    SetCompression(s.compression);
    SetQuality(s.quality);
    SetXDpi(s.xDpi);
    SetYDpi(s.yDpi);
    SetRgbShift(s.shiftRed, s.shiftGreen, s.shiftBlue);
    SetRotation(s.rotation);
    if (s.customWidth >= 1 && s.customHeight >= 1) SetSize(s.customWidth, s.customHeight);
}

bool CPageImageWriter::WritePage(const PageImage& page, const PageOutputSettings& settings, const char* path) {
    Prepare(page, settings, path);
    return Write(path);
}

bool CPageImageWriter::FillImage(CxImage& image) {
    if (!spillPath.empty() && OverSpillSize(width, height))
        return image.Load(spillPath.c_str(), CXIMAGE_FORMAT_BMP);
    if (!dibHeader) return false;
    // The header and the rows, never more than the block holds.
    const uint64_t wanted = kInfoHeader + uint64_t(imageBytes);
    const uint64_t held = bmpSize - kFileHeader;
    return image.CreateFromDib(dibHeader, size_t(std::min(wanted, held)));
}

bool CPageImageWriter::PaletteStep(CxImage& image) {
    if (!IsPaletteDepth(paletteDepth)) return true;
    if (grayscale && paletteDepth != 1 && !image.GrayScale()) return false;
    return ReduceColors(image);
}

bool CPageImageWriter::ReduceColors(CxImage& image) {
    switch (paletteDepth) {
        case 1:
            return image.DecreaseBpp(1, false, nullptr, 2);
        case 4:
        case 8: {
            const uint32_t colors = uint32_t(PaletteEntries(paletteDepth));
            CQuantizer quantizer(colors, paletteDepth == 4 ? 8 : 7);
            if (!quantizer.ProcessImage(image)) return false;
            RGBQUAD table[256] = {};
            quantizer.SetColorTable(table);
            return image.DecreaseBpp(uint32_t(paletteDepth), false, table, colors);
        }
        default:
            return image.DecreaseBpp(0, false, nullptr, 16);
    }
}

bool CPageImageWriter::ApplyRotation(CxImage& image) {
    switch (rotation) {
        case 0: return true;
        case 90: return image.RotateRight();
        case 180: return image.RotateRight() && image.RotateRight();
        case 270: return image.RotateLeft();
        default: return image.Rotate(float(rotation));
    }
}

bool CPageImageWriter::ApplySize(CxImage& image, int mode) {
    if (customWidth > 0 && customHeight > 0) {
        if (image.GetWidth() == uint32_t(customWidth) && image.GetHeight() == uint32_t(customHeight)) return true;
        return image.Resample(customWidth, customHeight, mode);
    }
    // Without a custom size a turned image keeps its own size; an image that is not turned
    // is brought to the page's size should it differ.
    if (customWidth == 0 && customHeight == 0 && rotation == 0 && width > 0 && height > 0 &&
        (image.GetWidth() != uint32_t(width) || image.GetHeight() != uint32_t(height)))
        return image.Resample(width, height, 0);
    return true;
}

bool CPageImageWriter::WriteKit(const char* path, uint32_t format, ColorStep step) {
    CxImage image;
    if (!FillImage(image)) return false;

    bool ok = true;
    switch (step) {
        case ColorStep::Palette:
            ok = PaletteStep(image);
            break;
        case ColorStep::GrayIfAsked:
            if (grayscale) ok = image.GrayScale();
            break;
        case ColorStep::Tga:
            if (paletteDepth == 8) ok = grayscale ? image.GrayScale() : ReduceColors(image);
            break;
        case ColorStep::Reduce:
            ok = ReduceColors(image);
            break;
        case ColorStep::GrayAlways:
            ok = image.GrayScale();
            break;
    }
    if (!ok) return false;

    image.SetXDPI(xDpi);
    image.SetYDPI(yDpi);
    switch (format) {
        case CXIMAGE_FORMAT_GIF:
            image.SetCodecOption(compression == 0 ? 1 : compression == 6 ? 2 : 0, CXIMAGE_FORMAT_GIF);
            break;
        case CXIMAGE_FORMAT_JPG:
            image.SetCodecOption(16 | 8, CXIMAGE_FORMAT_JPG);  // progressive, optimised tables
            image.SetJpegQuality(uint8_t(quality));
            break;
        case CXIMAGE_FORMAT_JP2:
        case CXIMAGE_FORMAT_JPC:
            image.SetJpegQuality(uint8_t(quality));
            break;
        default:
            break;
    }
    if (!ApplyRotation(image) || !ApplySize(image, 1)) return false;
    return image.Save(path, format);
}

bool CPageImageWriter::WriteBmp(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_BMP, ColorStep::Palette); }
bool CPageImageWriter::WriteGif(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_GIF, ColorStep::Palette); }
bool CPageImageWriter::WriteJpg(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_JPG, ColorStep::GrayIfAsked); }
bool CPageImageWriter::WritePng(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_PNG, ColorStep::Palette); }
bool CPageImageWriter::WriteIco(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_ICO, ColorStep::Palette); }
bool CPageImageWriter::WriteTga(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_TGA, ColorStep::Tga); }
bool CPageImageWriter::WritePcx(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_PCX, ColorStep::Palette); }
bool CPageImageWriter::WriteWbmp(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_WBMP, ColorStep::Reduce); }
bool CPageImageWriter::WriteJp2(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_JP2, ColorStep::GrayIfAsked); }
bool CPageImageWriter::WriteJpc(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_JPC, ColorStep::GrayIfAsked); }
bool CPageImageWriter::WritePgx(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_PGX, ColorStep::GrayAlways); }
bool CPageImageWriter::WritePnm(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_PNM, ColorStep::GrayIfAsked); }
bool CPageImageWriter::WriteRas(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_RAS, ColorStep::GrayIfAsked); }
bool CPageImageWriter::WriteJbg(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_JBG, ColorStep::Reduce); }
bool CPageImageWriter::WriteSka(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_SKA, ColorStep::Palette); }
