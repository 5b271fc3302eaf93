// The page BMP image: one block holding a complete 24-bit BMP file (file header,
// information header, bottom-up blue-green-red rows padded to 4 bytes), followed by
// kPageBmpSlack bytes that are never written, so a reader that runs a little past the
// image stays inside the block.
//
// The page BMP image and the raster output device extend Poppler's bitmap and device, and
// name their functions as Poppler does (getBmpFile); the rasteriser's own interface is named
// as the rest of the engine (RenderPage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t kPageBmpHeaderSize = 54;
constexpr size_t kPageBmpSlack = 102400;
// 256 MiB of 24-bit pixels: the conversion context renders a page below this size, and the
// page writer reads a larger page image back from a temporary file.
constexpr uint64_t kPageRasterLimit = uint64_t(1) << 28;

class CPageBmp {
public:
    // Row length of the BMP file: |rowSize| rounded up to a multiple of 4.
    static uint64_t stride(int64_t rowSize);
    // Writes the 54 header bytes for an image of width x height at bitsPerPixel whose
    // drawn rows are |rowSize| bytes long. Resolution fields are 0.
    static void writeBmpHeaders(uint8_t* block, int bitsPerPixel, int width, int height, int64_t rowSize);

    // Marks the image stale: the next getBmpFile builds it again.
    void invalidate() { dibState = 0; }
    bool isBuilt() const { return dibState == kBuilt; }

    // Builds the BMP file from top-down rows of 3 bytes per pixel (rowSize bytes apart,
    // negative for bottom-up storage) unless it is built already; returns the block, or
    // null when the image cannot be held (a BMP file is limited to 4 GiB, or memory ran
    // out). The block is reused while the size stays the same.
    uint8_t* getBmpFile(const uint8_t* rows, int64_t rowSize, int width, int height);
    // stride x height + 54 of the last built image; 0 when none.
    uint32_t getBmpFileSize() const { return isBuilt() ? fileSize : 0; }

    // Frees the block.
    void release();

private:
    static constexpr int kBuilt = 888;
    int dibState = 0;
    uint32_t fileSize = 0;
    std::unique_ptr<uint8_t[]> block;
    size_t blockSize = 0;
};
