// The accelerated path without a window: 1555 textures with four mip levels,
// the aspect and LOD codes, packing into the 4 MB texture memory and its
// limit, the triangle fans, and the Glide-shaped layer's frame buffer and
// device calls (through a recording device).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "level/glide_textures.h"
#include "level/level.h"
#include "level/textures.h"
#include "platform/glide/glide.h"
#include "raster/sprites.h"
#include "render/faces.h"
#include "render/glide_faces.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"
#include "video/glide_display.h"

namespace {

// What the recording device saw.
struct Recorded {
    // Returned by the device's first entry; when false, grSstQueryHardware reports no hardware, as
    // if no device were attached.
    bool available = true;
    int opened_width = 0, opened_height = 0;
    int closes = 0;
    // Each draw call appends its three vertices in order, so triangle t sits at entries 3t to 3t +
    // 2, and textures[t] holds its texture.
    std::vector<GrVertex> triangles; // three per call
    // One entry per triangle: a copy of the draw state's texture, or a default GlideTexture when
    // the state has none, so the indices stay aligned with triangles.
    std::vector<GlideTexture> textures;
    // A copy of the whole buffer handed over at unlock, pitch times height pixels; the width
    // argument is ignored.
    std::vector<uint16_t> overlay;
    int overlay_pitch = 0;
    std::vector<GrColor_t> clears;
};
// A single global, because the device entries are captureless lambdas; SetUp resets it before each
// test.
Recorded rec;

// The entries are positional: availability, opening at a size, closing, clearing to a colour,
// drawing one triangle with its state, and taking the frame buffer; the last three are left null.
const GlideDevice recording_device = {
    [] { return rec.available; },
    [](int w, int h) {
        rec.opened_width = w;
        rec.opened_height = h;
        return true;
    },
    [] { rec.closes++; },
    [](GrColor_t c) { rec.clears.push_back(c); },
    [](const GrVertex *a, const GrVertex *b, const GrVertex *c, const GlideDrawState &s) {
        rec.triangles.insert(rec.triangles.end(), {*a, *b, *c});
        rec.textures.push_back(s.texture ? *s.texture : GlideTexture{});
    },
    [](const uint16_t *pixels, int pitch, int, int height) {
        rec.overlay.assign(pixels, pixels + size_t(pitch) * size_t(height));
        rec.overlay_pitch = pitch;
    },
    nullptr,
    nullptr,
    nullptr,
};

void distinct_palette()
{
    for (int i = 0; i < 256; i++)
        palette_1555[i] = uint16_t(0x8000 | (i * 37 + 11));
    // Each index maps to its own value: i * 37 + 11 is at most 9446, so adding the top bit keeps
    // every one of the 256 entries distinct, and converted texels can be traced back to the index
    // they came from.
    palette_1555[0] = 0; // as palette_build makes it: index 0 stays the transparent key
}

class Glide : public ::testing::Test {
protected:
    // Settings, palette and recorder are reset so that no test sees another's state.
    void SetUp() override
    {
        settings_reset();
        distinct_palette();
        rec = Recorded{};
    }
    // Detaching the device and clearing accel_polygon_drawer, which glide_display_init sets, keeps
    // later tests from drawing through a closed layer.
    void TearDown() override
    {
        glide_display_shutdown();
        glide_use_device(nullptr);
        accel_polygon_drawer = nullptr;
        level_unload();
        settings_reset();
    }
    // Opens the layer on the recording device at 640 x 480.
    void open()
    {
        glide_use_device(&recording_device);
        grGlideInit();
        GrHwConfiguration hw{};
        // The hardware query must succeed before the window opens; it fails without a device or
        // when the device reports itself unavailable.
        ASSERT_EQ(grSstQueryHardware(&hw), FXTRUE);
        grSstSelect(0);
        ASSERT_EQ(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR,
                               GR_ORIGIN_UPPER_LEFT, 2, 0),
                  FXTRUE);
    }
    // Settings.driver must be set before bsp_load, so that loading fills texture_infos and
    // downloads to texture memory; afterwards texture_count stays 0.
    int load_driver_1(const BspBuilder &b)
    {
        Settings.driver = DRIVER_GLIDE;
        return bsp_load(b.build());
    }
};

