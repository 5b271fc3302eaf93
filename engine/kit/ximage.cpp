/*
 * Holds an image's rows, palette, resolution and per-format codec options, and routes encoding and
 * decoding to the format table. Rows live either in an owned CxBits buffer or in borrowed memory
 * that CopyBorrowedRows copies in. Allocate destroys the old image first, so a failed create
 * leaves an empty image. Failures set lastError_, which encoders also use.
 */
#include "ximage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "fsutil.h"
#include "ximaenc.h"

namespace {

// Multiplies by inches per metre and rounds. For example, 96 dpi gives floor(3779.53 + 0.5) =
// 3780.
int32_t PelsPerMeter(int32_t dpi) {
    // A resolution read from a file may be large enough to leave the 32-bit range.
    return int32_t(std::min(std::floor(double(dpi) * 39.37007874015748 + 0.5), double(INT32_MAX)));
}

}  // namespace

CxBits::CxBits(const CxBits& other) {
    resize(other.size_);
    if (size_) std::memcpy(data_, other.data_, size_);
}

// Copy then swap, so a failed allocation leaves this buffer unchanged.
CxBits& CxBits::operator=(const CxBits& other) {
    if (this != &other) {
        CxBits copy(other);
        swap(copy);
    }
    return *this;
}

// Contents are not kept. Blocks of at least kZeroedFrom bytes come zeroed from calloc, while
// smaller ones are uninitialised. The old block is freed only after the new one exists, so
// bad_alloc leaves the buffer as it was.
void CxBits::resize(size_t n) {
    if (n == 0) {
        clear();
        return;
    }
    void* block = n >= kZeroedFrom ? std::calloc(n, 1) : std::malloc(n);
    if (!block) throw std::bad_alloc();
    std::free(data_);
    data_ = static_cast<uint8_t*>(block);
    size_ = n;
}

void CxBits::assign(size_t n, uint8_t value) {
    resize(n);
    // Skips the memset when calloc has already zeroed the block.
    if (size_ && (value != 0 || size_ < kZeroedFrom)) std::memset(data_, value, size_);
}

CxImage::CxImage(uint32_t imagetype) : type_(imagetype) {}

CxImage::~CxImage() = default;

bool CxImage::Create(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype) {
    return Allocate(width, height, bpp, imagetype, Rows::Cleared);
}

// Bytes are uninitialised unless the buffer reaches kZeroedFrom.
bool CxImage::CreateUnfilled(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype) {
    return Allocate(width, height, bpp, imagetype, Rows::Unset);
}

