// The Glide-shaped layer on OpenGL under a private Xvfb display (Mesa's
// llvmpipe): triangles textured in perspective and modulated by the vertex
// colour, light levels as bright as in software, the frame buffer's written
// pixels (black ones too) over the picture, a frame kept without clearing,
// and the project's levels rendered through the layer compared with the
// software path's frame of the same camera.
#include "tests/support/glide_gl_cases.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "game/weapon.h"

namespace {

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

// A polygon with a corner on one of its edges, as levels have them: its fan
// holds a triangle without area, which draws nothing, and the rest of the
// polygon shows whole.
TEST_F(GlideGl, PolygonWithACornerOnAnEdgeDrawsWhole)
{
    grBufferClear(0, 0, 0);
    solid_texture(0xFFFF);
    GrVertex corners[5] = {vertex(320, 161, 255), vertex(320, 152, 255), vertex(365, 152, 255),
                           vertex(365, 161, 255), vertex(354, 161, 255)};
    for (int i = 2; i < 5; i++)
        guDrawTriangleWithClip(&corners[0], &corners[i - 1], &corners[i]);
    read();
    EXPECT_EQ(at(340, 156), 0xFFFFFFu);
    EXPECT_EQ(at(330, 155), 0xFFFFFFu);
}

// A floor seen from above its near edge: a quad from depth 1 on the bottom
// row to depth 10 on the top row, its texture in stripes of 32 texels down t
// (t = 0 at the bottom, 256 at the top). Texels weigh by 1 / depth across the
// screen, so the stripe edge at t lies where t / z over 1 / z interpolates to
// it: (25.6 - t / 10) / (25.6 + 0.9 t) of the way down the 480 rows.
TEST_F(GlideGl, TexturesAreDrawnInPerspective)
{
    static std::vector<uint16_t> texels(32 * 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 32; x++)
            texels[size_t(y) * 32 + size_t(x)] = (y / 32) % 2 ? 0x0000 : 0x7FFF;
    info = {GR_LOD_256, GR_LOD_256, GR_ASPECT_1x8, GR_TEXFMT_ARGB_1555, texels.data()};
    grTexDownloadMipMap(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexSource(GR_TMU0, 0, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
    grTexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);
    auto corner = [](float x, float y, float depth, float t) {
        GrVertex v = vertex(x, y, 255);
        v.oow = 1.0f / depth;
        v.tmuvtx[0].sow = 16.0f * v.oow;
        v.tmuvtx[0].tow = t * v.oow;
        return v;
    };
    const GrVertex a = corner(0, 0, 10, 256), b = corner(640, 0, 10, 256), c = corner(640, 480, 1, 0),
                   d = corner(0, 480, 1, 0);
    grBufferClear(0, 0, 0);
    guDrawTriangleWithClip(&a, &b, &c);
    guDrawTriangleWithClip(&a, &c, &d);
    read();

    // Stripe edges down the middle column, top first, at t = 224, 192 ... 32.
    const double expected[] = {6.8, 15.5, 27.2, 43.6, 68.6, 110.8, 197.6};
    std::vector<int> edges;
    for (int y = 1; y < H; y++)
        if ((at(320, y) != 0) != (at(320, y - 1) != 0))
            edges.push_back(y);
    ASSERT_EQ(edges.size(), std::size(expected)) << "edges from row " << (edges.empty() ? -1 : edges[0]);
    for (size_t k = 0; k < edges.size(); k++)
        EXPECT_NEAR(edges[k], expected[k], 1.0) << "edge " << k;
}

// A light value shows through the layer as bright as the software path shows
// it: a grey texel lit at each level through the renderer's polygon drawer,
// against the palette colour the light table gives that texel at that level
// (128 is the colour itself, 255 about twice it, 5 the faces without a
// lightmap), to within 8% or, for the darkest, 8 of 255: the light table can
// only choose among the palette's colours, which are sparse near black.
// Brighter levels show brighter. With lighting off the texel shows as it is,
// whatever the light.
TEST_F(GlideGl, LightLevelsShowAsBrightAsInSoftware)
{
    const std::vector<uint8_t> levels = project_palette();
    const std::vector<uint8_t> table = project_light_table();
    ASSERT_EQ(levels.size(), 768u);
    ASSERT_EQ(table.size(), 65536u);
    palette_build_from(levels.data(), 1.0f);
    // The palette's grey nearest to a third of full brightness.
    int grey = 0, best = 1 << 30;
    for (int i = 1; i < 256; i++) {
        const uint8_t *c = palette_8bit[i];
        int d = 0;
        for (int k = 0; k < 3; k++)
            d += (c[k] - 88) * (c[k] - 88);
        if (d < best)
            best = d, grey = i;
    }
    BspBuilder b = bsp_small_level();
    for (int k = 0; k < 4; k++)
        std::fill(b.textures[0].mips[k].begin(), b.textures[0].mips[k].end(), uint8_t(grey));
    const int light[] = {5, 16, 48, 96, 128, 160, 208, 255};
    const uint32_t texel = rgb_of_1555(palette_1555[grey]);
    auto brightness = [](uint32_t p) {
        return (double((p >> 16) & 255) + double((p >> 8) & 255) + double(p & 255)) / 3.0;
    };
    for (int nolight : {0, 1}) {
        SCOPED_TRACE(nolight ? "lighting off" : "lighting on");
        Settings.nolight = nolight;
        Settings.driver = DRIVER_GLIDE;
        open_window(W, H);
        ASSERT_EQ(bsp_load(b.build()), 0);
        Settings.nolight = nolight;
        grBufferClear(0, 0, 0);
        for (size_t i = 0; i < std::size(light); i++) {
            const float x0 = 20.0f + 70.0f * float(i);
            PolyVertex quad[4] = {{x0, 100, 2, 0, 0, light[i]},
                                  {x0 + 60, 100, 2, 60, 0, light[i]},
                                  {x0 + 60, 200, 2, 60, 100, light[i]},
                                  {x0, 200, 2, 0, 100, light[i]}};
            PolyVertex *corners[4] = {&quad[0], &quad[1], &quad[2], &quad[3]};
            glide_draw_polygon(corners, 4, 0);
        }
        read();
        double previous = -1;
        for (size_t i = 0; i < std::size(light); i++) {
            SCOPED_TRACE(testing::Message() << "light " << light[i]);
            const uint32_t shown = at(50 + 70 * int(i), 150);
            if (nolight) {
                EXPECT_EQ(shown, texel);
                continue;
            }
            const uint8_t *c = palette_8bit[table[size_t(light[i]) * 256 + size_t(grey)]];
            const double software = (double(c[0]) + double(c[1]) + double(c[2])) / 3.0;
            EXPECT_NEAR(brightness(shown), software, std::max(8.0, 0.08 * software));
            EXPECT_GT(brightness(shown), previous);
            previous = brightness(shown);
        }
    }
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

INSTANTIATE_TEST_SUITE_P(ProjectLevels, GlideLevel,
                         ::testing::ValuesIn(coloured_levels(project_levels(), project_colours)),
                         coloured_level_name);
INSTANTIATE_TEST_SUITE_P(ProjectLevels, GlideSoak, ::testing::ValuesIn(project_levels()), level_source_name);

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
    ASSERT_TRUE(run_start(game_members(), mode, HEADLESS_START_MS, [] {
        Settings.driver = DRIVER_GLIDE;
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

// Black drawn into the frame buffer covers the scene like any other colour:
// the splash logo's black pixels, the black border of the frame-rate window
// (both copied opaque, as every overlay is) and a speck of colour 0.
TEST_F(GlideGl, BlackOverlayPixelsCoverTheScene)
{
    grGlideShutdown(); // the run opens the layer itself
    int mode = -1;
    for (int m = 0; m < MODE_COUNT; m++)
        if (mode_table[m].width == W && mode_table[m].height == H)
            mode = m;
    ASSERT_GE(mode, 0);
    // Index 4 inside a border of index 0; the logo has a black cross too.
    auto bordered = [](int w, int h, bool cross) {
        std::vector<uint8_t> image = make_image(w, h, 4);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || (cross && (x == w / 2 || y == h / 2)))
                    image[4 + size_t(y) * size_t(w) + size_t(x)] = 0;
        return image;
    };
    std::vector<PakMember> members = game_members();
    replace_member(members, "belquarine software.bsh", bordered(96, 48, true));
    replace_member(members, "window (framerate).bsh", bordered(40, 14, false));
    ASSERT_TRUE(run_start(members, mode, HEADLESS_START_MS, [] {
        Settings.driver = DRIVER_GLIDE;
        Settings.show_frame_rate = 1;
    }));
    ASSERT_TRUE(glide_is_open());
    ASSERT_EQ(palette_1555[0], 0) << "index 0 is black";
    driver_step(30);
    driver_step(30); // in the first splash, the scene behind
    read();
    const uint32_t inside = rgb_of_1555(palette_1555[4]);
    struct Pixel {
        int x, y;
        uint32_t colour;
        const char *what;
    } pixels[] = {
        {W / 2 - 48, 20, 0, "logo corner"},           {W / 2 - 48 + 10, 20, 0, "logo top edge"},
        {W / 2, 40, 0, "logo cross"},                 {W / 2 - 48 + 10, 30, inside, "logo inside"},
        {W - 41, 1, 0, "frame-rate window corner"},   {W - 30, 14, 0, "frame-rate window bottom edge"},
        {W - 2, 8, 0, "frame-rate window right edge"}, {W - 39, 8, inside, "frame-rate window inside"},
    };
    for (const Pixel &p : pixels)
        EXPECT_EQ(at(p.x, p.y), p.colour) << p.what << " at " << p.x << ", " << p.y;
    // The scene shows around them, so a lost black pixel would show it.
    EXPECT_NE(at(W - 30, 16), 0u);
    EXPECT_NE(at(W / 2 - 48 + 10, 18), 0u);
    EXPECT_NE(at(101, 301), 0u);

    // Specks go into the locked frame buffer of a frame; 0 is black.
    lfb_lock();
    draw_speck(100, 300, 4, 0);
    draw_speck(120, 300, 4, 5);
    glide_frame_present();
    read();
    EXPECT_EQ(at(101, 301), 0u);
    EXPECT_EQ(at(121, 301), rgb_of_1555(5 * 0x0421));
    run_end();
}

} // namespace
