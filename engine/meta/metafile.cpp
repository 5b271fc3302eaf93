#include "metafile.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "fsutil.h"
#include "kit/ximage.h"

namespace vc::meta {
namespace {

std::mutex deviceMutex;
ReferenceDevice device = kDefaultReferenceDevice;

// GDI values recorded in the files.
constexpr uint32_t kPsSolid = 0;
constexpr uint32_t kBsSolid = 0;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kColorOnColor = 3;
constexpr uint32_t kDibRgbColors = 0;
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kStockWhiteBrush = 0x80000000;
constexpr uint32_t kStockBlackPen = 0x80000007;

enum : uint32_t {
    EMR_HEADER = 1,
    EMR_EOF = 14,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_RECTANGLE = 43,
    EMR_STRETCHDIBITS = 81,
};

enum : uint16_t {
    META_EOF = 0x0000,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_RECTANGLE = 0x041B,
    META_STRETCHDIB = 0x0F43,
};

constexpr uint32_t kInfoHeaderSize = 40;

// Little-endian record bytes.
class Bytes {
public:
    void U16(uint32_t v) {
        data_.push_back(uint8_t(v));
        data_.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void I16(int32_t v) { U16(uint16_t(int16_t(v))); }
    void Zero(size_t n) { data_.insert(data_.end(), n, 0); }
    size_t Size() const { return data_.size(); }
    const uint8_t* Data() const { return data_.data(); }

private:
    std::vector<uint8_t> data_;
};

// BITMAPINFOHEADER of the image, 24 bits, bottom-up.
void InfoHeader(Bytes& b, const CxImage& image, uint32_t bitsSize) {
    b.U32(kInfoHeaderSize);
    b.I32(int32_t(image.GetWidth()));
    b.I32(int32_t(image.GetHeight()));
    b.U16(1);
    b.U16(24);
    b.U32(0);  // BI_RGB
    b.U32(bitsSize);
    b.I32(image.GetXPelsPerMeter());
    b.I32(image.GetYPelsPerMeter());
    b.U32(0);
    b.U32(0);
}

// Writes head, the image's rows and tail; an existing file stays as it was when anything fails.
bool WriteFile(const std::string& path, const Bytes& head, const CxImage& image, const Bytes& tail) {
    vc::fs::ReplacementFile out(path);
    FILE* f = out.File();
    if (!f) return false;
    const size_t bitsSize = size_t(image.GetEffWidth()) * image.GetHeight();
    return std::fwrite(head.Data(), 1, head.Size(), f) == head.Size() &&
           std::fwrite(image.GetBits(0), 1, bitsSize, f) == bitsSize &&
           std::fwrite(tail.Data(), 1, tail.Size(), f) == tail.Size() && out.Commit();
}

bool Drawable(const CxImage& image, int32_t width, int32_t height) {
    return image.IsValid() && image.GetBpp() == 24 && width > 0 && height > 0;
}

}  // namespace

void SetReferenceDevice(const ReferenceDevice& d) {
    std::lock_guard<std::mutex> lock(deviceMutex);
    device = d;
}

ReferenceDevice GetReferenceDevice() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return device;
}

Frame EmfFrame(int32_t width, int32_t height, const ReferenceDevice& d) {
    double right = double(int64_t(width) * d.horzSize * 100) / d.horzRes;
    double bottom = double(int64_t(height) * d.vertSize * 100) / d.vertRes;
    return Frame{int32_t(right), int32_t(bottom)};
}

bool WriteEnhMetafile(const std::string& path, const CxImage& image, int32_t width, int32_t height) {
    if (!Drawable(image, width, height)) return false;
    const ReferenceDevice d = GetReferenceDevice();
    if (d.horzRes <= 0 || d.vertRes <= 0) return false;
    const Frame frame = EmfFrame(width, height, d);

    // "www", an empty title and the closing NULs, in UTF-16.
    const char16_t description[6] = {u'w', u'w', u'w', 0, 0, 0};
    constexpr uint32_t kHeaderSize = 108 + sizeof description;
    constexpr uint32_t kStretchHead = 80 + kInfoHeaderSize;
    const uint64_t bitsSize = uint64_t(image.GetEffWidth()) * image.GetHeight();
    const uint64_t stretchSize = kStretchHead + bitsSize;
    const uint64_t total = kHeaderSize + 28 + 12 + 24 + 12 + 24 + 12 + 12 + 12 + 12 + 12 + stretchSize + 20;
    if (total > UINT32_MAX) return false;

    Bytes head;
    head.U32(EMR_HEADER);
    head.U32(kHeaderSize);
    head.I32(0);  // rclBounds, inclusive device pixels
    head.I32(0);
    head.I32(width - 1);
    head.I32(height - 1);
    head.I32(0);  // rclFrame, 0.01 mm
    head.I32(0);
    head.I32(frame.right);
    head.I32(frame.bottom);
    head.U32(0x464D4520);  // " EMF"
    head.U32(0x10000);
    head.U32(uint32_t(total));
    head.U32(13);  // records
    head.U16(3);   // handles: the pen, the brush and the reserved 0
    head.U16(0);
    head.U32(6);    // description characters
    head.U32(108);  // offDescription
    head.U32(0);    // palette entries
    head.I32(d.horzRes);
    head.I32(d.vertRes);
    head.I32(d.horzSize);
    head.I32(d.vertSize);
    head.U32(0);  // no pixel format
    head.U32(0);
    head.U32(0);  // not OpenGL
    head.I32(d.horzSize * 1000);
    head.I32(d.vertSize * 1000);
    for (char16_t c : description) head.U16(c);

    auto handleRecord = [&](uint32_t type, uint32_t handle) {
        head.U32(type);
        head.U32(12);
        head.U32(handle);
    };
    head.U32(EMR_CREATEPEN);
    head.U32(28);
    head.U32(1);
    head.U32(kPsSolid);
    head.I32(1);  // width (x of a POINTL)
    head.I32(0);
    head.U32(kWhite);
    handleRecord(EMR_SELECTOBJECT, 1);
    head.U32(EMR_CREATEBRUSHINDIRECT);
    head.U32(24);
    head.U32(2);
    head.U32(kBsSolid);
    head.U32(kWhite);
    head.U32(0);
    handleRecord(EMR_SELECTOBJECT, 2);
    head.U32(EMR_RECTANGLE);
    head.U32(24);
    head.I32(0);
    head.I32(0);
    head.I32(width);
    head.I32(height);
    handleRecord(EMR_SELECTOBJECT, kStockBlackPen);
    handleRecord(EMR_SELECTOBJECT, kStockWhiteBrush);
    handleRecord(EMR_DELETEOBJECT, 1);
    handleRecord(EMR_DELETEOBJECT, 2);
    handleRecord(EMR_SETSTRETCHBLTMODE, kColorOnColor);

    head.U32(EMR_STRETCHDIBITS);
    head.U32(uint32_t(stretchSize));
    head.I32(0);  // rclBounds
    head.I32(0);
    head.I32(width - 1);
    head.I32(height - 1);
    head.I32(0);  // xDest, yDest
    head.I32(0);
    head.I32(0);  // xSrc, ySrc
    head.I32(0);
    head.I32(int32_t(image.GetWidth()));  // cxSrc, cySrc
    head.I32(int32_t(image.GetHeight()));
    head.U32(80);  // offBmiSrc
    head.U32(kInfoHeaderSize);
    head.U32(kStretchHead);  // offBitsSrc
    head.U32(uint32_t(bitsSize));
    head.U32(kDibRgbColors);
    head.U32(kSrcCopy);
    head.I32(width);  // cxDest, cyDest
    head.I32(height);
    InfoHeader(head, image, uint32_t(bitsSize));

    Bytes tail;
    tail.U32(EMR_EOF);
    tail.U32(20);
    tail.U32(0);   // palette entries
    tail.U32(16);  // offPalEntries
    tail.U32(20);  // nSizeLast
    return WriteFile(path, head, image, tail);
}

bool WriteWindowsMetafile(const std::string& path, const CxImage& image, int32_t width, int32_t height) {
    if (!Drawable(image, width, height)) return false;
    if (width > 32767 || height > 32767 || image.GetWidth() > 32767 || image.GetHeight() > 32767) return false;

    const uint64_t bitsSize = uint64_t(image.GetEffWidth()) * image.GetHeight();  // a multiple of 4
    const uint64_t stretchWords = 3 + 11 + kInfoHeaderSize / 2 + bitsSize / 2;
    const uint64_t totalWords = 9 + 8 + 4 + 7 + 4 + 7 + 8 + 4 + 7 + 4 + 4 + 4 + 4 + stretchWords + 3;
    if (totalWords > UINT32_MAX) return false;

    Bytes head;
    head.U16(1);  // in memory/on disk: type 1
    head.U16(9);  // header words
    head.U16(0x0300);
    head.U32(uint32_t(totalWords));
    head.U16(4);  // objects
    head.U32(uint32_t(stretchWords));
    head.U16(0);

    auto record = [&](uint32_t words, uint16_t function) {
        head.U32(words);
        head.U16(function);
    };
    auto pen = [&](uint32_t width, uint32_t colour) {
        record(8, META_CREATEPENINDIRECT);
        head.U16(kPsSolid);
        head.I16(int32_t(width));
        head.I16(0);
        head.U32(colour);
    };
    auto brush = [&](uint32_t colour) {
        record(7, META_CREATEBRUSHINDIRECT);
        head.U16(kBsSolid);
        head.U32(colour);
        head.U16(0);
    };
    auto objectRecord = [&](uint16_t function, uint16_t index) {
        record(4, function);
        head.U16(index);
    };
    pen(1, kWhite);  // object 0
    objectRecord(META_SELECTOBJECT, 0);
    brush(kWhite);  // object 1
    objectRecord(META_SELECTOBJECT, 1);
    record(7, META_RECTANGLE);
    head.I16(height);  // bottom, right, top, left
    head.I16(width);
    head.I16(0);
    head.I16(0);
    // A WMF has no stock objects: the default pen and brush are made again.
    pen(0, kBlack);  // object 2
    objectRecord(META_SELECTOBJECT, 2);
    brush(kWhite);  // object 3
    objectRecord(META_SELECTOBJECT, 3);
    objectRecord(META_DELETEOBJECT, 0);
    objectRecord(META_DELETEOBJECT, 1);
    record(4, META_SETSTRETCHBLTMODE);
    head.U16(kColorOnColor);

    record(uint32_t(stretchWords), META_STRETCHDIB);
    head.U16(kSrcCopy & 0xFFFF);
    head.U16(kSrcCopy >> 16);
    head.U16(kDibRgbColors);
    head.I16(int32_t(image.GetHeight()));  // source height, width, y, x
    head.I16(int32_t(image.GetWidth()));
    head.I16(0);
    head.I16(0);
    head.I16(height);  // destination height, width, y, x
    head.I16(width);
    head.I16(0);
    head.I16(0);
    InfoHeader(head, image, uint32_t(bitsSize));

    Bytes tail;
    tail.U32(3);
    tail.U16(META_EOF);
    return WriteFile(path, head, image, tail);
}

}  // namespace vc::meta
