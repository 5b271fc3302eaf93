// The imaging kit's image object: a bottom-up DIB of 1, 4 or 8 bits with a palette of at
// most 256 entries, or 24 bits blue-green-red; rows padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vc::fs {
struct Placement;
}

// Format ids. A format the kit writes has the id of the engine's image type; 20, which the
// engine gives to EMF, is the (read-only) PSD reader here.
enum : uint32_t {
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_GIF = 2,
    CXIMAGE_FORMAT_JPG = 3,
    CXIMAGE_FORMAT_PNG = 4,
    CXIMAGE_FORMAT_ICO = 5,
    CXIMAGE_FORMAT_TIF = 6,
    CXIMAGE_FORMAT_TGA = 7,
    CXIMAGE_FORMAT_PCX = 8,
    CXIMAGE_FORMAT_WBMP = 9,
    CXIMAGE_FORMAT_JP2 = 11,
    CXIMAGE_FORMAT_JPC = 12,
    CXIMAGE_FORMAT_PGX = 13,
    CXIMAGE_FORMAT_PNM = 14,
    CXIMAGE_FORMAT_RAS = 15,
    CXIMAGE_FORMAT_JBG = 16,
    CXIMAGE_FORMAT_SKA = 18,
    CXIMAGE_FORMAT_PSD = 20,
    CXIMAGE_FORMAT_MAX = 21,
};

// Codec options (SetCodecOption) of GIF and JPG; TIFF's are its compression values (ximatif.h).
enum : uint32_t {
    CXIMAGE_GIF_LZW = 0,
    CXIMAGE_GIF_NONE = 1,      // literal codes only
    CXIMAGE_GIF_RLE = 2,       // runs of one colour
    CXIMAGE_JPG_OPTIMIZE = 8,  // optimised Huffman tables
    CXIMAGE_JPG_PROGRESSIVE = 16,
};

// Modes of Resample.
enum : int {
    CXIMAGE_RESAMPLE_BILINEAR = 0,
    CXIMAGE_RESAMPLE_NEAREST = 1,
};

// Pixel storage: one block of bytes, never written byte by byte when it is made. A large block
// comes from calloc, zero in fresh pages that the system clears only as they are touched (a
// large image drawn sparsely costs what it draws); a small one from malloc as it is. Create
// clears what calloc did not; CreateUnfilled leaves that to its caller.
class CxBits {
public:
    static constexpr size_t kZeroedFrom = size_t(32) << 20;  // glibc's largest mmap threshold

