// Span drawers, in time per pixel (items = pixels), beside two floors over the
// same number of pixels: the plain remap dst[i] = table[src[i]] (one
// texel-sized read and one table look-up per pixel, the least any lit
// textured drawer can do), and the fair floor for drawers that write aligned
// groups of four: four look-ups and one 32-bit store per group.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "assets/palette.h"
#include "raster/spans.h"

namespace {

struct Data {
    std::vector<uint8_t> texels = std::vector<uint8_t>(64 * 64);
    std::vector<uint8_t> light = std::vector<uint8_t>(65536);
    std::vector<uint8_t> source = std::vector<uint8_t>(4096);
    alignas(64) uint8_t dest[4096 + 64];

    Data()
    {
        std::mt19937 rng(1);
        for (uint8_t &t : texels)
            t = uint8_t(rng() % 5 ? rng() : 0);
        for (uint8_t &l : light)
            l = uint8_t(rng());
        for (uint8_t &s : source)
            s = uint8_t(rng());
        light_table = light.data();
        for (int i = 0; i < 32768; i++)
            rgb_table[i] = uint8_t(i);
    }
};

Data &data()
{
    static Data d;
    return d;
}

// A span of `count` pixels across a wall seen at an angle: depth 1.5 to 4,
// about 1.5 texels per pixel, light from 40 to 10.
SpanState span_state(int count)
{
    Data &d = data();
    SpanState s{};
    s.texture = d.texels.data();
    s.umask = 63;
    s.vmask = 63;
    s.vshift = 6;
    const float z0 = 1.0f / 1.5f, z1 = 1.0f / 4.0f;
    const float u0 = 3.0f, u1 = 3.0f + 1.5f * float(count);
    s.z = z0;
    s.dz = (z1 - z0) / float(count);
    s.fu = (u0 + 0.5f) * z0 * 65536.0f;
    s.fv = 20.5f * z0 * 65536.0f;
    s.dfu = ((u1 + 0.5f) * z1 * 65536.0f - s.fu) / float(count);
    s.dfv = (7.5f * z1 * 65536.0f - s.fv) / float(count);
    s.u = int32_t(u0 * 65536);
    s.v = 20 * 65536;
    s.du = int32_t(1.5 * 65536);
    s.dv = -int32_t(0.3 * 65536);
    s.c = 40 << 16;
    s.dc = -(30 << 16) / count;
    s.r = 30 << 16;
    s.g = 200 << 16;
    s.b = 90 << 16;
    s.dr = 1 << 15;
    s.dg = -(1 << 15);
    s.db = 1 << 14;
    return s;
}

void run_drawer(benchmark::State &state, SpanDrawer drawer)
{
    const int count = int(state.range(0));
    const int offset = int(state.range(1));
    const SpanState s = span_state(count);
    uint8_t *dst = data().dest + offset;
    for (auto _ : state) {
        drawer(dst, count, &s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The two floors: dst[i] = table[src[i]] a byte at a time, or (Words) four
// look-ups gathered into one 32-bit store.
template <bool Words> void run_floor(benchmark::State &state)
{
    const int count = int(state.range(0));
    const int offset = int(state.range(1));
    Data &d = data();
    const uint8_t *table = d.light.data() + 256 * 17;
    const uint8_t *src = d.source.data();
    uint8_t *dst = d.dest + offset;
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        int i = 0;
        if constexpr (Words) {
            for (; i + 4 <= count; i += 4) {
                const uint32_t word = uint32_t(table[src[i]]) | uint32_t(table[src[i + 1]]) << 8 |
                                      uint32_t(table[src[i + 2]]) << 16 | uint32_t(table[src[i + 3]]) << 24;
                std::memcpy(dst + i, &word, 4);
            }
        }
        for (; i < count; i++)
            dst[i] = table[src[i]];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_reference_lookup(benchmark::State &state) { run_floor<false>(state); }
void BM_floor_four_lookups(benchmark::State &state) { run_floor<true>(state); }

void BM_span_persp_lit(benchmark::State &state) { run_drawer(state, span_persp_lit); }
void BM_span_persp(benchmark::State &state) { run_drawer(state, span_persp); }
void BM_span_persp_masked(benchmark::State &state) { run_drawer(state, span_persp_masked); }
void BM_span_affine_lit(benchmark::State &state) { run_drawer(state, span_affine_lit); }
void BM_span_affine(benchmark::State &state) { run_drawer(state, span_affine); }
void BM_span_affine_masked(benchmark::State &state) { run_drawer(state, span_affine_masked); }
void BM_span_shaded(benchmark::State &state) { run_drawer(state, span_shaded); }
void BM_span_rgb(benchmark::State &state) { run_drawer(state, span_rgb); }
void BM_span_flat(benchmark::State &state) { run_drawer(state, span_flat); }

// Span lengths of a typical frame (short to long), at an unaligned start.
// On a shared machine the fastest of several repetitions is the steadiest
// figure: run with --benchmark_repetitions=N to get it as "_min".
void spans(benchmark::internal::Benchmark *b)
{
    b->Args({16, 1})->Args({24, 3})->Args({32, 1})->Args({64, 1})->Args({320, 1});
    b->ComputeStatistics(
        "min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(BM_reference_lookup)->Apply(spans);
BENCHMARK(BM_floor_four_lookups)->Apply(spans);
BENCHMARK(BM_span_persp_lit)->Apply(spans);
BENCHMARK(BM_span_persp)->Apply(spans);
BENCHMARK(BM_span_persp_masked)->Apply(spans);
BENCHMARK(BM_span_affine_lit)->Apply(spans);
BENCHMARK(BM_span_affine)->Apply(spans);
BENCHMARK(BM_span_affine_masked)->Apply(spans);
BENCHMARK(BM_span_shaded)->Apply(spans);
BENCHMARK(BM_span_rgb)->Apply(spans);
BENCHMARK(BM_span_flat)->Apply(spans);
