// software_frames.h - what the tests that draw many software frames of a
// level share: the level loaded for the software driver with the project's
// light table, and a camera described for a failure message. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "level/level.h"
#include "raster/bitmap.h"
#include "render/bands.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/project_data.h"
#include "tests/support/random_cameras.h"

inline std::string describe(const RandomCamera &c)
{
    std::ostringstream s;
    s << c.kind << ": eye (" << c.camera.x << ", " << c.camera.y << ", " << c.camera.z << ") yaw " << c.camera.yaw
      << " pitch " << c.camera.pitch << " bank " << c.camera.bank;
    return s.str();
}

// A test over one level's software frames: settings reset to the software
// driver, the level loaded, no polygon observer and no impact point, the
// project's light table in `table`; afterwards nothing of it is left behind
// (renderer switches back at their defaults).
class SoftwareFrames : public ::testing::TestWithParam<LevelSource> {
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> file = level_source_bytes(GetParam());
        ASSERT_FALSE(file.empty()) << GetParam().name;
        table = project_light_table();
        ASSERT_EQ(table.size(), 65536u);

        settings_reset();
        Settings.driver = DRIVER_SOFTWARE;
        ASSERT_EQ(bsp_load(file, GetParam().name.c_str()), 0);
        polygon_observer = nullptr;
        impact_visible = 0;
    }
    void TearDown() override
    {
        world_view_cull = 1;
        render_set_threads(0);
        frame_bitmap = nullptr;
        light_table = nullptr;
        level_unload();
        settings_reset();
    }

    // Switches the settings and the viewport to screen mode `mode` and
    // returns a new frame of its size (the caller frees it; null on failure).
    static Bitmap *frame_for_mode(int mode)
    {
        const int w = mode_table[mode].width, h = mode_table[mode].height;
        Settings.mode = mode;
        Settings.screen_width = w;
        Settings.screen_height = h;
        set_viewport(0, 0, w, h);
        return bitmap_create(8, w, h);
    }

    std::vector<uint8_t> table;
};
