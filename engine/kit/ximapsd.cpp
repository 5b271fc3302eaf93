#include "ximapsd.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ximaenc.h"

namespace {

constexpr char kNotPsd[] = "不是PSD";
constexpr char kInfoError[] = "错误读取PSD信息";
constexpr char kDataError[] = "错误读取PSD数据";

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool ReadBytes(FILE* file, void* out, size_t n) { return std::fread(out, 1, n, file) == n; }

bool ValidModeDepth(uint32_t mode, uint32_t depth) {
    switch (mode) {
        case 0: return depth == 1;
        case 2:
        case 7: return depth == 8;
        case 1:
        case 3:
        case 4:
        case 8:
        case 9: return depth == 8 || depth == 16;
        default: return false;
    }
}

// Skips the colour mode data, image resources and layer information, then reads the
// compression. Leaves the stream at the first byte after the compression.
bool SkipSections(FILE* file, uint16_t& compression) {
    for (int i = 0; i < 3; ++i) {
        uint8_t length[4];
        if (!ReadBytes(file, length, 4)) return false;
        const uint32_t n = Be32(length);
        if (n && std::fseek(file, long(n), SEEK_CUR) != 0) return false;
    }
    uint8_t c[2];
    if (!ReadBytes(file, c, 2)) return false;
    compression = Be16(c);
    return true;
}

// One PackBits row: input is the row's counted bytes, output exactly out.size() bytes. Runs
// that reach past the counted input stop there; the rest of the row stays zero.
void UnpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    std::memset(out, 0, outSize);
    size_t i = 0, o = 0;
    while (i < inSize && o < outSize) {
        const int h = int8_t(in[i++]);
        if (h >= 0) {
            size_t n = std::min<size_t>(size_t(h) + 1, outSize - o);
            n = std::min(n, inSize - i);
            std::memcpy(out + o, in + i, n);
            o += n;
            i += size_t(h) + 1;
        } else if (h != -128) {
            if (i >= inSize) break;
            const size_t n = std::min<size_t>(size_t(1 - h), outSize - o);
            std::memset(out + o, in[i++], n);
            o += n;
        }
    }
}

struct PsdHeader {
    uint32_t channels, rows, cols, depth, mode;
};

// The header and the sections before the image data: null, or the error text of a file that
// is no PSD the reader takes.
const char* ReadHeader(FILE* file, PsdHeader& h, uint32_t& bpp, uint16_t& compression) {
    uint8_t head[26];
    if (std::fseek(file, 0, SEEK_SET) != 0 || !ReadBytes(file, head, sizeof head)) return kNotPsd;
    h.channels = Be16(head + 12);
    h.rows = Be32(head + 14);
    h.cols = Be32(head + 18);
    h.depth = Be16(head + 22);
    h.mode = Be16(head + 24);
    if (std::memcmp(head, "8BPS", 4) != 0 || Be16(head + 4) != 1 || h.channels < 1 || h.channels > 24 || h.rows < 1 ||
        h.rows > 30000 || h.cols < 1 || h.cols > 30000 || !ValidModeDepth(h.mode, h.depth))
        return kNotPsd;
    switch (h.mode) {
        case 0:
        case 1:
        case 2:
        case 8: bpp = h.depth == 16 ? 24 : h.depth; break;
        default: bpp = 24; break;
    }
    if (((h.mode == 3 || h.mode == 9) && h.channels < 3) || (h.mode == 4 && h.channels < 4)) return kInfoError;
    if (!SkipSections(file, compression)) return kInfoError;
    return nullptr;
}

// The image data of the planes used, read whole and checked before the image is created, so
// that a short file that claims a large size never allocates it.
struct PsdData {
    uint64_t rowBytes = 0;
    uint32_t planes = 0;
    bool packed = false;
    std::vector<uint64_t> rowStart;  // PackBits: offset of each counted row of the planes used
    std::vector<uint16_t> rowCount;
    std::vector<uint8_t> data;
    uint8_t colourData[768];
};

bool ReadData(FILE* file, const PsdHeader& h, uint16_t compression, PsdData& d) {
    d.rowBytes = (uint64_t(h.depth) * h.cols + 7) / 8;
    d.planes = h.mode == 3 ? 3 : h.mode == 4 ? 4 : h.mode == 7 ? std::min<uint32_t>(h.channels, 3) : 1;
    if (compression > 1) return false;  // ZIP and unknown methods: the data cannot be read
    d.packed = compression == 1;
    uint16_t again = 0;
    if (std::fseek(file, 26, SEEK_SET) != 0 || !SkipSections(file, again)) return false;
    const uint64_t rowsUsed = uint64_t(d.planes) * h.rows;
    uint64_t packedNeed = 0;
    if (d.packed) {
        std::vector<uint8_t> counts(size_t(h.channels) * h.rows * 2);
        if (!ReadBytes(file, counts.data(), counts.size())) return false;
        d.rowStart.resize(size_t(rowsUsed));
        d.rowCount.resize(size_t(rowsUsed));
        uint64_t offset = 0;
        for (uint64_t i = 0; i < rowsUsed; ++i) {
            d.rowStart[size_t(i)] = offset;
            d.rowCount[size_t(i)] = Be16(&counts[size_t(i) * 2]);
            offset += d.rowCount[size_t(i)];
        }
        packedNeed = offset;
    }
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file);
    if (end < here || std::fseek(file, here, SEEK_SET) != 0) return false;
    const uint64_t rest = uint64_t(end - here);
    if (d.packed ? rest < packedNeed : rest / d.rowBytes < rowsUsed) return false;
    try {
        d.data.resize(size_t(rest));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!ReadBytes(file, d.data.data(), d.data.size())) return false;
    if (h.mode == 2) {
        uint8_t length[4];
        if (std::fseek(file, 26, SEEK_SET) != 0 || !ReadBytes(file, length, 4) || Be32(length) != 768 ||
            !ReadBytes(file, d.colourData, sizeof d.colourData))
            return false;
    }
    return true;
}

