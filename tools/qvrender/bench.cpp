// bench.cpp - qvrender --bench: times the software renderer along a circle
// of yaw, and counts what the rasterizer writes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "raster/polygon.h"
#include "render/bands.h"
#include "render/faces.h"
#include "render/world.h"
#include "tools/qvrender/qvrender.h"

namespace qvrender {

namespace {

// Counting pass: each drawn polygon is drawn again, flat, into a scratch frame
// to count the spans and pixels the rasterizer writes for it.
struct PixelCount {
    // The scratch frame is owned by run_bench's BitmapPtr and is valid only while run_bench runs.
    Bitmap *scratch = nullptr;
    // One byte per pixel of the frame; each polygon ORs its 0/1 pixels in here, so the sum over
    // the buffer is the number of pixels written at least once.
    std::vector<uint8_t> covered;
    int64_t spans = 0;
    int64_t pixels = 0;
};
PixelCount pixel_count;

// Installed as polygon_observer for the counting render and called with each polygon's vertices.
// The padded box is cleared to 0 and the polygon is drawn flat in colour 1, so every byte in the
// box is 0 or 1. A row's sum is then that row's pixel count, and each row holding any pixel counts
// as one span.
void count_polygon(PolyVertex *const *vertices, int count)
{
    Bitmap *s = pixel_count.scratch;
    float x0 = vertices[0]->x, x1 = x0, y0 = vertices[0]->y, y1 = y0;
    for (int i = 1; i < count; i++) {
        x0 = std::min(x0, vertices[i]->x);
        x1 = std::max(x1, vertices[i]->x);
        y0 = std::min(y0, vertices[i]->y);
        y1 = std::max(y1, vertices[i]->y);
    }
    // A box that holds every pixel the polygon can cover, inside the frame.
    int left = int(std::clamp(std::floor(x0) - 1.0f, 0.0f, float(s->width)));
    int right = int(std::clamp(std::ceil(x1) + 1.0f, 0.0f, float(s->width)));
    int top = int(std::clamp(std::floor(y0) - 1.0f, 0.0f, float(s->height)));
    int bottom = int(std::clamp(std::ceil(y1) + 1.0f, 0.0f, float(s->height)));
    // The box is empty when the polygon lies wholly outside the frame; for example, x1 < 0 clamps
    // right to 0.
    if (left >= right || top >= bottom)
        return;
    for (int y = top; y < bottom; y++)
        std::memset(bitmap_row(s, y) + left, 0, size_t(right - left));
    // The vertices belong to the caller, so the colour is set to 1 only for the counting draw and
    // then put back.
    int32_t colour = vertices[0]->c;
    vertices[0]->c = 1;
    draw_polygon(s, POLY_FLAT, nullptr, count, vertices);
    vertices[0]->c = colour;
    for (int y = top; y < bottom; y++) {
        const uint8_t *row = bitmap_row(s, y);
        uint8_t *covered = &pixel_count.covered[size_t(y) * size_t(s->width)];
        int64_t n = 0;
        for (int x = left; x < right; x++) {
            n += row[x];
            covered[x] |= row[x];
        }
        pixel_count.pixels += n;
        pixel_count.spans += n > 0;
    }
}

} // namespace

// Sorts a copy; {3,1,2} gives 2, and {4,1,3,2} gives (2+3)/2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value below which `fraction` of the values lie (nearest rank).
static double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0)
        return 0;
    // Nearest rank with a floor of rank 1: with 10 values and fraction 0.95, ceil(9.5) = 10 picks
    // values[9], the largest.
    size_t rank = size_t(std::ceil(fraction * double(n)));
    return values[std::min(std::max<size_t>(rank, 1), n) - 1];
}

CameraRecord bench_camera(const CameraRecord &base, int i, int count)
{
    CameraRecord c = base;
    // With 1000 angle units to a turn, count 4 adds 0, 250, 500 and 750; because i stays below
    // count, the start angle is not visited twice.
    c.yaw = base.yaw + float(i) * 1000.0f / float(count);
    return c;
}

// Each step renders the frame repeat times and keeps the fastest time for render_world and,
// separately, for the clear, which serves as a plain memset baseline. A further untimed render
// then counts what the rasterizer writes.
void run_bench(const Options &o, Bitmap *frame)
{
    const int w = frame->width, h = frame->height;
    const double screen = double(w) * double(h);
    BitmapPtr scratch = make_bitmap(w, h);
    pixel_count.scratch = scratch.get();
    pixel_count.covered.assign(size_t(w) * size_t(h), 0);
    const CameraRecord base = Camera;

    std::printf("%5s %8s %9s %6s %8s %8s %10s %8s %8s %9s\n", "frame", "yaw", "ms", "faces", "polygons",
                "spans", "pixels", "overdraw", "covered", "memset_ms");
    std::vector<double> ms, faces, polygons, spans, pixels, overdraw, covered, memset_ms;
    clear_bitmap(frame, 0);
    // This render is untimed and uses the base camera.
    render_world(); // warm the caches and the scratch buffer
    for (int i = 0; i < o.bench; i++) {
        Camera = bench_camera(base, i, o.bench);
        double best = 1e300, best_memset = 1e300;
        for (int r = 0; r < o.repeat; r++) {
            auto t0 = std::chrono::steady_clock::now();
            clear_bitmap(frame, 0);
            best_memset = std::min(best_memset, elapsed_ms(t0));
            t0 = std::chrono::steady_clock::now();
            render_world();
            best = std::min(best, elapsed_ms(t0));
        }
        // Copied before the counting render, which runs render_world again and would overwrite
        // these figures.
        RenderStats stats = render_stats;

        // The same frame again, counting what the rasterizer writes.
        pixel_count.spans = pixel_count.pixels = 0;
        std::fill(pixel_count.covered.begin(), pixel_count.covered.end(), 0);
        // The observer is set only around the counting render, so the timed renders do not pay for
        // the extra drawing.
        polygon_observer = count_polygon;
        render_world();
        polygon_observer = nullptr;
        int64_t unique = 0;
        for (uint8_t c : pixel_count.covered)
            unique += c;

        ms.push_back(best);
        faces.push_back(stats.faces_drawn);
        polygons.push_back(stats.polygons_drawn);
        spans.push_back(double(pixel_count.spans));
        pixels.push_back(double(pixel_count.pixels));
        // For example, a 320x200 frame has 64000 pixels, so 96000 pixels written gives an overdraw
        // of 1.5; covered is the fraction written at least once.
        overdraw.push_back(double(pixel_count.pixels) / screen);
        covered.push_back(double(unique) / screen);
        memset_ms.push_back(best_memset);
        std::printf("%5d %8.1f %9.3f %6d %8d %8lld %10lld %8.3f %8.3f %9.3f\n", i, double(Camera.yaw), best,
                    stats.faces_drawn, stats.polygons_drawn, static_cast<long long>(pixel_count.spans),
                    static_cast<long long>(pixel_count.pixels), overdraw.back(), covered.back(), best_memset);
    }
    std::printf("%5s %8s %9.3f %6.0f %8.0f %8.0f %10.0f %8.3f %8.3f %9.3f\n", "median", "", median(ms),
                median(faces), median(polygons), median(spans), median(pixels), median(overdraw),
                median(covered), median(memset_ms));
    std::printf("%5s %8s %9.3f  (render_world ms, 95th percentile; %d drawing thread(s))\n", "p95", "",
                percentile(ms, 0.95), render_threads());
    // The camera is restored so that code after the bench sees the camera it had before.
    Camera = base;
}

} // namespace qvrender
