// Octree quantiser and DecreaseBpp on a 992 x 1403 page (A4 at 120 DPI) as the page writer
// reduces it: (16, 8) + DecreaseBpp(4), (256, 7) + DecreaseBpp(8), black and white.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kit/quantizer.h"
#include "kit/ximage.h"

namespace {

// White paper, lines of anti-aliased dark "text", two coloured headings and a photo block.
const CxImage& Page() {
    // Built once on first call inside a function-local static, so every benchmark reads the same
    // pixels and the cost of drawing them stays outside the timed loops.
    static const CxImage page = [] {
        CxImage image;
        image.Create(992, 1403, 24);
        // A fixed seed makes the grain identical on every run, and the returned byte (bits 16 to
        // 23 of the state) ranges over 0 to 255.
        uint32_t seed = 12345;
        auto noise = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0xFF;
        };
        for (uint32_t y = 0; y < 1403; ++y) {
            const uint32_t ty = 1402 - y;  // from the top
            for (uint32_t x = 0; x < 992; ++x) {
                uint8_t r = 255, g = 255, b = 255;
                // The margins leave a text area of 812 x 1203 pixels: 90 pixels at each side, 100
                // at top and bottom.
                const bool margin = x < 90 || x >= 902 || ty < 100 || ty >= 1303;
                // A 492 x 300 block, columns 250 to 741 and rows 520 to 819 counted from the top.
                if (!margin && ty >= 520 && ty < 820 && x >= 250 && x < 742) {
                    // photo: smooth gradients with grain
                    const uint32_t n = noise() & 0x1F;
                    // Each ramp tops out below 200 and the grain adds at most 31, so the channels
                    // stay within a byte without wrapping; at x = 250 red starts at n alone.
                    r = uint8_t((x - 250) * 200 / 492 + n);
                    g = uint8_t((ty - 520) * 200 / 300 + n);
                    b = uint8_t(((x + ty) & 0xFF) / 2 + n);
                } else if (!margin && (ty % 24) < 14) {
                    // a text line: glyph strokes with grey edges
                    const uint32_t phase = (x * 7 + (ty / 24) * 13) % 19;
                    // Over each 19-column cycle there are three dark columns, a 110 grey leading
                    // edge and a 170 grey trailing edge, and the rest is white; the ty / 24 term
                    // shifts the cycle from line to line.
                    uint8_t v = phase < 3 ? 20 : phase == 3 ? 110 : phase == 18 ? 170 : 255;
                    if ((x / 61 + ty / 24) % 9 == 0) v = 255;  // word gaps
                    r = g = b = v;
                    // The blue heading keeps blue at v and darkens red and green; the red line
                    // keeps red and cuts green and blue to a third.
                    if (ty < 140) {  // heading in blue
                        r = uint8_t(v / 4);
                        g = uint8_t(v / 2);
                    } else if (ty >= 1200 && ty < 1240) {  // a red line
                        g = uint8_t(v / 3);
                        b = uint8_t(v / 3);
                    }
                }
                // RGBQUAD takes its fields in blue, green, red, reserved order.
                image.SetPixelColor(x, y, RGBQUAD{b, g, r, 0});
            }
        }
        return image;
    }();
    return page;
}

void BM_Quantizer(benchmark::State& state) {
    const CxImage& page = Page();
    const uint32_t colours = uint32_t(state.range(0)), bits = uint32_t(state.range(1));
    RGBQUAD table[256];
    // A fresh quantiser each iteration, so no state carries over from the previous pass.
    for (auto _ : state) {
        CQuantizer quantizer(colours, bits);
        quantizer.ProcessImage(page);
        quantizer.SetColorTable(table);
        benchmark::DoNotOptimize(table);
    }
    // About 1.39 megapixels per iteration (992 x 1403); the counter multiplies by iterations and
    // divides by time.
    state.counters["Mpx/s"] = benchmark::Counter(double(page.GetWidth()) * page.GetHeight() / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Quantizer)->Args({16, 8})->Args({256, 7})->Unit(benchmark::kMillisecond);

void BM_DecreaseBpp(benchmark::State& state) {
    const CxImage& page = Page();
    const uint32_t bits = uint32_t(state.range(0));
    RGBQUAD table[256] = {};
    RGBQUAD* palette = nullptr;
    if (bits > 1) {
        // The palette is built once, outside the loop, with the same settings BM_Quantizer uses
        // for 4 and 8 bits; 1 bit passes no palette.
        CQuantizer quantizer(bits == 4 ? 16 : 256, bits == 4 ? 8 : 7);
        quantizer.ProcessImage(page);
        quantizer.SetColorTable(table);
        palette = table;
    }
    for (auto _ : state) {
        // Each iteration works on a fresh copy of the shared page, and the copying is kept out of
        // the measured time.
        state.PauseTiming();
        CxImage image(page);
        state.ResumeTiming();
        // The colour count is 2 for 1 bit, 16 for 4 bits and 256 for 8 bits.
        image.DecreaseBpp(bits, false, palette, bits == 1 ? 2 : 1u << bits);
        benchmark::DoNotOptimize(image.GetBits());
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(page.GetWidth()) * page.GetHeight() / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecreaseBpp)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The page writer's whole 8-bit reduction, quantiser included.
void BM_ReduceTo256(benchmark::State& state) {
    const CxImage& page = Page();
    for (auto _ : state) {
        // Only the copy is untimed here; unlike BM_DecreaseBpp, quantising counts towards the
        // time.
        state.PauseTiming();
        CxImage image(page);
        state.ResumeTiming();
        RGBQUAD table[256];
        CQuantizer quantizer(256, 7);
        quantizer.ProcessImage(image);
        quantizer.SetColorTable(table);
        image.DecreaseBpp(8, false, table, 256);
        benchmark::DoNotOptimize(image.GetBits());
    }
}
BENCHMARK(BM_ReduceTo256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
