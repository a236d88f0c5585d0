// The Glide-shaped layer on OpenGL under a private Xvfb display (Mesa's
// llvmpipe): triangles textured and modulated by the vertex colour, the
// frame buffer's written pixels over the picture, a frame kept without
// clearing, and levels rendered through the layer compared with the software
// path's frame of the same camera.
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
#include "support/bsp_builder.h"
#include "support/game_run.h"
#include "support/random_cameras.h"
#include "support/xvfb.h"
#include "tools/lib/entities.h"
#include "video/glide_display.h"

namespace {

constexpr int W = 640, H = 480;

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
        if (!server->ok())
            GTEST_SKIP() << server->error;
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
    static Xvfb *server;
};
Xvfb *GlideGl::server = nullptr;

TEST_F(GlideGl, TriangleIsTexturedModulatedAndClipped)
{
    grBufferClear(0, 0, 0);
    solid_texture(0xFFFF); // white
    GrVertex a = vertex(100, 100, 255), b = vertex(300, 100, 255), c = vertex(100, 300, 255);
    guDrawTriangleWithClip(&a, &b, &c);
    // Half the colour: the texel is scaled by the vertex colour.
    GrVertex d = vertex(400, 100, 128), e = vertex(600, 100, 128), f = vertex(400, 300, 128);
    guDrawTriangleWithClip(&d, &e, &f);
    // Off the screen on the right: clipped, nothing wraps round.
    GrVertex g = vertex(620, 400, 255), h = vertex(900, 400, 255), i = vertex(620, 470, 255);
    guDrawTriangleWithClip(&g, &h, &i);
    read();
    EXPECT_EQ(at(150, 150), 0xFFFFFFu);
    uint32_t half = at(450, 150) & 255;
    EXPECT_NEAR(double(half), 128.0, 3.0);
    EXPECT_EQ(at(250, 250), 0u); // beyond the hypotenuse
    EXPECT_EQ(at(5, 440), 0u);
    EXPECT_EQ(at(630, 420), 0xFFFFFFu);

    // Lighting off: the constant white, whatever the vertex colour.
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_CONSTANT,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    GrVertex j = vertex(100, 350, 10), k = vertex(300, 350, 10), l = vertex(100, 470, 10);
    guDrawTriangleWithClip(&j, &k, &l);
    read();
    EXPECT_EQ(at(120, 380), 0xFFFFFFu);
}

// Written pixels of the frame buffer replace the picture at unlock; pixels
// left 0 let it through. Without a clear the next frame starts from the last.
TEST_F(GlideGl, FrameBufferOverlayAndKeptFrames)
{
    grBufferClear(0, 0, 0);
    solid_texture(0x801F); // blue
    GrVertex a = vertex(0, 0, 255), b = vertex(640, 0, 255), c = vertex(0, 480, 255);
    guDrawTriangleWithClip(&a, &b, &c);
    GrLfbInfo lfb{};
    lfb.size = sizeof lfb;
    ASSERT_EQ(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_1555, GR_ORIGIN_UPPER_LEFT,
                        FXFALSE, &lfb),
              FXTRUE);
    uint16_t *p = static_cast<uint16_t *>(lfb.lfbPtr);
    p[10 * 1024 + 20] = 0x7C00; // red, alpha bit clear: still written
    p[400 * 1024 + 600] = 0x83E0; // green
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    grBufferSwap(1);
    grSstIdle();
    read();
    EXPECT_EQ(at(20, 10), 0xFF0000u);
    EXPECT_EQ(at(600, 400), 0x00FF00u);
    EXPECT_EQ(at(21, 10), 0x0000FFu);
    EXPECT_EQ(at(620, 470), 0u);

    // Next frame, no clear: everything stays; a clear makes it black.
    grBufferSwap(1);
    read();
    EXPECT_EQ(at(20, 10), 0xFF0000u);
    EXPECT_EQ(at(21, 10), 0x0000FFu);
    grBufferClear(0, 0, 0);
    read();
    EXPECT_EQ(at(21, 10), 0u);
}

// A level drawn through the layer and by the software path from the same
// camera: the same walls in the same places. Every palette index but 0 is
// white, so that a pixel is covered exactly where a face was drawn.
struct LevelCase {
    const char *name;
    std::string path;
};