// The aspect code is 3 for a square texture, one higher for each doubling of width over height and
// one lower for each doubling of height, from 8:1 (6) to 1:8 (0); a ratio such as 3:1, 16:1, or a
// zero side gives -1.
TEST_F(Glide, AspectAndLodCodes)
{
    struct Case {
        float w, h;
        int aspect;
    } aspects[] = {
        {64, 64, 3}, {128, 64, 4}, {256, 64, 5}, {256, 32, 6}, {64, 128, 2},
        {64, 256, 1}, {32, 256, 0}, {48, 16, -1}, {256, 16, -1}, {0, 8, -1},
    };
    for (const Case &c : aspects)
        EXPECT_EQ(glide_aspect_code(c.w, c.h), c.aspect) << c.w << " x " << c.h;

    // A 256 side gives large code 0, and each halving adds one. The small code is always three
    // above the large one, so there are four mip levels, e.g. 8 gives 5 and 8.
    struct Lod {
        int side, large, small;
    } lods[] = {{256, 0, 3}, {128, 1, 4}, {64, 2, 5}, {32, 3, 6}, {16, 4, 7}, {8, 5, 8}};
    for (const Lod &l : lods) {
        int32_t large = -1, small = -1;
        ASSERT_TRUE(glide_lod_codes(l.side, &large, &small)) << l.side;
        EXPECT_EQ(large, l.large);
        EXPECT_EQ(small, l.small);
    }
    int32_t large = 77, small = 77;
    // Too small, too large, not a power of two, and zero all fail.
    for (int side : {4, 512, 96, 0}) {
        EXPECT_FALSE(glide_lod_codes(side, &large, &small)) << side;
        EXPECT_EQ(large, 77); // fields left as they were
    }
}

// Sizes go to powers of two between 8 and 256: 100 becomes 128, 512 becomes 256, 1 and 4 become 8.
// When the ratio would exceed 8:1, the short side grows instead, e.g. 256 x 16 becomes 256 x 32
// and 3000 x 10 becomes 256 x 32.
TEST_F(Glide, UnsupportedSizesGoToTheNearestSupportedOne)
{
    struct Case {
        uint32_t w, h;
        int tw, th;
    } cases[] = {
        {64, 64, 64, 64},   {100, 64, 128, 64}, {24, 24, 32, 32},   {512, 512, 256, 256},
        {4, 4, 8, 8},       {1, 1, 8, 8},       {256, 16, 256, 32}, {16, 256, 32, 256},
        {3000, 10, 256, 32}, {40, 200, 32, 256},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        glide_texture_size(c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.tw) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.th) << c.w << " x " << c.h;
        // Every result has codes.
        EXPECT_GE(glide_aspect_code(float(w), float(h)), 0);
        int32_t large, small;
        EXPECT_TRUE(glide_lod_codes(w > h ? w : h, &large, &small));
    }
}

// grTexTextureMemRequired is exactly the texels glide_texture_convert writes,
// for every size the tables have codes for, so textures pack back to back.
TEST_F(Glide, MemoryRequiredIsExactForEverySupportedSize)
{
    // Every power-of-two pair from 1 to 256 is tried; pairs without an aspect or LOD code, such as
    // 1 x 1 or 256 x 16, are skipped.
    for (int w = 1; w <= 256; w *= 2) {
        for (int h = 1; h <= 256; h *= 2) {
            int aspect = glide_aspect_code(float(w), float(h));
            GrTexInfo info{};
            if (aspect < 0 || !glide_lod_codes(w > h ? w : h, &info.largeLod, &info.smallLod))
                continue;
            info.aspectRatio = aspect;
            info.format = GR_TEXFMT_ARGB_1555;
            int dw = 0, dh = 0;
            ASSERT_TRUE(glide_texture_dimensions(&info, &dw, &dh));
            EXPECT_EQ(dw, w);
            EXPECT_EQ(dh, h);
            // Twice the texel count, since a 1555 texel takes two bytes.
            EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info), glide_texel_count(w, h) * 2u)
                << w << " x " << h;
        }
    }
    // A 64 x 64 texture with four levels has 4096 + 1024 + 256 + 64 = 5440 texels, 10880 bytes.
    // The even mask keeps the 64 and 16 levels, the odd mask the 32 and 8 levels, and an aspect
    // code outside the table needs nothing.
    GrTexInfo info{GR_LOD_8, GR_LOD_64, GR_ASPECT_1x1, GR_TEXFMT_ARGB_1555, nullptr};
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info), 10880u);
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_EVEN, &info), (64u * 64 + 16 * 16) * 2);
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_ODD, &info), (32u * 32 + 8 * 8) * 2);
    info.aspectRatio = 9;
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info), 0u);
}

