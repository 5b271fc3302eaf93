/*
 * Turns one rendered page BMP image into an image file of the chosen type. Prepare runs Configure
 * and then the setters: they record the page's size, output depth, resolution and transforms,
 * attach the caller's block, and spill the block to a temporary file when its raster exceeds
 * kPageRasterLimit. Write sends the call through the type rule table to one writer and then always
 * calls Cleanup, which lets go of the block and deletes the spill file. Each kit-based writer
 * takes the same path: FillImage loads the page into a CxImage, then the rule's colour step runs,
 * then its codec options are set, then rotation and resizing are applied, and Save writes the
 * file.
 */
#include "pagewriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "kit/quantizer.h"
#include "kit/ximage.h"
#include "raster/pagebmp.h"
#include "userdirs.h"

namespace {

// Lowest resolution SetXDpi and SetYDpi accept; smaller values become 72.
constexpr int32_t kMinDpi = 72;
// The information header starts kFileHeader bytes into the block; a block must hold both headers
// to be used.
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;

// A page whose raster is larger than this is read back from a spill file.
bool OverSpillSize(int32_t width, int32_t height) {
    // Negative sizes count as 0. Example: 10000 x 9000 pixels need 270,000,000 bytes, more than
    // the 268,435,456 of kPageRasterLimit, so that page spills.
    return uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 3 > kPageRasterLimit;
}

// Only these depths get a palette; Configure treats any other requested depth as 24.
bool IsPaletteDepth(int32_t d) { return d == 1 || d == 4 || d == 8; }

}  // namespace

// One TIFF image per writer, kept across pages; Cleanup only destroys it while it borrows page
// rows.
CPageImageWriter::CPageImageWriter() : tiffImage(std::make_unique<CxImageTIF>()) {}

CPageImageWriter::~CPageImageWriter() {
    // A file still open is finished all the same; the context closes it first and reports.
    static_cast<void>(CloseTiffFile());
    // Resetting before Cleanup leaves Cleanup no TIFF image to destroy.
    tiffImage.reset();
    Cleanup();
}

int CPageImageWriter::Configure(int32_t pageWidth, int32_t pageHeight, int32_t bitsPerPixel, int32_t gray,
                                int32_t /*reservedFlag*/, uint32_t /*background*/, int32_t type, const char* path,
                                uint8_t* image, uint64_t imageSize, int32_t appendPages, int32_t plates) {
    Cleanup();  // a writer kept for several pages drops the previous page's spill file
    width = pageWidth;
    height = pageHeight;
    grayscale = gray != 0;
    multipage = appendPages != 0;
    plateMode = plates != 0;
    // Any type outside 1..CONV_TYPE_COUNT is written as BMP.
    imageType = (type >= 1 && type <= CONV_TYPE_COUNT) ? type : CONV_TYPE_BMP;

    const int32_t asked = IsPaletteDepth(bitsPerPixel) ? bitsPerPixel : 24;
    int32_t d = asked;
    // The rule's depth policy decides the output depth. Example: GIF with 24 asked gets 8; TGA
    // with 4 asked gets 24; SKA clamps 24 to 8 and 1 to 4; PGX also turns greyscale on.
    switch (RuleOf(imageType).depth) {
        case Depth::AsAsked: break;
        case Depth::AsAskedOr8: d = IsPaletteDepth(bitsPerPixel) ? bitsPerPixel : 8; break;
        case Depth::GrayOrTrue: d = grayscale ? 8 : 24; break;
        case Depth::Bilevel: d = 1; break;
        case Depth::EightOrTrue: d = asked == 8 ? 8 : 24; break;
        case Depth::FourToEight: d = std::clamp(asked, 4, 8); break;
        case Depth::GrayEight:
            d = 8;
            grayscale = 1;
            break;
    }
    // 0 means a true-colour result; the colour steps test this to decide whether to reduce.
    paletteDepth = IsPaletteDepth(d) ? d : 0;

    // A null path keeps the path set earlier.
    if (path) outputPath = path;
    // Must come before the spill, which copies bmpImage and bmpSize. A failed spill is not
    // reported: Configure returns 1 whatever happens, and the page is then read from memory.
    AttachBmp(image, imageSize);
    if (OverSpillSize(width, height)) SpillToTempFile();
    return 1;
}

