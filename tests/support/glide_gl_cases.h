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

#include "assets/bytes.h"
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
        // Grey ramp: index i is grey i / 8 of 31 (bit 15 clear, as in every
        // palette the program builds).
        for (int i = 0; i < 256; i++)
            palette_1555[i] = uint16_t((i >> 3) << 10 | (i >> 3) << 5 | (i >> 3));
        glide_opengl_install();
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

// The colours a level is drawn with: 768 bytes of 6-bit palette levels and
// a light table of 256 levels x 256 colours.
struct LevelColours {
    std::vector<uint8_t> levels;
    std::vector<uint8_t> light_table;
};

// A level and where its colours come from.
struct ColouredLevel {
    LevelSource level;
    LevelColours (*colours)();
};

inline void PrintTo(const ColouredLevel &c, std::ostream *out) { PrintTo(c.level, out); }
inline std::string coloured_level_name(const ::testing::TestParamInfo<ColouredLevel> &info)
{
    return info.param.level.name;
}
// The project's generated palette and light table.
inline LevelColours project_colours() { return {project_palette(), project_light_table()}; }

inline std::vector<ColouredLevel> coloured_levels(const std::vector<LevelSource> &levels, LevelColours (*colours)())
{
    std::vector<ColouredLevel> out;
    for (const LevelSource &level : levels)
        out.push_back({level, colours});
    return out;
}

// Mean brightness, (r + g + b) / 3 on 0..255, of 0x00RRGGBB pixels.
inline double mean_brightness(const std::vector<uint32_t> &pixels)
{
    double sum = 0;
    for (uint32_t p : pixels)
        sum += double((p >> 16) & 255) + double((p >> 8) & 255) + double(p & 255);
    return pixels.empty() ? 0.0 : sum / 3.0 / double(pixels.size());
}

// A 1555 value as the layer shows it, 0x00RRGGBB.
inline uint32_t rgb_of_1555(uint16_t p)
{
    auto expand = [](uint32_t c) { return c << 3 | c >> 2; };
    return expand((p >> 10) & 31u) << 16 | expand((p >> 5) & 31u) << 8 | expand(p & 31u);
}

// A level drawn through the layer and by the software path from the same
// camera, the level's start.
class GlideLevel : public GlideGl, public ::testing::WithParamInterface<ColouredLevel> {
protected:
    void TearDown() override
    {
        light_table = nullptr;
        GlideGl::TearDown();
    }
    // Both frames of the start camera: `soft` the software frame's palette
    // indices (0 where nothing was drawn), and the layer's frame in `frame`.
    // Lit through `table` (256 x 256, kept until the test ends), unlit
    // without one; the palette is the one in palette_8bit and palette_1555.
    // `layer_state` runs once the layer has the driver's render state, to
    // change it; `change`, when given, changes the level's bytes first.
    void draw_both(std::vector<uint8_t> *table, std::vector<uint8_t> &soft, void (*layer_state)() = nullptr,
                   std::vector<uint8_t> (*change)(std::vector<uint8_t>) = nullptr)
    {
        std::vector<uint8_t> file = level_source_bytes(GetParam().level);
        if (change)
            file = change(std::move(file));
        ASSERT_FALSE(file.empty()) << GetParam().level.name;
        const bool lit = table != nullptr;
        light_table = lit ? table->data() : nullptr;
        set_viewport(0, 0, W, H);

        // Software.
        Settings.driver = DRIVER_SOFTWARE;
        ASSERT_EQ(bsp_load(file), 0);
        Settings.nolight = lit ? 0 : 1;
        Bitmap *bitmap = bitmap_create(8, W, H);
        ASSERT_NE(bitmap, nullptr);
        std::memset(bitmap->pixels, 0, size_t(W) * H);
        frame_bitmap = bitmap;
        camera_at_player_start();
        const CameraRecord camera = Camera;
        render_world();
        frame_bitmap = nullptr;
        soft.assign(bitmap->pixels, bitmap->pixels + size_t(W) * H);
        bitmap_free(bitmap);

        // Through the layer, in the render state the driver sets for this
        // lighting.
        Settings.driver = DRIVER_GLIDE;
        Settings.nolight = lit ? 0 : 1;
        open_window(W, H);
        ASSERT_EQ(bsp_load(file), 0);
        Settings.nolight = lit ? 0 : 1;
        glide_faces_install();
        if (layer_state)
            layer_state();
        Camera = camera;
        grBufferClear(0, 0, 0);
        render_world();
        read();
    }
};

// The same walls in the same places. Every palette index but 0 is white, so
// that a pixel is covered exactly where a face was drawn.
TEST_P(GlideLevel, CoversTheSameScreenAsTheSoftwareFrame)
{
    for (int i = 0; i < 256; i++)
        palette_1555[i] = i == 0 ? 0 : 0x7FFF;
    std::vector<uint8_t> soft;
    ASSERT_NO_FATAL_FAILURE(draw_both(nullptr, soft));

    size_t soft_covered = 0, glide_covered = 0, both = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            bool a = soft[size_t(y) * W + size_t(x)] != 0;
            bool b = at(x, y) != 0;
            soft_covered += a;
            glide_covered += b;
            both += a && b;
        }
    }
    const size_t either = soft_covered + glide_covered - both;
    ASSERT_GT(soft_covered, size_t(W) * H / 4) << "the camera sees little of the level";
    EXPECT_NEAR(double(glide_covered) / double(soft_covered), 1.0, 0.03);
    EXPECT_GT(double(both) / double(either), 0.95);
}