// Rows::Cleared zeroes the rows, Rows::Unset leaves them uninitialised, and any other mode
// allocates no rows and points at borrowed.
bool CxImage::Allocate(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype, Rows rows,
                       const uint8_t* borrowed) {
    Destroy();
    if (width == 0 || height == 0) {
        SetLastError("CxImage::Create : width and height must be greater than zero");
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
        SetLastError("CxImage::Create : bpp must be 1, 4, 8 or 24");
        return false;
    }
    if (!CheckSize(width, height, bpp, "CxImage::Create ")) return false;
    // For example, width 100 at 24 bpp is (2400 + 31) / 32 * 4 = 300 bytes.
    const uint64_t eff = (uint64_t(width) * bpp + 31) / 32 * 4;
    try {
        if (rows == Rows::Cleared) bits_.assign(size_t(eff) * height, 0);
        else if (rows == Rows::Unset) bits_.resize(size_t(eff) * height);
        else borrowed_ = borrowed;
        // Palette images start with 1 << bpp black entries.
        if (bpp < 24) palette_.assign(size_t(1) << bpp, RGBQUAD{0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        bits_.clear();
        palette_.clear();
        SetLastError("CxImage::Create : not enough memory");
        return false;
    }
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    effWidth_ = uint32_t(eff);
    // CXIMAGE_FORMAT_UNKNOWN keeps the previous type.
    if (imagetype != CXIMAGE_FORMAT_UNKNOWN) type_ = imagetype;
    return true;
}

bool CxImage::CheckSize(uint64_t width, uint64_t height, uint32_t bpp, const char* who) {
    // Each side is below 2^21, so the product cannot overflow.
    if (width <= kMaxImageSide && height <= kMaxImageSide && (width * bpp + 31) / 32 * 4 * height <= kMaxImageBytes)
        return true;
    // who prefixes the message so it names the operation that failed.
    SetLastError((std::string(who) + ": image too large").c_str());
    return false;
}

void CxImage::Destroy() {
    // Swapping with an empty buffer releases the memory. Borrowed rows are only forgotten, not
    // freed, while type, resolution and codec options stay.
    CxBits().swap(bits_);
    borrowed_ = nullptr;
    palette_.clear();
    width_ = height_ = bpp_ = effWidth_ = 0;
}

// Copies effWidth_ * height_ bytes from the borrowed rows into an owned buffer and returns its
// first byte. bad_alloc from resize propagates.
uint8_t* CxImage::CopyBorrowedRows() {
    CxBits own;
    own.resize(size_t(effWidth_) * height_);
    std::memcpy(own.data(), borrowed_, own.size());
    ReplaceBits(own);
    return bits_.data();
}

void CxImage::SetPalette(const RGBQUAD* pal, uint32_t count) {
    if (palette_.empty() || !pal) return;
    // Copies at most the palette's size; a true-colour image has an empty palette and is ignored.
    if (count > palette_.size()) count = uint32_t(palette_.size());
    std::memcpy(palette_.data(), pal, count * sizeof(RGBQUAD));
}

RGBQUAD CxImage::GetPaletteColor(uint8_t index) const {
    // For example, index 20 on a 16-entry palette gives black.
    if (index < palette_.size()) return palette_[index];
    return RGBQUAD{0, 0, 0, 0};
}

void CxImage::SetPaletteColor(uint8_t index, RGBQUAD color) {
    if (index < palette_.size()) palette_[index] = color;
}

void CxImage::SetGrayPalette() {
    size_t n = palette_.size();
    if (n < 2) return;
    for (size_t i = 0; i < n; ++i) {
        // Spreads grey evenly: 16 entries step by 17, and 2 entries give 0 and 255.
        uint8_t v = uint8_t(i * 255 / (n - 1));
        palette_[i] = RGBQUAD{v, v, v, 0};
    }
}

bool CxImage::IsGrayScale() const {
    // True-colour images have no palette and count as not grey.
    if (palette_.empty()) return false;
    for (const RGBQUAD& c : palette_)
        if (c.rgbRed != c.rgbGreen || c.rgbGreen != c.rgbBlue) return false;
    return true;
}

uint8_t CxImage::GetPixelIndex(uint32_t x, uint32_t y) const {
    // Out-of-range coordinates, 24-bit images and images without rows read as 0.
    if (x >= width_ || y >= height_ || bpp_ > 8 || !HasRows()) return 0;
    const uint8_t* row = GetBits(y);
    switch (bpp_) {
        case 8: return row[x];
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
        default: return (row[x >> 3] >> (7 - (x & 7))) & 0x01;
    }
}

void CxImage::SetPixelIndex(uint32_t x, uint32_t y, uint8_t index) {
    if (x >= width_ || y >= height_ || bpp_ > 8 || !HasRows()) return;
    uint8_t* row = GetBits(y);
    switch (bpp_) {
        case 8: row[x] = index; break;
        case 4: {
            int shift = (x & 1) ? 0 : 4;
            // Read-modify-write keeps the neighbouring nibble or bits, and index is masked to the
            // depth.
            row[x >> 1] = uint8_t((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
            break;
        }
        default: {
            int shift = 7 - int(x & 7);
            row[x >> 3] = uint8_t((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
            break;
        }
    }
}

RGBQUAD CxImage::GetPixelColor(uint32_t x, uint32_t y) const {
    if (x >= width_ || y >= height_ || !HasRows()) return RGBQUAD{0, 0, 0, 0};
    if (bpp_ <= 8) return GetPaletteColor(GetPixelIndex(x, y));
    const uint8_t* p = GetBits(y) + size_t(x) * 3;
    // Bytes are read in the order SetPixelColor writes them.
    return RGBQUAD{p[0], p[1], p[2], 0};
}

void CxImage::SetPixelColor(uint32_t x, uint32_t y, RGBQUAD color) {
    // Only 24-bit images are written; on palette images this does nothing.
    if (x >= width_ || y >= height_ || bpp_ != 24 || !HasRows()) return;
    uint8_t* p = GetBits(y) + size_t(x) * 3;
    p[0] = color.rgbBlue;
    p[1] = color.rgbGreen;
    p[2] = color.rgbRed;
}

void CxImage::SetXDPI(int32_t dpi) {
    // Resolutions below 1 become 96.
    if (dpi < 1) dpi = 96;
    xDpi_ = dpi;
    xPelsPerMeter_ = PelsPerMeter(dpi);
}

void CxImage::SetYDPI(int32_t dpi) {
    if (dpi < 1) dpi = 96;
    yDpi_ = dpi;
    yPelsPerMeter_ = PelsPerMeter(dpi);
}

void CxImage::SetCodecOption(uint32_t option, uint32_t format) {
    // Format ids at or past CXIMAGE_FORMAT_MAX are ignored when set and read as 0.
    if (format < CXIMAGE_FORMAT_MAX) codecOptions_[format] = option;
}

uint32_t CxImage::GetCodecOption(uint32_t format) const {
    return format < CXIMAGE_FORMAT_MAX ? codecOptions_[format] : 0;
}

void CxImage::SetLastError(const char* text) {
    lastError_ = text ? text : "";
    // A null text is stored as empty, and long texts are cut to 255 characters.
    if (lastError_.size() > 255) lastError_.resize(255);
}

namespace {

// The encoder's call with the checks every encode makes.
bool EncodeWith(CxImage& image, CxEncoder encode, FILE* file) {
    if (!file) {
        image.SetLastError("null file handler");
        return false;
    }
    if (!image.IsValid()) {
        image.SetLastError("invalid image");
        return false;
    }
    if (!encode) {
        image.SetLastError("unsupported format");
        return false;
    }
    return encode(image, file);
}

}  // namespace

// The encoder is looked up first; a null one is reported by EncodeWith after the file and image
// checks.
bool CxImage::Encode(FILE* file, uint32_t format) { return EncodeWith(*this, CxFindEncoder(format), file); }

bool CxImage::Save(const char* path, uint32_t format) { return Save(path, format, vc::fs::Placement{}); }

bool CxImage::Save(const char* path, uint32_t format, const vc::fs::Placement& placement) {
    if (!path || !*path) {
        SetLastError("no file name");
        return false;
    }
    // The format is checked before the output file is created.
    const CxEncoder encode = CxFindEncoder(format);
    if (!encode) {
        SetLastError("unsupported format");
        return false;
    }
    vc::fs::ReplacementFile out(path, placement);
    if (!out.File()) {
        SetLastError("can't open file for writing");
        return false;
    }
    // On encoder failure Commit is never called, and the encoder's error text is kept.
    if (!EncodeWith(*this, encode, out.File())) return false;
    if (!out.Commit()) {
        SetLastError("can't write file");
        return false;
    }
    return true;
}

// Unlike encoding, the image's validity is not checked, since the decoder replaces its content.
bool CxImage::Decode(FILE* file, uint32_t format) {
    if (!file) {
        SetLastError("null file handler");
        return false;
    }
    CxDecoder decode = CxFindDecoder(format);
    if (!decode) {
        SetLastError("unsupported format");
        return false;
    }
    return decode(*this, file);
}
