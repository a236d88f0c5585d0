// fuzz_level.cpp - the level loader, then one frame of the level at 320x200
// from the middle of the world's bounds and a few segment tests from points
// inside them.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "game/movement.h"
#include "level/level.h"
#include "raster/bitmap.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/settings.h"

namespace {
Bitmap *frame = nullptr;

// A point at fractions (fx, fy, fz) of the world's bounds, engine coordinates.
void inside(float fx, float fy, float fz, float out[3])
{
    float q[3];
    const float f[3] = {fx, fy, fz};
    for (int i = 0; i < 3; i++) {
        float lo = level.model_mins[i], hi = level.model_maxs[i];
        q[i] = std::isfinite(lo) && std::isfinite(hi) ? lo + (hi - lo) * f[i] : 0.0f;
        if (!std::isfinite(q[i]) || std::fabs(q[i]) > 1e6f)
            q[i] = 0.0f;
    }
    out[0] = q[0];
    out[1] = -q[2];
    out[2] = q[1];
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_trap_exits();
    settings_reset();
    Settings.screen_width = 320;
    Settings.screen_height = 200;
    set_viewport(0, 0, 320, 200);
    frame = bitmap_create(8, 320, 200);
    frame_bitmap = frame;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t *file = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(file, data, size);
    Settings.nolight = 0;
    if (level_load_buffer(file, size, "fuzz.bsp") != 0)
        return 0;

    float eye[3];
    inside(0.5f, 0.5f, 0.5f, eye);
    Camera = {};
    Camera.x = eye[0];
    Camera.y = eye[1];
    Camera.z = eye[2];
    Camera.yaw = 37;
    Camera.pitch = 5;
    camera_update();
    render_world();

    static const float ends[][6] = {
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f}, {0.25f, 0.25f, 0.75f, 0.75f, 0.75f, 0.25f},
        {0.1f, 0.9f, 0.5f, 0.9f, 0.1f, 0.5f}, {0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 0.0f},
    };
    for (const float *e : ends) {
        SegmentTest test{};
        inside(e[0], e[1], e[2], test.start);
        inside(e[3], e[4], e[5], test.end);
        collide_segment(&test);
    }
    level_unload();
    return 0;
}
