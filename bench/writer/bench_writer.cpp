// One A4 page at 300 DPI (2480 x 3508): each kit encoder at the depth the page writer gives
// it, and the whole page writer from a page BMP image for the common types.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/ximage.h"
#include "writer/pagewriter.h"

namespace {

constexpr uint32_t kWidth = 2480, kHeight = 3508;

// An unset or empty TMPDIR falls back to /tmp.
std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vc_bench_" + name;
}

// A document-like page: white with text-like dark strokes, a grey ramp and a colour block.
void PagePixel(uint32_t x, uint32_t y, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = g = b = 255;
    // Dark strokes of grey 20 appear only in rows 301..2399. They fall in 40-row bands where y/40
    // is even, at each x where (7x + 3y) / 13 is a multiple of 5.
    if (y > 300 && y < 2400 && (y / 40) % 2 == 0 && ((x * 7 + y * 3) / 13) % 5 == 0) r = g = b = 20;
    // The ramp runs from 0 at x = 0 to 254 at x = 2479, because 2479 * 255 / 2480 truncates.
    if (y >= 2600 && y < 3000) r = g = b = uint8_t(x * 255 / kWidth);
    // Green and blue are the low bytes of y and x, so the block repeats every 256 pixels.
    if (y >= 3000 && y < 3400 && x > 400 && x < 2000) r = 200, g = uint8_t(y & 0xFF), b = uint8_t(x & 0xFF);
}

void FillImage(CxImage& image, uint32_t bpp) {
    image.Create(kWidth, kHeight, bpp);
    if (bpp < 24) image.SetGrayPalette();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t r, g, b;
            // Flips rows as PageBmp does: image row y gets page row kHeight - 1 - y.
            PagePixel(x, kHeight - 1 - y, r, g, b);
            // For lower depths the weights sum to 1024, so the shift by 10 keeps grey in 0..255,
            // and the index then keeps its top bpp bits. For example, white is 255 at 8 bpp and 1
            // at 1 bpp, while grey 20 is 0 at 1 bpp.
            if (bpp == 24) image.SetPixelColor(x, y, RGBQUAD{b, g, r, 0});
            else image.SetPixelIndex(x, y, uint8_t(((r * 306 + g * 601 + b * 117) >> 10) >> (8 - bpp)));
        }
}

// The image is built once outside the timing; each iteration saves it to the same temporary file,
// which is removed at the end.
void BM_Encoder(benchmark::State& state) {
    const uint32_t format = uint32_t(state.range(0)), bpp = uint32_t(state.range(1));
    CxImage image;
    FillImage(image, bpp);
    image.SetCodecOption(uint32_t(state.range(2)), format);
    image.SetJpegQuality(75);
    const std::string path = TempPath("enc");
    for (auto _ : state)
        if (!image.Save(path.c_str(), format)) state.SkipWithError(image.GetLastError());
    std::remove(path.c_str());
    // Counts row stride times height per save, so the depths compare by their pixel bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * image.GetEffWidth() * image.GetHeight());
}
BENCHMARK(BM_Encoder)
    ->ArgNames({"format", "bpp", "option"})
    ->Args({CXIMAGE_FORMAT_JPG, 24, 24})
    ->Args({CXIMAGE_FORMAT_PNG, 24, 0})
    ->Args({CXIMAGE_FORMAT_GIF, 8, 0})
    ->Args({CXIMAGE_FORMAT_GIF, 8, 1})
    ->Args({CXIMAGE_FORMAT_GIF, 8, 2})
    ->Args({CXIMAGE_FORMAT_JP2, 24, 0})
    ->Args({CXIMAGE_FORMAT_PCX, 24, 0})
    ->Args({CXIMAGE_FORMAT_TGA, 24, 0})
    ->Args({CXIMAGE_FORMAT_JBG, 1, 0})
    ->Args({CXIMAGE_FORMAT_SKA, 8, 0})
    ->Unit(benchmark::kMillisecond);

// The page BMP image as the rasteriser hands it over.
std::vector<uint8_t> PageBmp() {
    // Rows pad to a multiple of 4 bytes, and 2480 * 3 = 7440 already is one, so the buffer is 54 +
    // 7440 * 3508 = 26,099,574 bytes.
    const uint32_t stride = (kWidth * 3 + 3) / 4 * 4;
    std::vector<uint8_t> b(54 + size_t(stride) * kHeight, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    // Writes a 54-byte little-endian BMP header: a 14-byte file header and a 40-byte info header,
    // with compression and the other fields left 0. The positive height means rows are stored
    // bottom-up.
    b[0] = 'B';
    b[1] = 'M';
    le32(2, uint32_t(b.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, kWidth);
    le32(22, kHeight);
    b[26] = 1;
    b[28] = 24;
    le32(34, stride * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = b.data() + 54 + size_t(kHeight - 1 - y) * stride;
        // Pixels are stored in blue, green, red order.
        for (uint32_t x = 0; x < kWidth; ++x) PagePixel(x, y, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    return b;
}

void BM_PageWriter(benchmark::State& state) {
    const int type = int(state.range(0)), bpp = int(state.range(1)), rotation = int(state.range(2));
    std::vector<uint8_t> page = PageBmp();
    const std::string path = TempPath("page");
    const PageImage image{page.data(), page.size(), kWidth, kHeight};
    PageOutputSettings settings;
    settings.imageType = type;
    settings.bitsPerPixel = bpp;
    settings.xDpi = 300;
    settings.yDpi = 300;
    settings.rotation = rotation;
    for (auto _ : state) {
        // Each iteration gets a new writer, so its construction is timed as well.
        CPageImageWriter writer;
        if (!writer.WritePage(image, settings, path.c_str())) state.SkipWithError("not written");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_PageWriter)
    ->ArgNames({"type", "bpp", "rotation"})
    ->Args({3, 24, 0})
    ->Args({3, 24, 90})
    ->Args({1, 24, 0})
    ->Args({1, 8, 0})
    ->Args({2, 24, 0})
    ->Args({4, 24, 0})
    ->Args({16, 24, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