void CPageImageWriter::AttachBmp(uint8_t* image, uint64_t size) {
    // Bytes per 24-bit row rounded up to 4. Example: width 5 gives (120 + 31) / 32 * 4 = 16 bytes.
    stride = int32_t((int64_t(std::max(width, 0)) * 24 + 31) / 32 * 4);
    // FillImage uses this to bound how much of the block the image reads.
    imageBytes = int64_t(std::max(height, 0)) * stride;
    bmpImage = image;
    bmpSize = size;
    // Without its two headers the block is no page image.
    dibHeader = (image && size >= kFileHeader + kInfoHeader) ? image + kFileHeader : nullptr;
}

void CPageImageWriter::SetXDpi(int32_t dpi) {
    // Takes effect only when a block with headers is attached, so it must follow Configure.
    if (dibHeader) xDpi = std::max(dpi, kMinDpi);
}

void CPageImageWriter::SetYDpi(int32_t dpi) {
    if (dibHeader) yDpi = std::max(dpi, kMinDpi);
}

void CPageImageWriter::SetCompression(int32_t index) { compression = index; }

// Clamping keeps the uint8_t cast in ApplyCodec from wrapping.
void CPageImageWriter::SetQuality(int32_t q) { quality = std::clamp(q, 1, 100); }

void CPageImageWriter::SetRgbShift(int32_t red, int32_t green, int32_t blue) {
    shiftRed = red;
    shiftGreen = green;
    shiftBlue = blue;
}

void CPageImageWriter::SetRotation(int32_t degrees) {
    // Example: 450 becomes 90 and -90 becomes 270. Negating in 64 bits keeps INT32_MIN from
    // overflowing. 360 later goes to the general Rotate.
    rotation = degrees >= 360 ? degrees % 360 : degrees;
    if (degrees < 0) rotation = int32_t(360 - (-int64_t(degrees)) % 360);  // -360 stays 360
}