// The small level's 64 x 64 and 32 x 16 textures, plus a 40 x 20 one that is
// resampled: converted through palette_1555 level by level, packed back to
// back from address 0 and downloaded.
TEST_F(Glide, LevelTexturesConvertPackAndDownload)
{
    BspBuilder b = bsp_small_level();
    b.textures.push_back(bsp_pattern_texture("odd", 40, 20));
    // glide_stats outlives each test, so only the difference across the load is checked.
    uint64_t downloads = glide_stats.downloads;
    ASSERT_EQ(load_driver_1(b), 0);
    EXPECT_EQ(texture_count, 0);
    ASSERT_EQ(texture_infos.size(), 3u);
    EXPECT_EQ(glide_stats.downloads - downloads, 3u);

    const GrTexInfo &t0 = texture_infos[0];
    EXPECT_EQ(t0.aspectRatio, 3);
    EXPECT_EQ(t0.largeLod, 2);
    EXPECT_EQ(t0.smallLod, 5);
    // 11 is the ARGB 1555 format code.
    EXPECT_EQ(t0.format, 11);
    EXPECT_EQ(texture_infos[1].aspectRatio, 4); // 32 x 16
    EXPECT_EQ(texture_infos[1].largeLod, 3);
    EXPECT_EQ(texture_infos[2].aspectRatio, 4); // 40 x 20 -> 32 x 16
    EXPECT_EQ(texture_addresses[0], 0u);
    // The second texture starts where the first one's 10880 bytes end. The third starts after the
    // second's 32 x 16, 16 x 8, 8 x 4 and 4 x 2 levels.
    EXPECT_EQ(texture_addresses[1], 10880u);
    EXPECT_EQ(texture_addresses[2], 10880u + (512u + 128 + 32 + 8) * 2);

    // Texel (x, y) of level k of the first texture, in texture memory.
    const uint16_t *mem = reinterpret_cast<const uint16_t *>(glide_texture_memory());
    // Levels lie one after another, each side x side texels, so the offset advances by 4096, 1024,
    // 256 and then 64.
    size_t offset = 0;
    for (int k = 0; k < 4; k++) {
        int side = 64 >> k;
        // Strides of 7 and 5 sample a grid of each level without checking every texel.
        for (int y = 0; y < side; y += 7)
            for (int x = 0; x < side; x += 5)
                ASSERT_EQ(mem[offset + size_t(y) * size_t(side) + size_t(x)],
                          palette_1555[bsp_pattern_texel(uint32_t(x), uint32_t(y), k)])
                    << "level " << k << " (" << x << ", " << y << ")";
        offset += size_t(side) * size_t(side);
    }
    // The resampled texture's level 0 samples the original at texel centres.
    const uint16_t *odd = mem + texture_addresses[2] / 2;
    EXPECT_EQ(odd[0], palette_1555[bsp_pattern_texel(0, 0, 0)]);
    // Centre sampling: texel (31, 15) of the 32 x 16 copy has centre (31.5, 15.5). Scaled by 40/32
    // and 20/16, that is (39.375, 19.375), which lands in original texel (39, 19).
    EXPECT_EQ(odd[32 * 15 + 31], palette_1555[bsp_pattern_texel(39, 19, 0)]);
}

