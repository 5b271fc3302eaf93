// TIFF encoder of the imaging kit; keeps its stream between appended pages.
//
// Encode(stream, false) writes one page and finishes the TIFF. Encode(stream, true) appends
// one page (one directory) to the stream and keeps the TIFF open for the next page; the
// stream is finished by CloseStream or the destructor, which must run before the caller
// closes the FILE. A page that fails while appending is cut out of the file again, so the
// pages appended before it stay a valid TIFF; when that cannot be done, no further page is
// appended and CloseStream reports the failure. One stream is open at a time: a page for
// another file fails while it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "ximage.h"

typedef struct tiff TIFF;

// The TIFF codec option: a compression value. 0 chooses by depth (Group 4 at 1 bit, LZW at 4
// and 8, JPEG in YCbCr at 24); the others are libtiff's, and TIFF_CODEC_JPEG_YCBCR is JPEG (7)
// of true colour converted to YCbCr.
constexpr uint32_t TIFF_CODEC_BY_DEPTH = 0;
constexpr uint32_t TIFF_CODEC_NONE = 1;
constexpr uint32_t TIFF_CODEC_CCITT_RLE = 2;
constexpr uint32_t TIFF_CODEC_CCITT_G3 = 3;
constexpr uint32_t TIFF_CODEC_CCITT_G4 = 4;
constexpr uint32_t TIFF_CODEC_LZW = 5;
constexpr uint32_t TIFF_CODEC_JPEG = 7;
constexpr uint32_t TIFF_CODEC_PACKBITS = 32773;
constexpr uint32_t TIFF_CODEC_JPEG_YCBCR = 19999;

class CxImageTIF : public CxImage {
public:
    CxImageTIF();
    ~CxImageTIF() override;
    CxImageTIF(const CxImageTIF&) = delete;
    CxImageTIF& operator=(const CxImageTIF&) = delete;

    using CxImage::Encode;
    [[nodiscard]] bool Encode(FILE* file, bool append);
    // Finishes the appended stream (the FILE stays open). True when everything was written.
    [[nodiscard]] bool CloseStream();
    bool IsStreamOpen() const { return stream_ != nullptr; }
    // Pages in the open stream's file.
    int GetStreamPages() const { return pageCount_; }

    // Writes src as one page into file; used by the codec table for any kit image.
    [[nodiscard]] static bool EncodeImage(CxImage& src, FILE* file);

protected:
    struct StreamIo;
    struct TiffCloser {
        void operator()(TIFF* tif) const;
    };
    using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

    // src as one page (multipage: one of several, named "Page <page>") of tif.
    [[nodiscard]] bool EncodeBody(const CxImage& src, TIFF* tif, bool multipage, int page, int pagecount);
    // The compression's own fields; true when the page goes as YCbCr (then photometric is
    // set to it).
    bool SetCodecFields(const CxImage& src, TIFF* tif, uint32_t compression, uint16_t& photometric);

    void SetupYCbCr();
    static uint32_t RoundUp(uint32_t x, uint32_t y) { return y * ((x + y - 1) / y); }
    static int V2Code(float f, float RB, float RW, int CR);
    [[nodiscard]] bool CvtRaster(const CxImage& src, TIFF* tif, uint32_t rowsperstrip);
    // Converts `rows` rows of `width` RGB pixels (top row first, `stride` bytes apart).
    uint8_t* CvtStrip(uint8_t* op, const uint8_t* row, uint32_t rows, uint32_t width, size_t stride);
    uint8_t* CvtClump(uint8_t* op, const uint8_t* pixel, uint32_t ch, uint32_t cw, size_t stride);

private:
    [[nodiscard]] bool EncodeFrom(CxImage& src, FILE* file, bool append);
    [[nodiscard]] bool EncodeSingle(CxImage& src, FILE* file);
    [[nodiscard]] bool EncodeAppended(CxImage& src, FILE* file, bool append);
    static TiffHandle OpenTiff(StreamIo* io, bool append);
    [[nodiscard]] bool DropFailedPage(int64_t keepSize);
    void ResetStream();

    // The appended stream.
    FILE* stream_ = nullptr;
    std::unique_ptr<StreamIo> io_;
    TiffHandle tif_;
    int pageCount_ = 0;
    bool broken_ = false;  // a failed page could not be cut out again

    // YCbCr state.
    int32_t horizSubSampling_ = 1;
    int32_t vertSubSampling_ = 1;
    float ycbcrCoeffs_[3] = {};
    float refBlackWhite_[6] = {};
    float lumaRed_[256] = {};
    float lumaGreen_[256] = {};
    float lumaBlue_[256] = {};
    float d1_ = 0;
    float d2_ = 0;
    int32_t yZero_ = 0;
};
