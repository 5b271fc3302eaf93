// The page image writer: turns one rendered page (a whole 24-bit BMP file in memory) into
// one output file of one image type.
//
// Per page the conversion context calls Configure, the setters and Write; WritePage does
// exactly that from one record of named settings, and every caller uses it.
// Write returns whether the file was written; a failed page leaves no file behind.
// The page image is borrowed until Write returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "conv.h"
#include "fsutil.h"
#include "kit/ximatif.h"

// A page BMP image as the rasteriser hands it out: the whole block, and the page's size.
struct PageImage {
    uint8_t* bmp = nullptr;
    uint64_t size = 0;  // bytes in the block
    int32_t width = 0;
    int32_t height = 0;
};

// The output settings of one page, as the conversion context keeps them.
struct PageOutputSettings {
    int32_t imageType = CONV_TYPE_BMP;
    int32_t bitsPerPixel = 24;
    int32_t grayscale = 0;
    int32_t compression = CONV_COMP_AUTO;
    int32_t quality = 75;
    int32_t xDpi = 120;
    int32_t yDpi = 120;
    int32_t rotation = 0;
    int32_t customWidth = 0;  // a custom size needs both 1 or more
    int32_t customHeight = 0;
    int32_t multipage = 0;  // append to the writer's open TIFF file
    int32_t plateMode = 0;  // a TIFF colour plate, shifted by the three values below
    int32_t shiftRed = 0;
    int32_t shiftGreen = 0;
    int32_t shiftBlue = 0;
    int32_t reservedFlag = 0;
    uint32_t background = 0xFFFFFF;
};

class CxImage;

class CPageImageWriter {
public:
    CPageImageWriter();
    ~CPageImageWriter();
    CPageImageWriter(const CPageImageWriter&) = delete;
    CPageImageWriter& operator=(const CPageImageWriter&) = delete;

    // Stores the page and the output settings and derives the output depth of the type; the
    // reserved flag and the background change nothing. Returns 1.
    int Configure(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t grayscale, int32_t reservedFlag,
                  uint32_t background, int32_t imageType, const char* outputPath, uint8_t* bmpImage, uint64_t bmpSize,
                  int32_t multipage, int32_t plateMode);

    void SetCompression(int32_t index);
    void SetQuality(int32_t quality);  // clamped to 1..100
    // The page's resolution, raised to 72; ignored without a page. Every file gets it: the
    // page image's own header holds none.
    void SetXDpi(int32_t dpi);
    void SetYDpi(int32_t dpi);
    void SetRgbShift(int32_t red, int32_t green, int32_t blue);
    void SetRotation(int32_t degrees);            // degrees clockwise, normalised into 0..360
    void SetSize(int32_t width, int32_t height);  // values of 0 or less keep the old one
    // How a written file takes its path: by default it replaces what is there. A multipage
    // file takes the rule of its first page. Kept from page to page.
    void SetPlacement(const vc::fs::Placement& rule) { placement = rule; }

    // Writes the page as the configured type to path (the path given to Configure).
    [[nodiscard]] bool Write(const char* path);

    // Configure and the setters, in the context's order, from one record.
    void Prepare(const PageImage& page, const PageOutputSettings& settings, const char* path);
    // Prepare and Write: one page as the conversion context writes it.
    [[nodiscard]] bool WritePage(const PageImage& page, const PageOutputSettings& settings, const char* path);
    // Closes the open multipage file: with pages it takes its place, without any it goes.
    // False when it had pages and could not be finished or put in place (then nothing is
    // left of it); true otherwise, also when no file was open.
    [[nodiscard]] bool CloseTiffFile();

    // Read access, for the conversion context and for tests.
    int32_t GetImageType() const { return imageType; }
    int32_t GetPaletteDepth() const { return paletteDepth; }
    int32_t GetGrayscale() const { return grayscale; }
    int32_t GetQuality() const { return quality; }
    int32_t GetCompression() const { return compression; }
    int32_t GetRotation() const { return rotation; }
    int32_t GetXDpi() const { return xDpi; }
    int32_t GetYDpi() const { return yDpi; }
    int32_t GetCustomWidth() const { return customWidth; }
    int32_t GetCustomHeight() const { return customHeight; }
    const std::string& GetSpillPath() const { return spillPath; }
    const std::string& GetOutputPath() const { return outputPath; }

    // 2, 16 or 256 for 1, 4 or 8 bits; 0 otherwise.
    static int PaletteEntries(int bits);

private:
    void AttachBmp(uint8_t* image, uint64_t size);
    bool SpillToTempFile();
    void Cleanup();