// 24 textures of 256 x 256 and eight small ones fill the 4 MB exactly: the
// end must lie strictly below the maximum, so that fails, and one texture
// fewer fits.
TEST_F(Glide, PackingStopsAtTheEndOfTextureMemory)
{
    // The 24 large textures take 24 x (65536 + 16384 + 4096 + 1024) x 2 = 4177920 bytes. The eight
    // small ones are sized to use up the rest of the 4 MB exactly.
    auto make = [](bool exact) {
        BspBuilder b = bsp_small_level();
        b.textures.clear();
        for (int i = 0; i < 24; i++)
            b.textures.push_back(bsp_pattern_texture("big" + std::to_string(i), 256, 256));
        const uint32_t small[][2] = {{16, 64}, {8, 16}, {4, 32}, {8, 32}, {8, 64}, {32, 128}, {1, 8}, {1, 8}};
        for (const auto &s : small)
            b.textures.push_back(bsp_pattern_texture("small", s[0], s[1]));
        // Dropping the last 1 x 8 texture leaves a gap of exactly its four levels, 8 + 4 + 2 + 1
        // texels of two bytes, as checked below.
        if (!exact)
            b.textures.pop_back();
        return b;
    };
    ASSERT_EQ(load_driver_1(make(false)), 0);
    size_t last = texture_infos.size() - 1;
    // 3 is the mask for both the even and odd levels. The packed end must stay strictly below
    // grTexMaxAddress.
    EXPECT_LT(texture_addresses[last] + grTexTextureMemRequired(3, &texture_infos[last]),
              grTexMaxAddress(GR_TMU0));
    EXPECT_EQ(texture_addresses[last] + grTexTextureMemRequired(3, &texture_infos[last]),
              GLIDE_TEXTURE_MEMORY - 8 * 2 - 4 * 2 - 2 * 2 - 1 * 2);

    BspBuilder exact = make(true);
    // With every texture present, the end reaches the maximum exactly, and the load ends the
    // process with the memory message.
    EXPECT_EXIT(
        {
            load_driver_1(exact);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Unable to download textures! \\(NOT ENOUGHT MEMORY\\)");
}

// Each project level packs back to back: every address is the previous one plus the previous
// texture's size.
TEST_F(Glide, ProjectLevelsFitTextureMemory)
{
    for (const LevelSource &source : project_levels()) {
        SCOPED_TRACE(source.name);
        Settings.driver = DRIVER_GLIDE;
        ASSERT_EQ(bsp_load(level_source_bytes(source)), 0);
        ASSERT_FALSE(texture_infos.empty());
        EXPECT_EQ(texture_infos.size(), level.textures.size());
        for (size_t i = 1; i < texture_infos.size(); i++)
            EXPECT_EQ(texture_addresses[i],
                      texture_addresses[i - 1] + grTexTextureMemRequired(3, &texture_infos[i - 1]));
    }
}

// A polygon of n vertices becomes n - 2 triangles (0, t + 1, t + 2), so 6 vertices give 4 calls
// and fewer than 3 give none.
TEST_F(Glide, FansShareVertexZero)
{
    BspBuilder b = bsp_small_level();
    ASSERT_EQ(load_driver_1(b), 0);
    open();
    PolyVertex poly[6];
    PolyVertex *pointers[6];
    for (int i = 0; i < 6; i++) {
        // poly[3] is {30, 23, 5, 24, 252, 43}, the values used for the single-vertex checks below.
        poly[i] = PolyVertex{float(10 * i), float(20 + i), 2.0f + float(i), 8.0f * float(i), 255.0f - float(i), 40 + i};
        pointers[i] = &poly[i];
    }
    struct Case {
        int vertices, calls;
    } cases[] = {{3, 1}, {4, 2}, {6, 4}, {2, 0}};
    for (const Case &c : cases) {
        rec.triangles.clear();
        rec.textures.clear();
        // Texture index 1 is the 32 x 16 texture, so every triangle's state carries its size and
        // packed address.
        glide_draw_polygon(pointers, c.vertices, 1);
        ASSERT_EQ(rec.triangles.size(), size_t(c.calls) * 3) << c.vertices << " vertices";
        for (int t = 0; t < c.calls; t++) {
            const GrVertex *tri = &rec.triangles[size_t(t) * 3];
            EXPECT_EQ(tri[0].x, poly[0].x);
            EXPECT_EQ(tri[1].x, poly[t + 1].x);
            EXPECT_EQ(tri[2].x, poly[t + 2].x);
            EXPECT_EQ(rec.textures[size_t(t)].width, 32);
            EXPECT_EQ(rec.textures[size_t(t)].height, 16);
            EXPECT_EQ(rec.textures[size_t(t)].address, texture_addresses[1]);
        }
    }
    // The fields of one vertex.
    const GrVertex g = glide_vertex(poly[3]);
    EXPECT_EQ(g.y, 23.0f);
    EXPECT_FLOAT_EQ(g.oow, 1.0f / 5.0f);
    EXPECT_FLOAT_EQ(g.tmuvtx[0].sow, 24.0f / 5.0f);
    EXPECT_FLOAT_EQ(g.tmuvtx[0].tow, 252.0f / 5.0f);
    // Light 43 of the 128 that show the texel as it is.
    EXPECT_FLOAT_EQ(g.r, 43.0f * 255.0f / 128.0f);
    EXPECT_EQ(g.g, g.r);
    EXPECT_EQ(g.b, g.r);
    EXPECT_EQ(g.z, 0.0f);
    EXPECT_EQ(g.a, 0.0f);
    EXPECT_EQ(g.tmuvtx[1].sow, 0.0f);
    // A texture index outside the level draws nothing.
    rec.triangles.clear();
    // Indices past the end or negative are both rejected.
    glide_draw_polygon(pointers, 3, 99);
    glide_draw_polygon(pointers, 3, -1);
    EXPECT_TRUE(rec.triangles.empty());
}

TEST_F(Glide, WithoutADeviceNothingOpensAndShutdownIsHarmless)
{
    // Without a device, every call fails or does nothing, and shutting down twice in a row is
    // harmless.
    grGlideShutdown();
    grGlideInit();
    GrHwConfiguration hw{};
    EXPECT_EQ(grSstQueryHardware(&hw), FXFALSE);
    EXPECT_EQ(grSstWinOpen(0, GR_RESOLUTION_640x480, 0, 1, 0, 2, 0), FXFALSE);
    GrVertex v{};
    uint64_t before = glide_stats.triangles;
    guDrawTriangleWithClip(&v, &v, &v);
    EXPECT_EQ(glide_stats.triangles, before);
    GrLfbInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_1555, 0, FXFALSE, &info), FXFALSE);
    grBufferSwap(1);
    grGlideShutdown();
    grGlideShutdown();

    // A device that reports no drawing is as good as none.
    rec.available = false;
    glide_use_device(&recording_device);
    grGlideInit();
    EXPECT_EQ(grSstQueryHardware(&hw), FXFALSE);
}

