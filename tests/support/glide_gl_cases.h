// glide_gl_cases.h - the Glide-shaped layer on OpenGL under a private Xvfb
// display (Mesa's llvmpipe): the fixture, and the cases that draw a whole
// level through the layer, parameterized over the level:
// tests/test_glide_gl.cpp runs them on the project's levels,
// tests/real/real_glide_gl.cpp on the real ones.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "level/glide_textures.h"
#include "level/level.h"
#include "platform/glide/gl_device.h"
#include "platform/glide/glide.h"
#include "platform/sdl/sdl_platform.h"
#include "raster/bitmap.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/glide_faces.h"
#include "render/world.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/game_run.h"
#include "tests/support/random_cameras.h"
#include "tests/support/xvfb.h"
#include "level/entities.h"
#include "video/glide_display.h"


inline constexpr int W = 640, H = 480;

class GlideGl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new Xvfb("1024x768x24");
        if (server->ok()) {
            setenv("DISPLAY", server->display.c_str(), 1);
            sdl_platform_init();
        }
    }
    static void TearDownTestSuite()
    {
        grGlideShutdown();
        sdl_platform_shutdown();
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        QV_NEED_DISPLAY(server);
        settings_reset();
        // Grey ramp: index i is grey i / 8 of 31.
        for (int i = 0; i < 256; i++)
            palette_1555[i] = uint16_t(0x8000 | (i >> 3) << 10 | (i >> 3) << 5 | (i >> 3));
        glide_use_device(glide_opengl_device());
        open_window(W, H);
    }
    // (Re)opens the layer at a screen size as a run does, so that the tests
    // draw in the engine's own render state. The renderer's polygons go
    // through the layer only where a test installs them.
    void open_window(int w, int h)
    {
        grGlideShutdown();
        Settings.screen_width = w;
        Settings.screen_height = h;
        glide_display_init();
        accel_polygon_drawer = nullptr;
        frame.assign(size_t(w) * size_t(h), 0);
        frame_w = w;
        frame_h = h;
    }
    void TearDown() override
    {
        grGlideShutdown();
        glide_use_device(nullptr);
        accel_polygon_drawer = nullptr;
        level_unload();
        settings_reset();
    }
    void read()
    {
        ASSERT_TRUE(glide_opengl_read_frame(frame.data(), frame_w, frame_h));
    }
    uint32_t at(int x, int y) const { return frame[size_t(y) * size_t(frame_w) + size_t(x)]; }
    // A texture of one colour (1555) at address 0, bound.
    void solid_texture(uint16_t colour)
    {
        static std::vector<uint16_t> texels;
        texels.assign(glide_texel_count(8, 8), colour);
        info = {GR_LOD_1, GR_LOD_8, GR_ASPECT_1x1, GR_TEXFMT_ARGB_1555, texels.data()};
        grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
        grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    }
    static GrVertex vertex(float x, float y, float colour)
    {
        GrVertex v{};
        v.x = x;
        v.y = y;
        v.oow = 1.0f;
        v.r = v.g = v.b = colour;
        return v;
    }

    GrTexInfo info{};
    std::vector<uint32_t> frame;
    int frame_w = W, frame_h = H;
    static inline Xvfb *server = nullptr;
};

// A level drawn through the layer and by the software path from the same
// camera: the same walls in the same places. Every palette index but 0 is
// white, so that a pixel is covered exactly where a face was drawn.
class GlideLevel : public GlideGl, public ::testing::WithParamInterface<LevelSource> {};

TEST_P(GlideLevel, CoversTheSameScreenAsTheSoftwareFrame)
{
    const std::vector<uint8_t> file = level_source_bytes(GetParam());
    ASSERT_FALSE(file.empty()) << GetParam().name;
    for (int i = 0; i < 256; i++)
        palette_1555[i] = i == 0 ? 0 : 0x7FFF;
    Settings.screen_width = W;
    Settings.screen_height = H;
    Settings.nolight = 1;
    set_viewport(0, 0, W, H);

    // Software.
    Settings.driver = 0;
    ASSERT_EQ(bsp_load(file), 0);
    Settings.nolight = 1;
    Bitmap *soft = bitmap_create(8, W, H);
    ASSERT_NE(soft, nullptr);
    std::memset(soft->pixels, 0, size_t(W) * H);
    frame_bitmap = soft;
    camera_at_player_start();
    const CameraRecord camera = Camera;
    render_world();
    frame_bitmap = nullptr;

    // Through the layer, lighting off as in software.
    Settings.driver = 1;
    ASSERT_EQ(bsp_load(file), 0);
    Settings.nolight = 1;
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    glide_faces_install();
    Camera = camera;
    grBufferClear(0, 0, 0);
    render_world();
    read();

    size_t soft_covered = 0, glide_covered = 0, both = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            bool a = soft->pixels[size_t(y) * W + size_t(x)] != 0;
            bool b = at(x, y) != 0;
            soft_covered += a;
            glide_covered += b;
            both += a && b;
        }
    }
    bitmap_free(soft);
    const size_t either = soft_covered + glide_covered - both;
    ASSERT_GT(soft_covered, size_t(W) * H / 4) << "the camera sees little of the level";
    EXPECT_NEAR(double(glide_covered) / double(soft_covered), 1.0, 0.03);
    EXPECT_GT(double(both) / double(either), 0.95);
}

// Random eyes (inside and outside the level, on its planes, at the near
// plane) through the layer in both of its screen modes, lit and unlit, on
// every level: nothing faults, and a good part of the eyes see faces.
class GlideSoak : public GlideGl, public ::testing::WithParamInterface<LevelSource> {};

TEST_P(GlideSoak, RandomEyesInBothModes)
{
    const std::vector<uint8_t> file = level_source_bytes(GetParam());
    ASSERT_FALSE(file.empty()) << GetParam().name;
    struct Mode {
        int w, h;
    };
    RandomCameras cameras(uint32_t(std::hash<std::string>{}(GetParam().name)));
    int frames = 0, frames_with_faces = 0;
    for (Mode m : {Mode{640, 480}, Mode{800, 600}}) {
        open_window(m.w, m.h);
        Settings.driver = 1;
        set_viewport(0, 0, m.w, m.h);
        ASSERT_EQ(bsp_load(file, GetParam().name.c_str()), 0);
        glide_faces_install();
        for (int i = 0; i < 150; i++) {
            const RandomCamera c = cameras.next();
            SCOPED_TRACE(testing::Message() << m.w << "x" << m.h << " #" << i << " " << c.kind);
            Settings.nolight = i % 2;
            Camera = c.camera;
            grBufferClear(0, 0, 0);
            render_world();
            frames++;
            frames_with_faces += render_stats.faces_drawn > 0;
        }
        read();
    }
    EXPECT_GT(frames_with_faces, frames / 5);
}