    // How the writer treats an image type: the output depth Configure derives, the colour
    // step and codec settings of the kit writers, and the writer Write calls. kTypeRules has
    // a row for each type the engine writes itself; every other type is external.
    enum class Depth {
        AsAsked,      // the palette depth asked for, else true colour
        AsAskedOr8,   // the palette depth asked for, else 8
        GrayOrTrue,   // 8 with greyscale, else true colour
        Bilevel,      // 1
        EightOrTrue,  // 8 when 8 is asked, else true colour
        FourToEight,  // as asked, limited to 4..8
        GrayEight,    // 8, and greyscale
    };
    enum class ColorStep { None, Palette, GrayIfAsked, Tga, Reduce, GrayAlways };
    enum class Codec { None, GifStream, ProgressiveJpeg, Quality };
    struct TypeRule {
        int32_t type;
        Depth depth;
        ColorStep color;
        Codec codec;
        bool (CPageImageWriter::*write)(const char* path);
    };
    static const TypeRule kTypeRules[];
    static const TypeRule kExternalRule;
    static const TypeRule& RuleOf(int32_t type);

    // Steps shared by the writers.
    bool FillImage(CxImage& image);     // from the spill file or the page image, at xDpi x yDpi
    bool PaletteStep(CxImage& image);   // greyscale (not at 1 bit), then ReduceColors
    bool ReduceColors(CxImage& image);  // to paletteDepth (0: black and white)
    bool ApplyColorStep(CxImage& image, ColorStep step);
    void ApplyCodec(CxImage& image, Codec codec) const;
    bool ApplyRotation(CxImage& image);
    bool ApplySize(CxImage& image, int mode);  // custom size, else back to the page size
    // The common body of the imaging-kit writers; the kit's format id is the type id.
    [[nodiscard]] bool WriteKit(const char* path, uint32_t format);

    [[nodiscard]] bool WriteBmp(const char* path);
    [[nodiscard]] bool WriteGif(const char* path);
    [[nodiscard]] bool WriteJpg(const char* path);
    [[nodiscard]] bool WritePng(const char* path);
    [[nodiscard]] bool WriteIco(const char* path);
    [[nodiscard]] bool WriteTga(const char* path);
    [[nodiscard]] bool WritePcx(const char* path);
    [[nodiscard]] bool WriteWbmp(const char* path);
    [[nodiscard]] bool WriteJp2(const char* path);
    [[nodiscard]] bool WriteJpc(const char* path);
    [[nodiscard]] bool WritePgx(const char* path);
    [[nodiscard]] bool WritePnm(const char* path);
    [[nodiscard]] bool WriteRas(const char* path);
    [[nodiscard]] bool WriteJbg(const char* path);
    [[nodiscard]] bool WriteSka(const char* path);
    // TIFF output and colour plates (pagewriter_tif.cpp).
    [[nodiscard]] bool WriteTiffPage(const char* path);  // a colour plate in plate mode, else WriteTif
    // One page at a compression index, appended to tiffFile or as a file of its own that
    // takes its path by rule.
    [[nodiscard]] bool WriteTif(const char* path, int32_t index, bool append, const vc::fs::Placement& rule);
    [[nodiscard]] bool WriteCmykPlate(const char* path);
    // Metafiles (pagewriter_meta.cpp).
    [[nodiscard]] bool WriteEmf(const char* path);
    [[nodiscard]] bool WriteWmf(const char* path);
    // The external converter library (pagewriter_external.cpp).
    [[nodiscard]] bool WriteExternal(const char* path);

    uint8_t* bmpImage = nullptr;  // the page BMP image, borrowed
    uint64_t bmpSize = 0;
    uint8_t* dibHeader = nullptr;  // bmpImage + 14: BITMAPINFOHEADER, rows 40 bytes further
    std::string spillPath;         // temporary copy of the page image; empty when none
    std::string outputPath;
    int32_t imageType = CONV_TYPE_BMP;
    int32_t width = 0;
    int32_t height = 0;
    int32_t xDpi = 120;
    int32_t yDpi = 120;
    int32_t quality = 75;
    int32_t compression = CONV_COMP_AUTO;
    int32_t grayscale = 0;
    int32_t multipage = 0;
    int32_t plateMode = 0;
    int32_t shiftRed = 0;
    int32_t shiftGreen = 0;
    int32_t shiftBlue = 0;
    int32_t rotation = 0;
    int32_t customWidth = 0;
    int32_t customHeight = 0;
    int32_t stride = 0;        // bytes per row of the page image
    int64_t imageBytes = 0;    // height * stride
    int32_t paletteDepth = 0;  // 1, 4 or 8 for palette output; 0 for true colour
    vc::fs::Placement placement;
    // The open multipage TIFF file: written beside its path and put in its place when closed
    // with pages.
    std::unique_ptr<vc::fs::ReplacementFile> tiffFile;
    std::unique_ptr<CxImageTIF> tiffImage;
};
