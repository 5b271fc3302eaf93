// BMP reading and writing: file header, 40-byte information header, full colour table of 2,
// 16 or 256 entries, bottom-up rows padded to 4 bytes.
#include <cstring>
#include <utility>
#include <vector>

#include "ximadib.h"
#include "ximaenc.h"
#include "ximage.h"

namespace {

// Little-endian stores and loads, as the BMP format requires.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Writes in chunks of 64 MiB so each count fits size_t, and stops at the first short write.
bool WriteAll(FILE* file, const uint8_t* data, uint64_t size) {
    constexpr uint64_t kChunk = uint64_t(1) << 26;
    while (size) {
        size_t n = size_t(size < kChunk ? size : kChunk);
        if (std::fwrite(data, 1, n, file) != n) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Reads in chunks the same way; false as soon as the stream ends early.
bool ReadAll(FILE* file, uint8_t* data, uint64_t size) {
    constexpr uint64_t kChunk = uint64_t(1) << 26;
    while (size) {
        size_t n = size_t(size < kChunk ? size : kChunk);
        if (std::fread(data, 1, n, file) != n) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Size of the stream, leaving the position at from.
bool StreamSize(FILE* file, uint64_t from, uint64_t& size) {
    // ftell gives a long, so a negative result counts as failure.
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file);
    if (end < 0 || std::fseek(file, long(from), SEEK_SET) != 0) return false;
    size = uint64_t(end);
    return true;
}

constexpr char kNotBmp[] = "BMP: not a BMP file";
constexpr char kShortBmp[] = "BMP: file too short";

}  // namespace

bool EncodeBmp(CxImage& image, FILE* file) {
    const uint32_t bpp = image.GetBpp();
    // Only depths up to 8 carry a full table, so for 8 bits offBits is 14 + 40 + 1024 = 1078.
    const uint32_t entries = bpp <= 8 ? (1u << bpp) : 0;
    const uint64_t imageBytes = uint64_t(image.GetEffWidth()) * image.GetHeight();
    const uint64_t offBits = 14 + 40 + uint64_t(entries) * 4;
    // BMP keeps sizes in 32-bit fields and width and height as signed values, so anything larger
    // is refused.
    if (image.GetWidth() > INT32_MAX || image.GetHeight() > INT32_MAX || offBits + imageBytes > UINT32_MAX) {
        image.SetLastError("BMP: image too large for the format");
        return false;
    }
    // Zero-filled, so table entries past the image's colour count are written as black.
    std::vector<uint8_t> head(size_t(offBits), 0);
    uint8_t* p = head.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, uint32_t(offBits + imageBytes));
    Put32(p + 10, uint32_t(offBits));
    uint8_t* info = p + 14;
    Put32(info, 40);
    Put32(info + 4, image.GetWidth());
    // A positive height marks bottom-up rows, and the pixel buffer is written unchanged as
    // imageBytes bytes.
    Put32(info + 8, image.GetHeight());
    Put16(info + 12, 1);
    Put16(info + 14, bpp);
    Put32(info + 16, BI_RGB);
    Put32(info + 20, uint32_t(imageBytes));
    Put32(info + 24, uint32_t(image.GetXPelsPerMeter()));
    Put32(info + 28, uint32_t(image.GetYPelsPerMeter()));
    uint8_t* table = info + 40;
    for (uint32_t i = 0; i < entries && i < image.GetNumColors(); ++i) {
        RGBQUAD c = image.GetPaletteColor(uint8_t(i));
        table[4 * i] = c.rgbBlue;
        table[4 * i + 1] = c.rgbGreen;
        table[4 * i + 2] = c.rgbRed;
    }
    if (!WriteAll(file, head.data(), head.size()) || !WriteAll(file, std::as_const(image).GetBits(), imageBytes)) {
        image.SetLastError("BMP: write error");
        return false;
    }
    return true;
}

bool DecodeBmp(CxImage& image, FILE* file) {
    image.Destroy();
    uint64_t fileSize = 0;
    uint8_t fileHeader[18];
    // Reads the 14-byte file header plus the 4-byte size field of the information header that
    // follows it.
    if (!StreamSize(file, 0, fileSize) || fileSize < sizeof fileHeader ||
        std::fread(fileHeader, 1, sizeof fileHeader, file) != sizeof fileHeader || fileHeader[0] != 'B' ||
        fileHeader[1] != 'M') {
        image.SetLastError(kNotBmp);
        return false;
    }
    // The header, masks and colour table; at most a 124-byte header, masks and 256 entries
    // are needed, but a colour table beyond that may lie before the pixels.
    uint64_t offBits = Le32(fileHeader + 10);
    const uint32_t headerSize = Le32(fileHeader + 14);
    // Accepts the 12-byte core header or 40 to 4096 bytes.
    if (headerSize != 12 && (headerSize < 40 || headerSize > 4096)) {
        image.SetLastError(kNotBmp);
        return false;
    }
    std::vector<uint8_t> dib;
    // Header plus 12 bytes for bit-field masks; with offBits 1078 and a 40-byte header, 1078 > 66
    // makes headLength 1064, everything before the pixels.
    uint64_t headLength = headerSize + 12;
    if (offBits == 0) headLength += 256 * 4;  // no offset given: room for the largest table
    else if (offBits > 14 + headLength && offBits <= fileSize) headLength = offBits - 14;
    // fileSize is at least 18 here, so the subtraction cannot wrap.
    if (headLength > fileSize - 14) headLength = fileSize - 14;
    // More than 16 MiB of header and table is refused before anything is allocated.
    if (headLength > (uint64_t(1) << 24)) {
        image.SetLastError(kNotBmp);
        return false;
    }
    dib.resize(size_t(headLength));
    if (std::fseek(file, 14, SEEK_SET) != 0 || !ReadAll(file, dib.data(), dib.size())) {
        image.SetLastError(kShortBmp);
        return false;
    }
    DibLayout d;
    const char* error = nullptr;
    if (!ParseDibLayout(dib.data(), dib.size(), d, &error)) {
        image.SetLastError(error);
        return false;
    }
    // An image beyond the kit's bound is refused before its data are read.
    if (!image.CheckSize(uint64_t(d.width), uint64_t(d.height), DibImageBpp(d.bitCount), "BMP")) return false;
    if (offBits == 0) offBits = 14 + d.dataOffset;  // some writers leave it empty
    // The pixels must start after the parsed table and within the file.
    if (d.dataOffset > dib.size() || offBits < 14 + d.dataOffset || offBits > fileSize) {
        image.SetLastError(kShortBmp);
        return false;
    }
    // Leaves only the header, masks and table for the image builders.
    dib.resize(size_t(d.dataOffset));
    const uint64_t available = fileSize - offBits;

    // Only uncompressed 1, 4, 8 and 24-bit rows already match the image's layout. They are read
    // straight into its buffer, which CreateDibImage leaves unset. Run-length and 16 or 32-bit
    // data take the other branch.
    const bool plain =
        d.compression == BI_RGB && (d.bitCount == 1 || d.bitCount == 4 || d.bitCount == 8 || d.bitCount == 24);
    if (plain) {
        // Rows straight into the image: a spilled page is never held twice.
        const uint64_t need = DibStride(uint64_t(d.width), d.bitCount) * uint64_t(d.height);
        if (available < need) {
            image.SetLastError(kShortBmp);
            return false;
        }
        if (!CreateDibImage(image, dib.data(), dib.size(), d, true)) return false;
        if (std::fseek(file, long(offBits), SEEK_SET) != 0 || !ReadAll(file, image.GetBits(), need)) {
            // The half-built image is dropped so that a failed read leaves no partial pixels.
            image.Destroy();
            image.SetLastError(kShortBmp);
            return false;
        }
    } else {
        const size_t head = dib.size();
        try {
            // The rest of the file is appended after the table, so a large file may not fit in
            // memory.
            dib.resize(head + size_t(available));
        } catch (const std::bad_alloc&) {
            image.SetLastError("BMP: not enough memory");
            return false;
        }
        if (std::fseek(file, long(offBits), SEEK_SET) != 0 || !ReadAll(file, dib.data() + head, available)) {
            image.SetLastError(kShortBmp);
            return false;
        }
        // CreateFromDib decodes run-length or bit-field rows from the joined buffer.
        if (!image.CreateFromDib(dib.data(), dib.size())) return false;
    }
    image.SetType(CXIMAGE_FORMAT_BMP);
    image.SetNumFrames(1);
    return true;
}