class GlideLevel : public GlideGl, public ::testing::WithParamInterface<LevelCase> {};

void camera_at_player_start()
{
    std::vector<Entity> entities;
    std::string error;
    PlayerStart start{};
    ASSERT_TRUE(entities_parse(level.entities ? level.entities : "", entities, error)) << error;
    ASSERT_TRUE(find_player_start(entities, start));
    Camera = {};
    Camera.x = start.origin[0];
    Camera.y = -(start.origin[2] + 22.0f);
    Camera.z = start.origin[1];
    Camera.yaw = 250.0f - start.angle * 1000.0f / 360.0f;
}

TEST_P(GlideLevel, CoversTheSameScreenAsTheSoftwareFrame)
{
    const std::vector<uint8_t> file = bsp_read_file(GetParam().path);
    if (file.empty())
        GTEST_SKIP() << GetParam().path << " is not there";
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

INSTANTIATE_TEST_SUITE_P(Levels, GlideLevel,
                         ::testing::Values(LevelCase{"level_0", std::string(QV_BINARY_DIR) + "/level_0.bsp"},
                                           LevelCase{"start", std::string(QV_TESTDATA) + "/maps/start.bsp"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Random eyes (inside and outside the level, on its planes, at the near
// plane) through the layer in both of its screen modes, lit and unlit, on
// every level: nothing faults, and a good part of the eyes see faces.
class GlideSoak : public GlideGl, public ::testing::WithParamInterface<SoakLevel> {};

TEST_P(GlideSoak, RandomEyesInBothModes)
{
    const std::vector<uint8_t> file = bsp_read_file(GetParam().path);
    ASSERT_FALSE(file.empty()) << GetParam().path;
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

INSTANTIATE_TEST_SUITE_P(Levels, GlideSoak, ::testing::ValuesIn(soak_levels()),
                         [](const auto &info) { return info.param.name; });

// qvrender draws the same camera through the layer and times both drivers.
TEST_F(GlideGl, QvrenderDrawsThroughTheLayer)
{
    const std::string dir = QV_BINARY_DIR;
    const std::string png = ::testing::TempDir() + "glide_qvrender.png";
    std::remove(png.c_str());
    const std::string base = dir + "/qvrender --pak " + dir + "/resource.pak --start ";
    std::string cmd = base + "--mode 640x480 --glide --out " + png + " --bench 2 --repeat 1 > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FILE *f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(sig[1], 'P');
    std::remove(png.c_str());
    cmd = base + "--mode 1024x768 --glide --out " + png + " > /dev/null 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << cmd;
}

// The whole frame driver with the accelerated driver chosen: the scene and
// the frame-rate window in the shown frame.
TEST_F(GlideGl, FrameDriverDrawsSceneAndFrameRateWindow)
{
    grGlideShutdown(); // the run opens the layer itself
    int mode = -1;
    for (int m = 0; m < MODE_COUNT; m++)
        if (mode_table[m].width == W && mode_table[m].height == H)
            mode = m;
    ASSERT_GE(mode, 0);
    ASSERT_TRUE(run_start(game_members("start.bsp"), mode, HEADLESS_START_MS, [] {
        Settings.driver = 1;
        Settings.show_frame_rate = 1;
    }));
    ASSERT_TRUE(glide_is_open());
    // Past the two splash screens.
    for (int i = 0; i < 130; i++)
        driver_step(30);
    read();
    auto covered = [&](int x0, int y0, int x1, int y1) {
        size_t n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += at(x, y) != 0;
        return double(n) / double((x1 - x0) * (y1 - y0));
    };
    EXPECT_GT(covered(0, 0, W, H), 0.5) << "the scene";
    // The frame-rate window (40 x 14, all index 4) at the top right: its top
    // row, above the text, is exactly that colour, written over the scene.
    const uint16_t p = palette_1555[4];
    auto expand = [](uint32_t c) { return c << 3 | c >> 2; };
    const uint32_t window = expand((p >> 10) & 31) << 16 | expand((p >> 5) & 31) << 8 | expand(p & 31);
    for (int x = W - 41; x < W - 1; x++)
        EXPECT_EQ(at(x, 1), window) << x;
    EXPECT_NE(at(W - 42, 1), window);
    run_end();
}

} // namespace