TEST_F(Glide, OpensAtTheResolutionOfItsCode)
{
    struct Case {
        int code, w, h;
    } cases[] = {{GR_RESOLUTION_640x480, 640, 480}, {GR_RESOLUTION_800x600, 800, 600}};
    // Each iteration opens and shuts down once, so the device sees one close per case. An unknown
    // resolution code fails to open.
    for (const Case &c : cases) {
        glide_use_device(&recording_device);
        grGlideInit();
        ASSERT_EQ(grSstWinOpen(0, c.code, 0, 1, 0, 2, 0), FXTRUE);
        EXPECT_EQ(rec.opened_width, c.w);
        EXPECT_EQ(rec.opened_height, c.h);
        grGlideShutdown();
    }
    EXPECT_EQ(rec.closes, 2);
    glide_use_device(&recording_device);
    grGlideInit();
    EXPECT_EQ(grSstWinOpen(0, 99, 0, 1, 0, 2, 0), FXFALSE);
}

// The frame buffer: rows 1024 pixels apart, marked unwritten at each lock,
// handed to the device whole at unlock so that only written pixels, black
// ones too, cover the picture.
TEST_F(Glide, FrameBufferLockHandsRowsOf1024AndStartsTransparent)
{
    open();
    GrLfbInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_1555, GR_ORIGIN_UPPER_LEFT,
                        FXFALSE, &info),
              FXTRUE);
    // 2048 bytes is 1024 two-byte pixels per row, wider than the 640-pixel screen.
    EXPECT_EQ(info.strideInBytes, 2048u);
    uint16_t *lfb = static_cast<uint16_t *>(info.lfbPtr);
    lfb[5 * 1024 + 7] = 0x801F;
    lfb[479 * 1024 + 639] = 0xFFFF;
    lfb[6 * 1024 + 8] = 0; // black
    ASSERT_EQ(grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER), FXTRUE);
    ASSERT_EQ(rec.overlay_pitch, 1024);
    ASSERT_EQ(rec.overlay.size(), size_t(1024) * 480);
    EXPECT_EQ(rec.overlay[5 * 1024 + 7], 0x801F);
    EXPECT_EQ(rec.overlay[479 * 1024 + 639], 0xFFFF);
    EXPECT_EQ(rec.overlay[6 * 1024 + 8], 0);
    // Every pixel not written keeps the GLIDE_LFB_UNWRITTEN marker, so only the three written
    // pixels count, the black one included.
    size_t written = 0;
    for (uint16_t p : rec.overlay)
        written += p != GLIDE_LFB_UNWRITTEN;
    EXPECT_EQ(written, 3u);

    // The next frame's buffer starts empty again.
    ASSERT_EQ(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_1555, 0, FXFALSE, &info), FXTRUE);
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    EXPECT_EQ(rec.overlay[5 * 1024 + 7], GLIDE_LFB_UNWRITTEN);
    EXPECT_EQ(rec.overlay[6 * 1024 + 8], GLIDE_LFB_UNWRITTEN);
    // A lock without the record's size set is refused.
    GrLfbInfo bad{};
    EXPECT_EQ(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_1555, 0, FXFALSE, &bad), FXFALSE);
    grBufferClear(0, 0, 0);
    ASSERT_EQ(rec.clears.size(), 1u);
}

