#include "pagebmp.h"

#include <cstring>
#include <new>

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

}  // namespace

uint64_t CPageBmp::stride(int64_t rowSize) {
    uint64_t len = static_cast<uint64_t>(rowSize < 0 ? -rowSize : rowSize);
    return (len + 3) / 4 * 4;
}

void CPageBmp::writeBmpHeaders(uint8_t* block, int bitsPerPixel, int width, int height, int64_t rowSize) {
    const uint64_t imageSize = stride(rowSize) * static_cast<uint64_t>(height < 0 ? 0 : height);
    std::memset(block, 0, kPageBmpHeaderSize);
    block[0] = 'B';
    block[1] = 'M';
    Put32(block + 2, static_cast<uint32_t>(imageSize + kPageBmpHeaderSize));
    Put32(block + 10, kPageBmpHeaderSize);
    Put32(block + 14, 40);
    Put32(block + 18, static_cast<uint32_t>(width));
    Put32(block + 22, static_cast<uint32_t>(height));
    Put16(block + 26, 1);
    Put16(block + 28, static_cast<uint32_t>(bitsPerPixel));
    Put32(block + 34, static_cast<uint32_t>(imageSize));
    // Compression (BI_RGB), resolution, colours used and important colours stay 0.
}

uint8_t* CPageBmp::getBmpFile(const uint8_t* rows, int64_t rowSize, int width, int height) {
    if (dibState == kBuilt) return block.get();
    if (!rows || width <= 0 || height <= 0) return nullptr;
    const uint64_t len = static_cast<uint64_t>(width) * 3;
    const uint64_t drawn = static_cast<uint64_t>(rowSize < 0 ? -rowSize : rowSize);
    if (drawn < len) return nullptr;
    const uint64_t rowStride = stride(static_cast<int64_t>(len));
    const uint64_t imageSize = rowStride * static_cast<uint64_t>(height);
    if (imageSize + kPageBmpHeaderSize > UINT32_MAX) return nullptr;
    const size_t total = static_cast<size_t>(imageSize) + kPageBmpHeaderSize + kPageBmpSlack;

    if (blockSize != total) {
        // Free the old block before taking the new one. Every byte is written below or
        // here, so the block never carries an earlier page's data.
        release();
        block.reset(new (std::nothrow) uint8_t[total]);
        if (!block) return nullptr;
        blockSize = total;
        std::memset(block.get() + total - kPageBmpSlack, 0, kPageBmpSlack);
    }

    uint8_t* out = block.get();
    writeBmpHeaders(out, 24, width, height, static_cast<int64_t>(len));
    // BMP rows run bottom-up: drawn row r becomes file row height - 1 - r. The fill bytes
    // are cleared so that equal pages give equal files.
    for (int r = 0; r < height; ++r) {
        const uint8_t* src = rows + static_cast<int64_t>(r) * rowSize;
        uint8_t* dst = out + kPageBmpHeaderSize + static_cast<uint64_t>(height - 1 - r) * rowStride;
        std::memcpy(dst, src, len);
        std::memset(dst + len, 0, rowStride - len);
    }
    fileSize = static_cast<uint32_t>(imageSize + kPageBmpHeaderSize);
    dibState = kBuilt;
    return out;
}

void CPageBmp::release() {
    block.reset();
    blockSize = 0;
    dibState = 0;
    fileSize = 0;
}