// One pixel of the planes' rows as red, green, blue, by colour mode.
void PixelOf(const PsdHeader& h, uint32_t planes, const uint8_t* const row[4], uint32_t x, uint8_t* dst) {
    const bool wide = h.depth == 16;
    auto sample = [&](uint32_t c) -> uint32_t { return wide ? row[c][2 * size_t(x)] : row[c][x]; };
    uint32_t r, g, b;
    switch (h.mode) {
        case 3: r = sample(0), g = sample(1), b = sample(2); break;
        case 4: {
            const uint32_t k = sample(3);
            r = sample(0) * k / 255, g = sample(1) * k / 255, b = sample(2) * k / 255;
            break;
        }
        case 7:
            r = sample(0);
            g = planes >= 2 ? sample(1) : 0;
            b = planes >= 3 ? sample(2) : 0;
            break;
        default:  // grey, duotone and Lab: the first plane
            r = g = b = sample(0);
            break;
    }
    dst[0] = uint8_t(b);
    dst[1] = uint8_t(g);
    dst[2] = uint8_t(r);
}

// Fills the image's rows, the file's top row first.
void FillRows(CxImage& image, const PsdHeader& h, uint32_t bpp, const PsdData& d) {
    std::vector<std::vector<uint8_t>> unpacked(d.packed ? d.planes : 0, std::vector<uint8_t>(size_t(d.rowBytes)));
    const uint8_t* row[4] = {};
    for (uint32_t fy = 0; fy < h.rows; ++fy) {
        for (uint32_t c = 0; c < d.planes; ++c) {
            const uint64_t index = uint64_t(c) * h.rows + fy;
            if (d.packed) {
                UnpackBits(d.data.data() + d.rowStart[size_t(index)], d.rowCount[size_t(index)], unpacked[c].data(),
                           unpacked[c].size());
                row[c] = unpacked[c].data();
            } else {
                row[c] = d.data.data() + index * d.rowBytes;
            }
        }
        uint8_t* dst = image.GetBits(h.rows - 1 - fy);
        if (bpp <= 8) {
            std::memcpy(dst, row[0], size_t(d.rowBytes));
            continue;
        }
        for (uint32_t x = 0; x < h.cols; ++x, dst += 3) PixelOf(h, d.planes, row, x, dst);
    }
}

// Bitmap: white and black; indexed: the file's colour table; grey 8 bits: the grey ramp.
void SetModePalette(CxImage& image, const PsdHeader& h, uint32_t bpp, const PsdData& d) {
    switch (h.mode) {
        case 0:
            image.SetPaletteColor(0, RGBQUAD{255, 255, 255, 0});
            image.SetPaletteColor(1, RGBQUAD{0, 0, 0, 0});
            break;
        case 2:
            for (uint32_t i = 0; i < 256; ++i)
                image.SetPaletteColor(uint8_t(i),
                                      RGBQUAD{d.colourData[512 + i], d.colourData[256 + i], d.colourData[i], 0});
            break;
        default:
            if (bpp == 8) image.SetGrayPalette();
            break;
    }
}

}  // namespace

bool CxImagePSD::DecodeInto(CxImage& image, FILE* file) {
    if (!file) return false;
    image.Destroy();
    PsdHeader h{};
    uint32_t bpp = 0;
    uint16_t compression = 0;

    auto finish = [&](const char* message) {
        image.SetLastError(message);
        if (image.escape_ == -1) return true;
        image.Destroy();
        return false;
    };

    if (const char* error = ReadHeader(file, h, bpp, compression)) return finish(error);

    image.numFrames_ = 1;
    if (image.escape_ == -1) {
        // Only the size is asked for.
        image.width_ = h.cols;
        image.height_ = h.rows;
        image.bpp_ = bpp;
        image.type_ = CXIMAGE_FORMAT_PSD;
        return finish("output dimensions returned");
    }

    // An image beyond the kit's bound is refused before its data are read.
    if (!image.CheckSize(h.cols, h.rows, bpp, "PSD")) return finish("无法分配内存");

    PsdData data;
    const bool dataOk = ReadData(file, h, compression, data);
    if (dataOk && !image.Create(h.cols, h.rows, bpp, CXIMAGE_FORMAT_PSD)) return finish("无法分配内存");
    if (image.escape_ != 0) return finish("Cancelled");
    if (!dataOk) return finish(kDataError);

    FillRows(image, h, bpp, data);
    SetModePalette(image, h, bpp, data);
    image.SetLastError("");
    return true;
}

bool DecodePsd(CxImage& image, FILE* file) { return CxImagePSD::DecodeInto(image, file); }