// The driver's start-up: the resolution table, its failures, and the 2D
// drawing of a frame into the locked frame buffer.
TEST_F(Glide, DisplayStartUpResolutionsAndFailures)
{
    // Sizes without a code, from 1024 x 768 to an empty screen, give -1.
    struct Case {
        int w, h, code;
    } cases[] = {{640, 480, 7}, {800, 600, 8}, {320, 200, 0}, {512, 256, 11}, {960, 720, 9},
                 {1024, 768, -1}, {0, 0, -1}, {640, 350, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(glide_resolution_for(c.w, c.h), c.code) << c.w << " x " << c.h;

    Settings.driver = DRIVER_GLIDE;
    Settings.screen_width = 1024;
    Settings.screen_height = 768;
    // Without a code for the screen size, start-up ends the process; at 640 x 480 with no device,
    // it ends for lack of hardware.
    EXPECT_EXIT(glide_display_init(), ::testing::ExitedWithCode(1), "Invalid GLIDE screen resolution!");
    Settings.screen_width = 640;
    Settings.screen_height = 480;
    EXPECT_EXIT(glide_display_init(), ::testing::ExitedWithCode(1), "No Voodoo Graphics hardware can be found!");
}

TEST_F(Glide, FrameImagesGoIntoTheLockedFrameBuffer)
{
    Settings.driver = DRIVER_GLIDE;
    Settings.screen_width = 640;
    Settings.screen_height = 480;
    glide_use_device(&recording_device);
    // Start-up with a device opens the layer, installs glide_draw_polygon, and spans exactly the
    // texture memory. Nothing is drawable until lfb_lock.
    glide_display_init();
    ASSERT_TRUE(glide_is_open());
    EXPECT_EQ(accel_polygon_drawer, &glide_draw_polygon);
    EXPECT_EQ(tex_max_address - tex_min_address, GLIDE_TEXTURE_MEMORY);
    EXPECT_FALSE(frame_drawable());

    // A 2 x 1 image of indices 0 (black) and 9, converted for the driver,
    // drawn with transparency and opaque.
    uint8_t *image = static_cast<uint8_t *>(std::malloc(6));
    const uint8_t bytes[6] = {2, 0, 1, 0, 0, 9};
    std::memcpy(image, bytes, 6);
    image = frame_image(image);
    lfb_lock();
    ASSERT_TRUE(frame_drawable());
    ASSERT_NE(lfb_pointer, nullptr);
    // The transparent draw skips index 0, leaving pixel 100 unwritten; the opaque draw writes
    // black at pixel 200.
    draw_frame_image(100, 3, image, 1);
    draw_frame_image(200, 3, image, 0);
    glide_frame_present();
    EXPECT_EQ(lfb_pointer, nullptr);
    EXPECT_EQ(rec.overlay[3 * 1024 + 100], GLIDE_LFB_UNWRITTEN);
    EXPECT_EQ(rec.overlay[3 * 1024 + 101], palette_1555[9]);
    EXPECT_EQ(rec.overlay[3 * 1024 + 200], 0);
    EXPECT_EQ(rec.overlay[3 * 1024 + 201], palette_1555[9]);
    std::free(image);
    glide_display_shutdown();
    EXPECT_FALSE(glide_is_open());
    lfb_lock(); // closed: returns instead of retrying for ever
    EXPECT_EQ(lfb_pointer, nullptr);
}

} // namespace
