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
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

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

    // Header.
    uint8_t head[26];
    if (std::fseek(file, 0, SEEK_SET) != 0 || !ReadBytes(file, head, sizeof head)) return finish(kNotPsd);
    h.channels = Be16(head + 12);
    h.rows = Be32(head + 14);
    h.cols = Be32(head + 18);
    h.depth = Be16(head + 22);
    h.mode = Be16(head + 24);
    if (std::memcmp(head, "8BPS", 4) != 0 || Be16(head + 4) != 1 || h.channels < 1 || h.channels > 24 ||
        h.rows < 1 || h.rows > 30000 || h.cols < 1 || h.cols > 30000 || !ValidModeDepth(h.mode, h.depth))
        return finish(kNotPsd);
    switch (h.mode) {
        case 0: case 1: case 2: case 8: bpp = h.depth == 16 ? 24 : h.depth; break;
        default: bpp = 24; break;
    }
    if (((h.mode == 3 || h.mode == 9) && h.channels < 3) || (h.mode == 4 && h.channels < 4)) return finish(kInfoError);
    if (!SkipSections(file, compression)) return finish(kInfoError);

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

    // Image data. Read and checked before the image is created, so that a short file that
    // claims a large size never allocates it.
    const uint64_t rowBytes = (uint64_t(h.depth) * h.cols + 7) / 8;
    const uint32_t planes = h.mode == 3 ? 3 : h.mode == 4 ? 4 : h.mode == 7 ? std::min<uint32_t>(h.channels, 3) : 1;
    const bool packed = compression == 1;
    std::vector<uint64_t> rowStart;  // PackBits: offset of each counted row of the planes used
    std::vector<uint16_t> rowCount;
    std::vector<uint8_t> data;
    uint8_t colourData[768];
    bool dataOk = false;
    do {
        if (compression > 1) break;  // ZIP and unknown methods: the data cannot be read
        uint16_t again = 0;
        if (std::fseek(file, 26, SEEK_SET) != 0 || !SkipSections(file, again)) break;
        const uint64_t rowsUsed = uint64_t(planes) * h.rows;
        uint64_t packedNeed = 0;
        if (packed) {
            std::vector<uint8_t> counts(size_t(h.channels) * h.rows * 2);
            if (!ReadBytes(file, counts.data(), counts.size())) break;
            rowStart.resize(size_t(rowsUsed));
            rowCount.resize(size_t(rowsUsed));
            uint64_t offset = 0;
            for (uint64_t i = 0; i < rowsUsed; ++i) {
                rowStart[size_t(i)] = offset;
                rowCount[size_t(i)] = Be16(&counts[size_t(i) * 2]);
                offset += rowCount[size_t(i)];
            }
            packedNeed = offset;
        }
        const long here = std::ftell(file);
        if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) break;
        const long end = std::ftell(file);
        if (end < here || std::fseek(file, here, SEEK_SET) != 0) break;
        const uint64_t rest = uint64_t(end - here);
        if (packed ? rest < packedNeed : rest / rowBytes < rowsUsed) break;
        try {
            data.resize(size_t(rest));
        } catch (const std::bad_alloc&) {
            break;
        }
        if (!ReadBytes(file, data.data(), data.size())) break;
        if (h.mode == 2) {
            uint8_t length[4];
            if (std::fseek(file, 26, SEEK_SET) != 0 || !ReadBytes(file, length, 4) || Be32(length) != 768 ||
                !ReadBytes(file, colourData, sizeof colourData))
                break;
        }
        dataOk = true;
    } while (false);

    if (dataOk && !image.Create(h.cols, h.rows, bpp, CXIMAGE_FORMAT_PSD)) return finish("无法分配内存");
    if (image.escape_ != 0) return finish("Cancelled");
    if (!dataOk) return finish(kDataError);

    // Fill the rows, top row first in the file.
    std::vector<std::vector<uint8_t>> unpacked(packed ? planes : 0, std::vector<uint8_t>(size_t(rowBytes)));
    const uint8_t* row[4] = {};
    const bool wide = h.depth == 16;
    for (uint32_t fy = 0; fy < h.rows; ++fy) {
        for (uint32_t c = 0; c < planes; ++c) {
            const uint64_t index = uint64_t(c) * h.rows + fy;
            if (packed) {
                UnpackBits(data.data() + rowStart[size_t(index)], rowCount[size_t(index)], unpacked[c].data(),
                           unpacked[c].size());
                row[c] = unpacked[c].data();
            } else {
                row[c] = data.data() + index * rowBytes;
            }
        }
        auto sample = [&](uint32_t c, uint32_t x) -> uint32_t { return wide ? row[c][2 * size_t(x)] : row[c][x]; };
        uint8_t* dst = image.GetBits(h.rows - 1 - fy);
        if (bpp <= 8) {
            std::memcpy(dst, row[0], size_t(rowBytes));
            continue;
        }
        for (uint32_t x = 0; x < h.cols; ++x, dst += 3) {
            uint32_t r, g, b;
            switch (h.mode) {
                case 3:
                    r = sample(0, x), g = sample(1, x), b = sample(2, x);
                    break;
                case 4: {
                    const uint32_t k = sample(3, x);
                    r = sample(0, x) * k / 255, g = sample(1, x) * k / 255, b = sample(2, x) * k / 255;
                    break;
                }
                case 7:
                    r = sample(0, x);
                    g = planes >= 2 ? sample(1, x) : 0;
                    b = planes >= 3 ? sample(2, x) : 0;
                    break;
                default:  // grey, duotone and Lab: the first plane
                    r = g = b = sample(0, x);
                    break;
            }
            dst[0] = uint8_t(b);
            dst[1] = uint8_t(g);
            dst[2] = uint8_t(r);
        }
    }

    switch (h.mode) {
        case 0:
            image.SetPaletteColor(0, RGBQUAD{255, 255, 255, 0});
            image.SetPaletteColor(1, RGBQUAD{0, 0, 0, 0});
            break;
        case 2:
            for (uint32_t i = 0; i < 256; ++i)
                image.SetPaletteColor(uint8_t(i), RGBQUAD{colourData[512 + i], colourData[256 + i], colourData[i], 0});
            break;
        default:
            if (bpp == 8) image.SetGrayPalette();
            break;
    }
    image.SetLastError("");
    return true;
}

bool DecodePsd(CxImage& image, FILE* file) { return CxImagePSD::DecodeInto(image, file); }
