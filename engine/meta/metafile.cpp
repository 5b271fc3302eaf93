#include "metafile.h"

#include <algorithm>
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
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void I16(int32_t v) { U16(uint16_t(int16_t(v))); }
    void Zero(size_t n) { data.insert(data.end(), n, 0); }
    size_t Size() const { return data.size(); }
    const uint8_t* Data() const { return data.data(); }
    // Overwrites the 32-bit value at a byte offset written before.
    void PutU32At(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

private:
    std::vector<uint8_t> data;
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
[[nodiscard]] bool WriteFile(const std::string& path, const Bytes& head, const CxImage& image, const Bytes& tail,
                             const vc::fs::Placement& placement) {
    vc::fs::ReplacementFile out(path, placement);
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

// The records of an EMF: each one's size is filled in from the bytes it holds when it ends.
class EmfRecords {
public:
    explicit EmfRecords(Bytes& bytes) : out(bytes) {}
    void Begin(uint32_t type) {
        start = out.Size();
        out.U32(type);
        out.U32(0);  // size
    }
    // streamed: bytes of the record that go to the file separately, after these.
    void End(uint64_t streamed = 0) {
        out.PutU32At(start + 4, uint32_t(out.Size() - start + streamed));
        ++count;
    }
    // A record of one value: SelectObject, DeleteObject, SetStretchBltMode.
    void One(uint32_t type, uint32_t value) {
        Begin(type);
        out.U32(value);
        End();
    }
    uint32_t Count() const { return count; }

private:
    Bytes& out;
    size_t start = 0;
    uint32_t count = 0;
};

constexpr size_t kEmfBytesAt = 48;    // nBytes in EMR_HEADER
constexpr size_t kEmfRecordsAt = 52;  // nRecords

// EMR_HEADER with the frame, the reference device and the description "www"; the file's size
// and record count are filled in when every record is made.
void EmfHeader(EmfRecords& records, Bytes& head, int32_t width, int32_t height, const ReferenceDevice& d) {
    // "www", an empty title and the closing NULs, in UTF-16.
    const char16_t description[6] = {u'w', u'w', u'w', 0, 0, 0};
    const Frame frame = EmfFrame(width, height, d);
    records.Begin(EMR_HEADER);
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
    head.U32(0);  // nBytes
    head.U32(0);  // nRecords
    head.U16(3);  // handles: the pen, the brush and the reserved 0
    head.U16(0);
    head.U32(6);    // description characters
    head.U32(108);  // offDescription: right after the header's fields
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
    records.End();
}

// A white pen and brush, the rectangle (0, 0, width, height), then the stock objects back and
// the two deleted.
void EmfWhiteRectangle(EmfRecords& records, Bytes& head, int32_t width, int32_t height) {
    records.Begin(EMR_CREATEPEN);
    head.U32(1);
    head.U32(kPsSolid);
    head.I32(1);  // width (x of a POINTL)
    head.I32(0);
    head.U32(kWhite);
    records.End();
    records.One(EMR_SELECTOBJECT, 1);
    records.Begin(EMR_CREATEBRUSHINDIRECT);
    head.U32(2);
    head.U32(kBsSolid);
    head.U32(kWhite);
    head.U32(0);
    records.End();
    records.One(EMR_SELECTOBJECT, 2);
    records.Begin(EMR_RECTANGLE);
    head.I32(0);
    head.I32(0);
    head.I32(width);
    head.I32(height);
    records.End();
    records.One(EMR_SELECTOBJECT, kStockBlackPen);
    records.One(EMR_SELECTOBJECT, kStockWhiteBrush);
    records.One(EMR_DELETEOBJECT, 1);
    records.One(EMR_DELETEOBJECT, 2);
}

// EMR_STRETCHDIBITS of the whole image onto (0, 0, width, height); the image's rows follow the
// record's fields in the file.
void EmfStretchBits(EmfRecords& records, Bytes& head, const CxImage& image, int32_t width, int32_t height,
                    uint64_t bitsSize) {
    constexpr uint32_t kFields = 80;  // the record's fields, before the bitmap header
    records.Begin(EMR_STRETCHDIBITS);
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
    head.U32(kFields);  // offBmiSrc
    head.U32(kInfoHeaderSize);
    head.U32(kFields + kInfoHeaderSize);  // offBitsSrc
    head.U32(uint32_t(bitsSize));
    head.U32(kDibRgbColors);
    head.U32(kSrcCopy);
    head.I32(width);  // cxDest, cyDest
    head.I32(height);
    InfoHeader(head, image, uint32_t(bitsSize));
    records.End(bitsSize);
}

// The records of a WMF, sized in 16-bit words: each one's size is filled in from the bytes it
// holds when it ends, and the largest is kept for the header.
class WmfRecords {
public:
    explicit WmfRecords(Bytes& bytes) : out(bytes) {}
    void Begin(uint16_t function) {
        start = out.Size();
        out.U32(0);  // size
        out.U16(function);
    }
    // streamed: bytes of the record that go to the file separately, after these.
    void End(uint64_t streamed = 0) {
        const uint64_t words = (out.Size() - start + streamed) / 2;
        out.PutU32At(start, uint32_t(words));
        largest = std::max(largest, words);
    }
    void Pen(uint32_t width, uint32_t colour) {
        Begin(META_CREATEPENINDIRECT);
        out.U16(kPsSolid);
        out.I16(int32_t(width));
        out.I16(0);
        out.U32(colour);
        End();
    }
    void Brush(uint32_t colour) {
        Begin(META_CREATEBRUSHINDIRECT);
        out.U16(kBsSolid);
        out.U32(colour);
        out.U16(0);
        End();
    }
    // A record of one value: SelectObject, DeleteObject, SetStretchBltMode.
    void One(uint16_t function, uint16_t value) {
        Begin(function);
        out.U16(value);
        End();
    }
    uint64_t Largest() const { return largest; }

private:
    Bytes& out;
    size_t start = 0;
    uint64_t largest = 0;
};

constexpr size_t kWmfWordsAt = 6;       // the file's size in words, in the header
constexpr size_t kWmfMaxRecordAt = 12;  // the largest record's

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

bool WriteEnhMetafile(const std::string& path, const CxImage& image, int32_t width, int32_t height,
                      const vc::fs::Placement& placement) {
    if (!Drawable(image, width, height)) return false;
    const ReferenceDevice d = GetReferenceDevice();
    if (d.horzRes <= 0 || d.vertRes <= 0) return false;
    const uint64_t bitsSize = uint64_t(image.GetEffWidth()) * image.GetHeight();

    Bytes head;
    EmfRecords headRecords(head);
    EmfHeader(headRecords, head, width, height, d);
    EmfWhiteRectangle(headRecords, head, width, height);
    headRecords.One(EMR_SETSTRETCHBLTMODE, kColorOnColor);
    EmfStretchBits(headRecords, head, image, width, height, bitsSize);

    Bytes tail;
    EmfRecords tailRecords(tail);
    tailRecords.Begin(EMR_EOF);
    tail.U32(0);   // palette entries
    tail.U32(16);  // offPalEntries
    tail.U32(0);   // nSizeLast: this record's size
    tailRecords.End();
    tail.PutU32At(tail.Size() - 4, uint32_t(tail.Size()));

    const uint64_t total = head.Size() + bitsSize + tail.Size();
    if (total > UINT32_MAX) return false;
    head.PutU32At(kEmfBytesAt, uint32_t(total));
    head.PutU32At(kEmfRecordsAt, headRecords.Count() + tailRecords.Count());
    return WriteFile(path, head, image, tail, placement);
}

bool WriteWindowsMetafile(const std::string& path, const CxImage& image, int32_t width, int32_t height,
                          const vc::fs::Placement& placement) {
    if (!Drawable(image, width, height)) return false;
    if (width > 32767 || height > 32767 || image.GetWidth() > 32767 || image.GetHeight() > 32767) return false;
    const uint64_t bitsSize = uint64_t(image.GetEffWidth()) * image.GetHeight();  // a multiple of 4

    Bytes head;
    head.U16(1);  // in memory/on disk: type 1
    head.U16(9);  // header words
    head.U16(0x0300);
    head.U32(0);  // the file's words
    head.U16(4);  // objects
    head.U32(0);  // the largest record's words
    head.U16(0);

    WmfRecords records(head);
    records.Pen(1, kWhite);  // object 0
    records.One(META_SELECTOBJECT, 0);
    records.Brush(kWhite);  // object 1
    records.One(META_SELECTOBJECT, 1);
    records.Begin(META_RECTANGLE);
    head.I16(height);  // bottom, right, top, left
    head.I16(width);
    head.I16(0);
    head.I16(0);
    records.End();
    // A WMF has no stock objects: the default pen and brush are made again.
    records.Pen(0, kBlack);  // object 2
    records.One(META_SELECTOBJECT, 2);
    records.Brush(kWhite);  // object 3
    records.One(META_SELECTOBJECT, 3);
    records.One(META_DELETEOBJECT, 0);
    records.One(META_DELETEOBJECT, 1);
    records.One(META_SETSTRETCHBLTMODE, kColorOnColor);

    records.Begin(META_STRETCHDIB);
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
    records.End(bitsSize);

    Bytes tail;
    WmfRecords tailRecords(tail);
    tailRecords.Begin(META_EOF);
    tailRecords.End();

    const uint64_t totalWords = (head.Size() + bitsSize + tail.Size()) / 2;
    if (totalWords > UINT32_MAX) return false;
    head.PutU32At(kWmfWordsAt, uint32_t(totalWords));
    head.PutU32At(kWmfMaxRecordAt, uint32_t(std::max(records.Largest(), tailRecords.Largest())));
    return WriteFile(path, head, image, tail, placement);
}

}  // namespace vc::meta
