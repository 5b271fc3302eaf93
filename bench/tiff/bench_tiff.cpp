// Encoding one A4 page at 300 DPI (2480 x 3508): TIFF per compression, EMF and WMF.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "kit/ximage.h"
#include "kit/ximatif.h"
#include "meta/metafile.h"

namespace {

// Every benchmark writes its output here and removes the file when it ends.
const std::string kDir = "/tmp";

void FillPage(CxImage& image, uint32_t bpp) {
    const uint32_t w = 2480, h = 3508;
    image.Create(w, h, bpp);
    // Below 24 bits the page uses a grey palette with a pattern of 7 x 11 cells, XORed and masked
    // to the depth: 1 bit gives indices 0 and 1, and 8 bits gives 0 to 255.
    if (bpp < 24) {
        image.SetGrayPalette();
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                image.SetPixelIndex(x, y, uint8_t(((x / 7) ^ (y / 11)) & ((1u << bpp) - 1)));
        return;
    }
    for (uint32_t y = 0; y < h; ++y) {
        // At 24 bits the row bytes are written directly: a horizontal ramp, a vertical ramp and an
        // XOR texture; at x = 1240 the first byte is 127.
        uint8_t* row = image.GetBits(y);
        for (uint32_t x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(x * 255 / w);
            row[3 * x + 1] = uint8_t(y * 255 / h);
            row[3 * x + 2] = uint8_t((x ^ y) & 0xFF);
        }
    }
}

void BM_Tiff(benchmark::State& state) {
    const uint32_t bpp = uint32_t(state.range(0));
    const uint32_t codec = uint32_t(state.range(1));
    CxImageTIF image;
    FillPage(image, bpp);
    image.SetCodecOption(codec, CXIMAGE_FORMAT_TIF);
    image.SetJpegQuality(75);
    // The name carries bpp and codec, so no two cases share a file.
    const std::string path = kDir + "/vc_bench_" + std::to_string(bpp) + "_" + std::to_string(codec) + ".tif";
    for (auto _ : state) {
        // Each iteration saves the whole file again over the same path; a failed save ends the
        // case with the library's error text.
        if (!image.Save(path.c_str(), CXIMAGE_FORMAT_TIF)) state.SkipWithError(image.GetLastError());
    }
    std::remove(path.c_str());
    // Bytes use the padded row width, so row padding is counted too.
    state.SetBytesProcessed(int64_t(state.iterations()) * image.GetEffWidth() * image.GetHeight());
}
BENCHMARK(BM_Tiff)
    ->Args({24, TIFF_CODEC_JPEG_YCBCR})
    ->Args({24, 5})
    ->Args({24, 1})
    ->Args({8, 5})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond);

void BM_Metafile(benchmark::State& state) {
    CxImage image;
    FillPage(image, 24);
    // An argument of 20 selects EMF; any other value, 10 here, selects WMF.
    const bool emf = state.range(0) == 20;
    const std::string path = kDir + (emf ? "/vc_bench.emf" : "/vc_bench.wmf");
    for (auto _ : state) {
        bool ok = emf ? vc::meta::WriteEnhMetafile(path, image, 2480, 3508)
                      : vc::meta::WriteWindowsMetafile(path, image, 2480, 3508);
        if (!ok) state.SkipWithError("not written");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * image.GetEffWidth() * image.GetHeight());
}
BENCHMARK(BM_Metafile)->Arg(20)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
