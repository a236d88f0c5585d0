// world_cases.h - whole frames of a level: from the player's start the
// screen is nearly covered, and random eyes anywhere in its bounds do no
// harm. Parameterized over the level: tests/test_world.cpp draws the
// project's levels, tests/real/real_world.cpp the real ones.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "assets/palette.h"
#include "level/level.h"
#include "raster/bitmap.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/project_data.h"
#include "tests/support/random_cameras.h"

// Each test starts from reset settings on the software driver with lighting on. The frame is a
// fresh 320x240 8-bit bitmap that also serves as the viewport and as `frame_bitmap`. The
// parameter's level is loaded and the project light table is installed, and TearDown clears each
// of these globals again.
class WholeLevel : public ::testing::TestWithParam<LevelSource> {
protected:
    static constexpr int W = 320, H = 240;
    Bitmap *frame = nullptr;
    // Owns the light table bytes. `light_table` points into this vector, so TearDown clears that
    // pointer before the fixture and the vector go away.
    std::vector<uint8_t> table;

    void SetUp() override
    {
        settings_reset();
        Settings.driver = DRIVER_SOFTWARE;
        Settings.nolight = 0;
        Settings.screen_width = W;
        Settings.screen_height = H;
        set_viewport(0, 0, W, H);
        frame = bitmap_create(8, W, H);
        ASSERT_NE(frame, nullptr);
        frame_bitmap = frame;
        // These are cleared so that an observer or impact flag set by another test does not carry
        // into these frames.
        polygon_observer = nullptr;
        impact_visible = 0;
        ASSERT_EQ(bsp_load(level_source_bytes(GetParam()), GetParam().name.c_str()), 0);
        table = project_light_table();
        // 65536 bytes is 256 x 256 entries; a table of any other length stops the test here.
        ASSERT_EQ(table.size(), 65536u);
        light_table = table.data();
    }
    void TearDown() override
    {
        // The global is cleared before the bitmap is freed, so no dangling frame is left for a
        // later render.
        frame_bitmap = nullptr;
        bitmap_free(frame);
        light_table = nullptr;
        level_unload();
        settings_reset();
    }
    // Setting W * H bytes covers the whole frame, because an 8-bit row is exactly W bytes long.
    void fill(uint8_t colour) { std::memset(frame->pixels, colour, size_t(W) * H); }
};

TEST_P(WholeLevel, FromItsStartTheScreenIsNearlyCovered)
{
    camera_at_player_start();
    // A pixel that keeps either of two sentinels was not written.
    fill(0x00);
    render_world();
    std::vector<uint8_t> first(frame->pixels, frame->pixels + size_t(W) * H);
    // A pixel counts as unwritten only if it keeps both sentinels. A pixel the renderer draws in
    // colour 0x00 or 0xFF matches only one of them, so it is not counted.
    fill(0xFF);
    render_world();
    size_t unwritten = 0;
    for (size_t i = 0; i < first.size(); i++)
        unwritten += first[i] == 0x00 && frame->pixels[i] == 0xFF;
    // The limit is 320 * 240 / 50 = 1536 pixels, just under 2% of the screen.
    EXPECT_LT(unwritten, size_t(W * H / 50));
    EXPECT_GE(render_stats.faces_drawn, 5);
}

TEST_P(WholeLevel, RandomViewsInsideItsBoundsDoNoHarm)
{
    // The seed is fixed, so all 200 views are the same on every run.
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < 200; i++) {
        float q[3];
        for (int k = 0; k < 3; k++)
            q[k] = level.model_mins[k] + (level.model_maxs[k] - level.model_mins[k]) * unit(random);
        Camera = {};
        // The eye moves from file to engine axes: x stays, engine y is the negated file z, and
        // engine z is file y.
        Camera.x = q[0];
        Camera.y = -q[2];
        Camera.z = q[1];
        // yaw falls in [0, 1000), pitch in [-250, 250) and bank in [-7, 7).
        Camera.yaw = unit(random) * 1000;
        Camera.pitch = unit(random) * 500 - 250;
        Camera.bank = unit(random) * 14 - 7;
        // Nothing is checked after the render: each of the 200 views only has to render without
        // fault.
        render_world();
    }
}