// The level's bytes with every texture replaced by a map of itself: each mip
// level cut into 8 x 8 blocks, the texels of block (bx, by) all index
// 1 + bx + 8 by. A pixel's colour then tells which part of which texture it
// shows, whatever mip level either driver samples.
inline std::vector<uint8_t> with_texture_maps(std::vector<uint8_t> file)
{
    if (file.size() < size_t(BSP_HEADER_SIZE))
        return file;
    const uint32_t lump = read_u32le(&file[4 + LUMP_TEXTURES * 8]);
    const uint32_t length = read_u32le(&file[4 + LUMP_TEXTURES * 8 + 4]);
    if (length < 4 || uint64_t(lump) + length > file.size())
        return file;
    uint8_t *textures = &file[lump];
    const int32_t count = int32_t(read_u32le(textures));
    for (int32_t i = 0; i < count && 4 + 4 * uint64_t(i) + 4 <= length; i++) {
        const int32_t offset = int32_t(read_u32le(textures + 4 + 4 * i));
        if (offset < 0 || uint64_t(offset) + 40 > length)
            continue;
        const uint8_t *header = textures + offset;
        const uint32_t w = read_u32le(header + 16), h = read_u32le(header + 20);
        for (int k = 0; k < 4; k++) {
            const uint32_t lw = w >> k, lh = h >> k;
            const uint64_t start = uint64_t(offset) + read_u32le(header + 24 + 4 * k);
            if (lw == 0 || lh == 0 || start + uint64_t(lw) * lh > length)
                continue;
            for (uint32_t y = 0; y < lh; y++)
                for (uint32_t x = 0; x < lw; x++)
                    textures[start + uint64_t(y) * lw + x] = uint8_t(1 + 8 * x / lw + 8 * (8 * y / lh));
        }
    }
    return file;
}

// Each texture in the same place, lighting off: the textures are maps of
// themselves (with_texture_maps), every palette index has a colour of its
// own, and both drivers take the nearest texel. A pixel agrees when the layer
// shows the colour the software frame holds there or at one of the eight
// pixels around it: at a block edge the two rasterizers may round a texture
// coordinate to either side, a pixel apart.
TEST_P(GlideLevel, ShowsEachTextureInTheSamePlace)
{
    for (int i = 0; i < 256; i++)
        palette_1555[i] = i == 0 ? 0 : uint16_t((uint32_t(i) * 0x2F1u + 0x1234u) & 0x7FFFu);
    std::vector<uint8_t> soft;
    ASSERT_NO_FATAL_FAILURE(draw_both(
        nullptr, soft,
        [] { grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED); },
        with_texture_maps));
    auto soft_colour = [&](int x, int y) {
        return rgb_of_1555(palette_1555[soft[size_t(y) * W + size_t(x)]]);
    };
    size_t covered = 0, agree = 0;
    for (int y = 1; y < H - 1; y++) {
        for (int x = 1; x < W - 1; x++) {
            if (soft[size_t(y) * W + size_t(x)] == 0)
                continue;
            covered++;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; dy++)
                for (int dx = -1; dx <= 1 && !found; dx++)
                    found = at(x, y) == soft_colour(x + dx, y + dy);
            agree += found;
        }
    }
    ASSERT_GT(covered, size_t(W) * H / 4) << "the camera sees little of the level";
    const double share = double(agree) / double(covered);
    std::printf("%s: %.1f%% of the software frame's pixels shown alike\n", GetParam().level.name.c_str(),
                100.0 * share);
    EXPECT_GT(share, 0.9);
}

// Lit: the layer's frame is as bright as the software frame, whose brightness
// is that of the palette colours of its indices (the light table's choices).
TEST_P(GlideLevel, LitFrameIsAsBrightAsTheSoftwareFrame)
{
    LevelColours colours = GetParam().colours();
    ASSERT_EQ(colours.levels.size(), 768u);
    ASSERT_EQ(colours.light_table.size(), 65536u);
    palette_build_from(colours.levels.data(), 1.0f);
    std::vector<uint8_t> soft;
    ASSERT_NO_FATAL_FAILURE(draw_both(&colours.light_table, soft));

    std::vector<uint32_t> soft_rgb(soft.size());
    size_t covered = 0;
    for (size_t i = 0; i < soft.size(); i++) {
        const uint8_t *c = palette_8bit[soft[i]];
        soft_rgb[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        covered += soft[i] != 0;
    }
    ASSERT_GT(covered, size_t(W) * H / 4) << "the camera sees little of the level";
    const double software = mean_brightness(soft_rgb), layer = mean_brightness(frame);
    std::printf("%s: mean brightness, software %.2f, through the layer %.2f\n", GetParam().level.name.c_str(),
                software, layer);
    ASSERT_GT(software, 8.0) << "a frame too dark to compare";
    EXPECT_NEAR(layer / software, 1.0, 0.10);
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
        Settings.driver = DRIVER_GLIDE;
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
