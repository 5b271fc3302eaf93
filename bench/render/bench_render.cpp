// Rendering a page and building its page BMP image, at the resolutions the program uses.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "raster/pagerasterizer.h"

namespace {

std::string Fixture(const char* name) {
    const char* dir = std::getenv("VC_PDF_FIXTURES");
    return std::string(dir ? dir : "fixtures") + "/" + name;
}

// One Letter page with text, boxes and a line; range(0) = DPI.
void BM_RenderLetterPage(benchmark::State& state) {
    CPageRasterizer r;
    if (r.Open(Fixture("basic.pdf").c_str(), nullptr, nullptr) != RASTER_OPEN_OK) {
        state.SkipWithError("fixtures missing");
        return;
    }
    const int dpi = static_cast<int>(state.range(0));
    r.SetParam(RASTER_PARAM_DPI, dpi, dpi);
    uint32_t size = 0;
    for (auto _ : state) {
        r.RenderPage(1);
        benchmark::DoNotOptimize(r.GetBmp(&size));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_RenderLetterPage)->Arg(72)->Arg(120)->Arg(300)->Unit(benchmark::kMillisecond);

// The page BMP image alone: asking again after one render costs nothing, a new render
// converts again into the same block.
void BM_PageImageOfSameSizedPages(benchmark::State& state) {
    CPageRasterizer r;
    if (r.Open(Fixture("same_size.pdf").c_str(), nullptr, nullptr) != RASTER_OPEN_OK) {
        state.SkipWithError("fixtures missing");
        return;
    }
    r.SetParam(RASTER_PARAM_DPI, 300, 300);
    int page = 1;
    for (auto _ : state) {
        r.RenderPage(page);
        benchmark::DoNotOptimize(r.GetBmp(nullptr));
        page = 3 - page;
    }
}
BENCHMARK(BM_PageImageOfSameSizedPages)->Unit(benchmark::kMillisecond);

// Opening and closing a document with a fresh rasteriser, as every handle does.
void BM_OpenClose(benchmark::State& state) {
    const std::string path = Fixture("basic.pdf");
    for (auto _ : state) {
        CPageRasterizer r;
        benchmark::DoNotOptimize(r.Open(path.c_str(), nullptr, nullptr));
        benchmark::DoNotOptimize(r.GetPageCount());
    }
}
BENCHMARK(BM_OpenClose)->Unit(benchmark::kMicrosecond);

}  // namespace
