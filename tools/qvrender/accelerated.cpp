// accelerated.cpp - qvrender --glide: the frame, and --bench, through the
// accelerated driver (OpenGL in a window).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "platform/glide/gl_device.h"
#include "platform/glide/glide.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/settings.h"
#include "tools/common/png.h"
#include "tools/common/tool_output.h"
#include "tools/qvrender/qvrender.h"
#include "video/glide_display.h"

namespace qvrender {

// The accelerated driver on the same camera: opens the layer, loads the
// level again for it (its texture coordinates and light differ), renders,
// writes --out from the read-back frame and times --bench frames.
int run_glide(const Options &o, const PaletteRgb &rgb8)
{
    const int w = Settings.screen_width, h = Settings.screen_height;
    if (glide_resolution_for(w, h) < 0) {
        tool_complain("--glide: no accelerated mode " + std::to_string(w) + "x" + std::to_string(h));
        return 1;
    }
    const CameraRecord base = Camera;
    auto levels = palette_rgb8_to_levels6(rgb8);
    palette_build_from(levels.data(), 1.0f);
    Settings.driver = DRIVER_GLIDE;
    glide_opengl_install();
    glide_display_init(); // fatal without OpenGL
    load_level(o);
    Camera = base;

    grBufferClear(0, 0, 0);
    auto t0 = std::chrono::steady_clock::now();
    render_world();
    grSstIdle();
    std::printf("glide: %d faces, %d polygons, %.3f ms\n", render_stats.faces_drawn, render_stats.polygons_drawn,
                elapsed_ms(t0));
    int status = 0;
    if (!o.out.empty()) {
        std::vector<uint32_t> frame(size_t(w) * size_t(h));
        std::string error;
        if (!glide_read_frame(frame.data(), w, h)) {
            tool_complain("the accelerated frame cannot be read back");
            status = 1;
        } else if (!png_write_rgb(o.out, w, h, png_rgb_from_xrgb(frame), error)) {
            tool_complain(error);
            status = 1;
        }
    }
    if (o.bench > 0) {
        std::vector<double> ms;
        for (int i = 0; i < o.bench; i++) {
            Camera = bench_camera(base, i, o.bench);
            double best = 1e300;
            for (int r = 0; r < o.repeat; r++) {
                t0 = std::chrono::steady_clock::now();
                grBufferClear(0, 0, 0);
                render_world();
                grSstIdle(); // the drawing is done, not just queued
                best = std::min(best, elapsed_ms(t0));
            }
            ms.push_back(best);
            std::printf("glide %5d %8.1f %9.3f\n", i, double(Camera.yaw), best);
        }
        std::printf("glide median %9.3f ms\n", median(ms));
    }
    Camera = base;
    glide_display_shutdown();
    return status;
}

} // namespace qvrender
