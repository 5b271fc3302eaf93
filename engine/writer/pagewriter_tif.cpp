// TIFF output: single pages, the multipage file of a document, and colour plates.
#include <cstdio>
#include <memory>

#include "conv.h"
#include "kit/ximage.h"
#include "kit/ximatif.h"
#include "pagewriter.h"

namespace {

// The encoder's compression value by output depth (1, 4, 8 or 24) and compression index.
uint32_t TiffCompressionValue(int32_t depth, int32_t index) {
    switch (index) {
        case CONV_COMP_NONE: return TIFF_CODEC_NONE;
        case CONV_COMP_LZW: return TIFF_CODEC_LZW;
        case CONV_COMP_PACKBITS: return depth == 1 ? TIFF_CODEC_CCITT_G4 : TIFF_CODEC_PACKBITS;
        default: break;
    }
    switch (depth) {
        case 1:
            if (index == CONV_COMP_CCITT_G3) return TIFF_CODEC_CCITT_G3;
            if (index == CONV_COMP_RLE) return TIFF_CODEC_CCITT_RLE;
            return TIFF_CODEC_CCITT_G4;
        case 4: return TIFF_CODEC_LZW;
        case 8: return index == CONV_COMP_JPEG ? TIFF_CODEC_JPEG_YCBCR : TIFF_CODEC_LZW;
        default: return TIFF_CODEC_JPEG_YCBCR;
    }
}

}  // namespace

bool CPageImageWriter::WriteTiffPage(const char* path) {
    return plateMode ? WriteCmykPlate(path) : WriteTif(path, compression, multipage != 0, placement);
}

bool CPageImageWriter::WriteTif(const char* path, int32_t index, bool append, const vc::fs::Placement& rule) {
    if (append && !tiffFile) {
        auto out = std::make_unique<vc::fs::ReplacementFile>(path, rule);
        if (!out->File()) return false;
        tiffFile = std::move(out);
    }
    CxImageTIF& image = *tiffImage;
    if (!FillImage(image)) return false;

    if (paletteDepth == 1 || paletteDepth == 4 || paletteDepth == 8) {
        const bool jpeg = index == CONV_COMP_JPEG;
        const bool gray = grayscale != 0 || (paletteDepth == 8 && jpeg);
        if (gray && paletteDepth != 1 && !image.GrayScale()) return false;
        // JPEG keeps the colours, except at 1 bit: a page for Group 4 must be black and white.
        if ((!jpeg || paletteDepth == 1) && !ReduceColors(image)) return false;
    }
    image.SetCodecOption(TiffCompressionValue(paletteDepth ? paletteDepth : 24, index), CXIMAGE_FORMAT_TIF);
    image.SetJpegQuality(uint8_t(quality));
    if (!ApplyRotation(image)) return false;
    if (!ApplySize(image, CXIMAGE_RESAMPLE_BILINEAR)) return false;

    if (!append) return image.Save(path, CXIMAGE_FORMAT_TIF, rule);
    return image.Encode(tiffFile->File(), true);
}

bool CPageImageWriter::WriteCmykPlate(const char* path) {
    CxImageTIF& image = *tiffImage;
    if (!FillImage(image)) return false;
    if (grayscale != 0 && paletteDepth != 1 && !image.GrayScale()) return false;
    image.SetCodecOption(TIFF_CODEC_LZW, CXIMAGE_FORMAT_TIF);  // whatever the compression index says
    if (!ApplyRotation(image)) return false;
    // No resampling back to the page size: a turned plate keeps its turned size.
    if (customWidth > 0 && customHeight > 0 && !image.Resample(customWidth, customHeight, CXIMAGE_RESAMPLE_BILINEAR))
        return false;
    if (shiftRed >= 0 && shiftGreen >= 0 && shiftBlue >= 0 && !image.ShiftRGB(shiftRed, shiftGreen, shiftBlue))
        return false;
    if (!ReduceColors(image)) return false;
    return image.Save(path, CXIMAGE_FORMAT_TIF, placement);
}

bool CPageImageWriter::CloseTiffFile() {
    if (!tiffFile) return true;
    const bool hasPages = tiffImage && tiffImage->GetStreamPages() > 0;
    // Before the FILE it writes to goes.
    const bool finished = !tiffImage || tiffImage->CloseStream();
    // A file without a page is no TIFF: it does not replace anything, and nothing is lost.
    const bool placed = !hasPages || (finished && tiffFile->Commit());
    tiffFile.reset();  // what did not take its place goes
    return placed;
}