    CxBits() = default;
    CxBits(const CxBits& other);
    CxBits& operator=(const CxBits& other);
    ~CxBits() { std::free(data_); }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // A new block of n bytes in place of the old one: unset, or zero from kZeroedFrom bytes
    // on. Throws std::bad_alloc, the old block kept.
    void resize(size_t n);
    // A new block of n bytes of value.
    void assign(size_t n, uint8_t value);
    void clear() { CxBits().swap(*this); }
    void swap(CxBits& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct DibLayout;

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

class CxImage {
public:
    explicit CxImage(uint32_t imagetype = CXIMAGE_FORMAT_UNKNOWN);
    virtual ~CxImage();
    CxImage(const CxImage&) = default;
    CxImage& operator=(const CxImage&) = default;

    // The largest image the kit makes: 1 GiB of pixel rows and 2^20 pixels a side. Creation,
    // every operation and every decoder check it before they allocate.
    static constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;
    static constexpr uint64_t kMaxImageSide = uint64_t(1) << 20;
    // Whether an image of this size fits the bound; when not, the error text becomes
    // "<who>: image too large".
    bool CheckSize(uint64_t width, uint64_t height, uint32_t bpp, const char* who);

    // Creation. Create gives zeroed pixels and, below 24 bits, a palette of 2^bpp black
    // entries; false (and an error text) when the size is beyond the bound.
    bool Create(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype = CXIMAGE_FORMAT_UNKNOWN);
    // As Create, but the pixel bytes are left unset: for a maker that writes every byte, row
    // padding included (a page read whole), so a large page is not cleared first.
    bool CreateUnfilled(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype = CXIMAGE_FORMAT_UNKNOWN);
    // From a BITMAPINFOHEADER (or core header) and its data. With borrowRows the uncompressed
    // rows of 1, 4, 8 or 24 bits are read where they lie rather than copied: they must stay
    // unchanged and alive until the image is destroyed or made anew; its first change to its
    // pixels copies them.
    bool CreateFromDib(const void* dib, size_t size, bool borrowRows = false);
    void Destroy();
    bool IsValid() const { return width_ > 0 && height_ > 0 && HasRows(); }

    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    uint32_t GetBpp() const { return bpp_; }
    uint32_t GetEffWidth() const { return effWidth_; }  // bytes per row
    uint32_t GetType() const { return type_; }
    void SetType(uint32_t type) { type_ = type; }
    // Row y counted from the bottom (DIB order). Writable rows are the image's own: borrowed
    // rows are copied first (std::bad_alloc when that fails).
    uint8_t* GetBits(uint32_t row = 0) { return OwnBits() + size_t(row) * effWidth_; }
    const uint8_t* GetBits(uint32_t row = 0) const { return Bits() + size_t(row) * effWidth_; }
    bool IsBorrowingRows() const { return borrowed_ != nullptr; }

    // Palette (empty at 24 bits).
    uint32_t GetNumColors() const { return uint32_t(palette_.size()); }
    RGBQUAD* GetPalette() { return palette_.empty() ? nullptr : palette_.data(); }
    const RGBQUAD* GetPalette() const { return palette_.empty() ? nullptr : palette_.data(); }
    void SetPalette(const RGBQUAD* pal, uint32_t count);  // at most 2^bpp entries used
    RGBQUAD GetPaletteColor(uint8_t index) const;
    void SetPaletteColor(uint8_t index, RGBQUAD color);
    void SetGrayPalette();  // identity ramp over the palette's entries
    bool IsGrayScale() const;

    // Pixels; y counted from the bottom. Out-of-range coordinates (or an image without pixels,
    // such as a PSD read for its size only) read 0 and write nothing.
    uint8_t GetPixelIndex(uint32_t x, uint32_t y) const;
    void SetPixelIndex(uint32_t x, uint32_t y, uint8_t index);
    RGBQUAD GetPixelColor(uint32_t x, uint32_t y) const;
    void SetPixelColor(uint32_t x, uint32_t y, RGBQUAD color);

    // Resolution: pels per metre = floor(dpi * 39.37007874015748 + 0.5); below 1 gives 96.
    void SetXDPI(int32_t dpi);
    void SetYDPI(int32_t dpi);
    int32_t GetXDPI() const { return xDpi_; }
    int32_t GetYDPI() const { return yDpi_; }
    int32_t GetXPelsPerMeter() const { return xPelsPerMeter_; }
    int32_t GetYPelsPerMeter() const { return yPelsPerMeter_; }

    // Codec settings.
    void SetCodecOption(uint32_t option, uint32_t format);
    uint32_t GetCodecOption(uint32_t format) const;
    void SetJpegQuality(uint8_t quality) { jpegQuality_ = quality; }
    uint8_t GetJpegQuality() const { return jpegQuality_; }
    void SetEscape(int32_t escape) { escape_ = escape; }
    int32_t GetEscape() const { return escape_; }
    const char* GetLastError() const { return lastError_.c_str(); }
    void SetLastError(const char* text);  // kept to 255 characters
    void SetNumFrames(int32_t frames) { numFrames_ = frames; }
    int32_t GetNumFrames() const { return numFrames_; }

    // Operations.
    // 24 bits becomes 8-bit grey, (306 R + 601 G + 117 B) >> 10; a palette image gets grey entries.
    bool GrayScale();
    // Maps every pixel to the nearest of the first clrimportant entries of ppal (all 2^nbit
    // when 0) by RGB distance, ties to the lowest index; no dithering (errordiffusion is not
    // used). Without a palette 1 bit is black and white (white when R + G + B >= 383) and 4 or
    // 8 bits take the octree palette of the image; nbit 0 means 1.
    bool DecreaseBpp(uint32_t nbit, bool errordiffusion, RGBQUAD* ppal = nullptr, uint32_t clrimportant = 0);
    // Widens to 4, 8 or 24 bits; below 24 the indices and palette entries stay, new entries black.
    bool IncreaseBpp(uint32_t nbit);
    // Quarter turns, exact; depth and palette stay.
    bool RotateRight();  // clockwise
    bool RotateLeft();   // counter-clockwise
    // Clockwise onto the bounding box, white background; multiples of 90 degrees are exact
    // quarter turns (0 and 360 leave the image as it is). Palette images keep depth and palette.
    bool Rotate(float angle);
    // Exactly newx x newy; CXIMAGE_RESAMPLE_NEAREST nearest pixel, else bilinear. Palette
    // images keep depth and palette (bilinear then maps each interpolated colour to the
    // nearest entry).
    bool Resample(int32_t newx, int32_t newy, int mode = CXIMAGE_RESAMPLE_NEAREST);
    // Adds the shifts and clamps to 0..255; palette images shift their palette.
    bool ShiftRGB(int32_t r, int32_t g, int32_t b);

    // Files. Load with format 1 reads BMP first and then detects the format.
    bool Load(const char* path, uint32_t format = CXIMAGE_FORMAT_UNKNOWN);
    bool Decode(FILE* file, uint32_t format);
    // Save encodes into a new file that takes the path only when the encode succeeded: by
    // replacing what is there, or as the placement says (fsutil.h).
    [[nodiscard]] bool Save(const char* path, uint32_t format);
    [[nodiscard]] bool Save(const char* path, uint32_t format, const vc::fs::Placement& placement);
    [[nodiscard]] bool Encode(FILE* file, uint32_t format);

protected:
    uint32_t type_ = CXIMAGE_FORMAT_UNKNOWN;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t bpp_ = 0;
    uint32_t effWidth_ = 0;
    CxBits bits_;
    const uint8_t* borrowed_ = nullptr;  // rows read in place of bits_ (CreateFromDib)
    std::vector<RGBQUAD> palette_;
    int32_t xDpi_ = 96;
    int32_t yDpi_ = 96;
    int32_t xPelsPerMeter_ = 3780;
    int32_t yPelsPerMeter_ = 3780;
    uint32_t codecOptions_[CXIMAGE_FORMAT_MAX] = {};
    uint8_t jpegQuality_ = 90;
    int32_t escape_ = 0;
    int32_t numFrames_ = 0;
    std::string lastError_;

    bool QuarterTurn(bool clockwise);  // exact quarter turn; width and height swap
    void HalfTurn();                   // exact 180-degree turn in place
    // How Allocate provides the rows: zeroed, unset, or borrowed from the caller.
    enum class Rows { Cleared, Unset, Borrowed };
    bool Allocate(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype, Rows rows,
                  const uint8_t* borrowed = nullptr);
    bool HasRows() const { return borrowed_ != nullptr || !bits_.empty(); }
    const uint8_t* Bits() const { return borrowed_ ? borrowed_ : bits_.data(); }
    uint8_t* OwnBits() { return borrowed_ ? CopyBorrowedRows() : bits_.data(); }
    uint8_t* CopyBorrowedRows();
    // New rows for the image; the old ones (or the borrowed) go.
    void ReplaceBits(CxBits& bits) {
        bits_.swap(bits);
        borrowed_ = nullptr;
    }

    friend class CxImagePSD;  // sets the size alone when only the dimensions are asked for
    // Makes a DIB's image, its rows borrowed when asked (ximadib.h).
    friend bool CreateDibImage(CxImage& image, const uint8_t* p, size_t size, const DibLayout& layout, bool filled,
                               const uint8_t* borrowed);
};
