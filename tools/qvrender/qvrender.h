// qvrender.h - what the parts of qvrender share: its options
// (options.cpp), the level and frames (qvrender.cpp), the measuring
// (bench.cpp) and the accelerated driver (accelerated.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "render/camera.h"
#include "tools/common/colour_tables.h"

namespace qvrender {

struct Options {
    std::string pak, level_name = "level_0.bsp", bsp;
    std::string out;
    ColourSources colours;
    bool nolight = false, start = false, camera_given = false;
    float camera[6] = {0, 0, 0, 0, 0, 0};
    int mode = 0;
    int bench = 0;
    bool glide = false;
    int repeat = 3;
    int threads = 0; // drawing threads: 0 one per core
};

// The command line; --help prints the usage and exits with 0, a usage error
// exits with 2.
Options parse_options(int argc, char **argv);

// Ends the program with exit code 1 after "qvrender: MESSAGE".
[[noreturn]] void fail(const std::string &message);

// Loads the level the options name (fatal when it cannot be used).
void load_level(const Options &o);

using BitmapPtr = std::unique_ptr<Bitmap, void (*)(Bitmap *)>;

BitmapPtr make_bitmap(int width, int height);
void clear_bitmap(Bitmap *bitmap, uint8_t colour);
double elapsed_ms(std::chrono::steady_clock::time_point since);

double median(std::vector<double> values);
// Bench frame i of `count`: the base eye turned by i / count of a full circle,
// the same path for both drivers.
CameraRecord bench_camera(const CameraRecord &base, int i, int count);

// --bench on the software renderer, drawing into `frame` from the current camera.
void run_bench(const Options &o, Bitmap *frame);

// --glide: the accelerated driver on the same camera. 0 on success.
int run_glide(const Options &o, const PaletteRgb &rgb8);

} // namespace qvrender
