// The present's palette expansion of a whole frame (items = pixels), beside
// its SSE2 loop and the plain per-pixel loop it replaced, at 640x480 and
// 1600x1200.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/palette_expand.h"

namespace {

struct Frame {
    int width, height;
    std::vector<uint8_t> src;
    std::vector<uint8_t> dst;
    uint32_t lut[256];

    Frame(int w, int h) : width(w), height(h), src(size_t(w) * size_t(h)), dst(size_t(w) * size_t(h) * 4 + 64)
    {
        std::mt19937 random(3);
        for (uint8_t &b : src)
            b = uint8_t(random());
        for (int i = 0; i < 256; i++)
            lut[i] = 0xFF000000u | uint32_t(random() & 0xFFFFFF);
    }
    // 16-byte aligned, as a texture's pixels are.
    uint8_t *out() { return dst.data() + ((16 - (reinterpret_cast<uintptr_t>(dst.data()) & 15)) & 15); }
};

void run_expand(benchmark::State &state, bool portable)
{
    palette_expand_portable_only(portable);
    Frame f(int(state.range(0)), int(state.range(1)));
    uint8_t *out = f.out();
    const size_t bytes = size_t(f.width) * size_t(f.height) * 4;
    for (auto _ : state) {
        palette_expand(f.src, size_t(f.width), std::span<uint8_t>(out, bytes), size_t(f.width) * 4, f.width,
                       f.height, f.lut);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.width * f.height);
    palette_expand_portable_only(false);
}

// As the present runs it (64 pixels at a time where the processor has AVX-512
// VBMI), and kept to the SSE2 loop.
void BM_palette_expand(benchmark::State &state) { run_expand(state, false); }
void BM_palette_expand_sse2(benchmark::State &state) { run_expand(state, true); }

void BM_palette_expand_plain_loop(benchmark::State &state)
{
    Frame f(int(state.range(0)), int(state.range(1)));
    uint32_t *out = reinterpret_cast<uint32_t *>(f.out());
    for (auto _ : state) {
        const uint8_t *src = f.src.data();
        for (int y = 0; y < f.height; y++) {
            uint32_t *row = out + size_t(y) * size_t(f.width);
            for (int x = 0; x < f.width; x++)
                row[x] = f.lut[*src++];
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.width * f.height);
}

void frames(benchmark::internal::Benchmark *b)
{
    b->Args({640, 480})->Args({1600, 1200})->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(BM_palette_expand)->Apply(frames);
BENCHMARK(BM_palette_expand_sse2)->Apply(frames);
BENCHMARK(BM_palette_expand_plain_loop)->Apply(frames);