void CPageImageWriter::SetSize(int32_t w, int32_t h) {
    // A value of 0 or below leaves that axis unchanged.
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

// Does nothing without a block. Configure's Cleanup has already emptied spillPath, so a failure
// here leaves it empty.
bool CPageImageWriter::SpillToTempFile() {
    if (!bmpImage || bmpSize == 0) return false;
    const std::string name = vc::fs::TempFolder() + "zorv_XXXXXX.bmp";
    // mkstemps rewrites the six X's in place and keeps the 4-byte ".bmp" suffix, so it needs a
    // writable, null-terminated buffer.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    int fd = mkstemps(path.data(), 4);  // created 0600, never an existing file
    if (fd < 0) return false;
    const uint8_t* p = bmpImage;
    uint64_t left = bmpSize;
    bool ok = true;
    while (left > 0) {
        // Writes at most 1 GiB per call. A short write advances p, EINTR retries, and 0 or any
        // other error stops the loop.
        ssize_t n = ::write(fd, p, size_t(std::min<uint64_t>(left, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= uint64_t(n);
    }
    // The descriptor is closed even after a failed write, and a failed close also counts as
    // failure.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.data());
        return false;  // the page is then read from memory
    }
    spillPath = path.data();
    return true;
}

void CPageImageWriter::Cleanup() {
    // The TIFF image outlives the page: it lets go of rows read from the page image.
    if (tiffImage && tiffImage->IsBorrowingRows()) tiffImage->Destroy();
    // Only the pointers are cleared; the block itself is not freed here.
    bmpImage = nullptr;
    dibHeader = nullptr;
    bmpSize = 0;
    if (!spillPath.empty()) {
        ::unlink(spillPath.c_str());
        spillPath.clear();
    }
}

// One row per output type: depth policy, colour step, codec option and writer method. RuleOf
// searches these rows in order.
const CPageImageWriter::TypeRule CPageImageWriter::kTypeRules[] = {
    {CONV_TYPE_BMP, Depth::AsAsked, ColorStep::Palette, Codec::None, &CPageImageWriter::WriteBmp},
    {CONV_TYPE_GIF, Depth::AsAskedOr8, ColorStep::Palette, Codec::GifStream, &CPageImageWriter::WriteGif},
    {CONV_TYPE_JPG, Depth::GrayOrTrue, ColorStep::GrayIfAsked, Codec::ProgressiveJpeg, &CPageImageWriter::WriteJpg},
    {CONV_TYPE_PNG, Depth::AsAsked, ColorStep::Palette, Codec::None, &CPageImageWriter::WritePng},
    {CONV_TYPE_ICO, Depth::AsAsked, ColorStep::Palette, Codec::None, &CPageImageWriter::WriteIco},
    {CONV_TYPE_TIF, Depth::AsAsked, ColorStep::None, Codec::None, &CPageImageWriter::WriteTiffPage},
    {CONV_TYPE_TGA, Depth::EightOrTrue, ColorStep::Tga, Codec::None, &CPageImageWriter::WriteTga},
    {CONV_TYPE_PCX, Depth::AsAsked, ColorStep::Palette, Codec::None, &CPageImageWriter::WritePcx},
    {CONV_TYPE_WBMP, Depth::Bilevel, ColorStep::Reduce, Codec::None, &CPageImageWriter::WriteWbmp},
    {CONV_TYPE_WMF, Depth::AsAsked, ColorStep::None, Codec::None, &CPageImageWriter::WriteWmf},
    {CONV_TYPE_JP2, Depth::GrayOrTrue, ColorStep::GrayIfAsked, Codec::Quality, &CPageImageWriter::WriteJp2},
    {CONV_TYPE_JPC, Depth::GrayOrTrue, ColorStep::GrayIfAsked, Codec::Quality, &CPageImageWriter::WriteJpc},
    {CONV_TYPE_PGX, Depth::GrayEight, ColorStep::GrayAlways, Codec::None, &CPageImageWriter::WritePgx},
    {CONV_TYPE_PNM, Depth::GrayOrTrue, ColorStep::GrayIfAsked, Codec::None, &CPageImageWriter::WritePnm},
    {CONV_TYPE_RAS, Depth::GrayOrTrue, ColorStep::GrayIfAsked, Codec::None, &CPageImageWriter::WriteRas},
    {CONV_TYPE_JBG, Depth::Bilevel, ColorStep::Reduce, Codec::None, &CPageImageWriter::WriteJbg},
    {CONV_TYPE_SKA, Depth::FourToEight, ColorStep::Palette, Codec::None, &CPageImageWriter::WriteSka},
    {CONV_TYPE_EMF, Depth::AsAsked, ColorStep::None, Codec::None, &CPageImageWriter::WriteEmf},
};

// Its type field is never compared; RuleOf returns it for any type that has no row in kTypeRules.
const CPageImageWriter::TypeRule CPageImageWriter::kExternalRule = {0, Depth::AsAsked, ColorStep::None, Codec::None,
                                                                    &CPageImageWriter::WriteExternal};

const CPageImageWriter::TypeRule& CPageImageWriter::RuleOf(int32_t type) {
    for (const TypeRule& rule : kTypeRules)
        if (rule.type == type) return rule;
    return kExternalRule;
}

bool CPageImageWriter::Write(const char* path) {
    // A null or empty path skips the writer. Cleanup still runs, so the page is released either
    // way.
    const bool written = path && *path && (this->*RuleOf(imageType).write)(path);
    Cleanup();  // the page is done: its image goes back, its spill file goes away
    return written;
}

// Configure must run first: it clears the previous page and attaches the block, and the DPI
// setters do nothing without it.
void CPageImageWriter::Prepare(const PageImage& page, const PageOutputSettings& s, const char* path) {
    Configure(page.width, page.height, s.bitsPerPixel, s.grayscale, s.reservedFlag, s.background, s.imageType, path,
              page.bmp, page.size, s.multipage, s.plateMode);
    SetCompression(s.compression);
    SetQuality(s.quality);
    SetXDpi(s.xDpi);
    SetYDpi(s.yDpi);
    SetRgbShift(s.shiftRed, s.shiftGreen, s.shiftBlue);
    SetRotation(s.rotation);
    // The custom size changes only when both axes are at least 1.
    if (s.customWidth >= 1 && s.customHeight >= 1) SetSize(s.customWidth, s.customHeight);
}

bool CPageImageWriter::WritePage(const PageImage& page, const PageOutputSettings& settings, const char* path) {
    Prepare(page, settings, path);
    return Write(path);
}

bool CPageImageWriter::FillImage(CxImage& image) {
    bool filled = false;
    // The spill file is read only while the page is still over the limit; otherwise the rows come
    // from the block.
    if (!spillPath.empty() && OverSpillSize(width, height)) {
        filled = image.Load(spillPath.c_str(), CXIMAGE_FORMAT_BMP);
    } else if (dibHeader) {
        // The header and the rows, never more than the block holds. The image reads the rows
        // in the page image, which stays unchanged until the page is written.
        const uint64_t wanted = kInfoHeader + uint64_t(imageBytes);
        // bmpSize is at least 54 whenever dibHeader is set, so this never underflows. A block
        // shorter than its rows limits the read to what it holds.
        const uint64_t held = bmpSize - kFileHeader;
        filled = image.CreateFromDib(dibHeader, size_t(std::min(wanted, held)), true);
    }
    if (!filled) return false;
    // The page image carries no resolution: the writer's is the page's.
    image.SetXDPI(xDpi);
    image.SetYDPI(yDpi);
    return true;
}

bool CPageImageWriter::PaletteStep(CxImage& image) {
    // A true-colour output passes through unchanged.
    if (!IsPaletteDepth(paletteDepth)) return true;
    // Greyscale is applied before reducing to 4 or 8 bits, but not before reducing to 1 bit.
    if (grayscale && paletteDepth != 1 && !image.GrayScale()) return false;
    return ReduceColors(image);
}

bool CPageImageWriter::ReduceColors(CxImage& image) {
    switch (paletteDepth) {
        case 1: return image.DecreaseBpp(1, false, nullptr, 2);
        case 4:
        case 8: {
            const uint32_t colors = uint32_t(PaletteEntries(paletteDepth));
            CQuantizer quantizer(colors, paletteDepth == 4 ? 8 : 7);
            // The quantizer processes the image and fills the table; DecreaseBpp then maps the
            // pixels onto that table.
            if (!quantizer.ProcessImage(image)) return false;
            RGBQUAD table[256] = {};
            quantizer.SetColorTable(table);
            return image.DecreaseBpp(uint32_t(paletteDepth), false, table, colors);
        }
        default: return image.DecreaseBpp(0, false, nullptr, 16);
    }
}

bool CPageImageWriter::ApplyRotation(CxImage& image) {
    // Quarter turns and the half turn have their own calls; every other angle, 360 included, goes
    // to the general Rotate.
    switch (rotation) {
        case 0: return true;
        case 90: return image.RotateRight();
        case 180: return image.Rotate(180.0f);  // one half turn in place
        case 270: return image.RotateLeft();
        default: return image.Rotate(float(rotation));
    }
}

bool CPageImageWriter::ApplySize(CxImage& image, int mode) {
    // A custom size takes priority; an image already that size is not resampled.
    if (customWidth > 0 && customHeight > 0) {
        if (image.GetWidth() == uint32_t(customWidth) && image.GetHeight() == uint32_t(customHeight)) return true;
        return image.Resample(customWidth, customHeight, mode);
    }
    // Without a custom size a turned image keeps its own size; an image that is not turned
    // is brought to the page's size should it differ.
    if (customWidth == 0 && customHeight == 0 && rotation == 0 && width > 0 && height > 0 &&
        (image.GetWidth() != uint32_t(width) || image.GetHeight() != uint32_t(height)))
        return image.Resample(width, height, CXIMAGE_RESAMPLE_BILINEAR);
    return true;
}

bool CPageImageWriter::ApplyColorStep(CxImage& image, ColorStep step) {
    switch (step) {
        case ColorStep::None: return true;
        case ColorStep::Palette: return PaletteStep(image);
        case ColorStep::GrayIfAsked: return !grayscale || image.GrayScale();
        case ColorStep::Tga:
            // Only an 8-bit TGA is changed: it is greyed when greyscale was asked, otherwise
            // reduced to a palette; 24-bit output is left as it is.
            if (paletteDepth != 8) return true;
            return grayscale ? image.GrayScale() : ReduceColors(image);
        case ColorStep::Reduce: return ReduceColors(image);
        case ColorStep::GrayAlways: return image.GrayScale();
    }
    // Reached only for a value outside the enumeration.
    return false;
}

void CPageImageWriter::ApplyCodec(CxImage& image, Codec codec) const {
    switch (codec) {
        case Codec::None: break;
        case Codec::GifStream: {
            // CONV_COMP_NONE selects no compression, CONV_COMP_RLE selects RLE, and every other
            // value selects LZW.
            const uint32_t stream = compression == CONV_COMP_NONE  ? CXIMAGE_GIF_NONE
                                    : compression == CONV_COMP_RLE ? CXIMAGE_GIF_RLE
                                                                   : CXIMAGE_GIF_LZW;
            image.SetCodecOption(stream, CXIMAGE_FORMAT_GIF);
            break;
        }
        case Codec::ProgressiveJpeg:
            image.SetCodecOption(CXIMAGE_JPG_PROGRESSIVE | CXIMAGE_JPG_OPTIMIZE, CXIMAGE_FORMAT_JPG);
            image.SetJpegQuality(uint8_t(quality));
            break;
        case Codec::Quality: image.SetJpegQuality(uint8_t(quality)); break;
    }
}

bool CPageImageWriter::WriteKit(const char* path, uint32_t format) {
    const TypeRule& rule = RuleOf(int32_t(format));
    CxImage image;
    // The order is fill, colour step, codec options, rotation, then size. When any step fails,
    // Save is not called and no file is written.
    if (!FillImage(image) || !ApplyColorStep(image, rule.color)) return false;
    ApplyCodec(image, rule.codec);
    if (!ApplyRotation(image) || !ApplySize(image, CXIMAGE_RESAMPLE_NEAREST)) return false;
    return image.Save(path, format, placement);
}

// The kit writers differ only in the format they pass.
bool CPageImageWriter::WriteBmp(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_BMP); }
bool CPageImageWriter::WriteGif(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_GIF); }
bool CPageImageWriter::WriteJpg(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_JPG); }
bool CPageImageWriter::WritePng(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_PNG); }
bool CPageImageWriter::WriteIco(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_ICO); }
bool CPageImageWriter::WriteTga(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_TGA); }
bool CPageImageWriter::WritePcx(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_PCX); }
bool CPageImageWriter::WriteWbmp(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_WBMP); }
bool CPageImageWriter::WriteJp2(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_JP2); }
bool CPageImageWriter::WriteJpc(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_JPC); }
bool CPageImageWriter::WritePgx(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_PGX); }
bool CPageImageWriter::WritePnm(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_PNM); }
bool CPageImageWriter::WriteRas(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_RAS); }
bool CPageImageWriter::WriteJbg(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_JBG); }
bool CPageImageWriter::WriteSka(const char* path) { return WriteKit(path, CXIMAGE_FORMAT_SKA); }
