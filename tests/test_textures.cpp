// Surface textures in software: Bitmaps over the level's texels, padded
// copies where a side is not a power of two, the placeholder for a missing
// texture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "level/level.h"
#include "level/textures.h"
#include "raster/bitmap.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/level_checks.h"

namespace {

class Textures : public ::testing::Test {
protected:
    void SetUp() override { settings_reset(); }
    void TearDown() override
    {
        level_unload();
        settings_reset();
    }
};

bool inside_file(const uint8_t *p, size_t bytes)
{
    return p >= level.file && p + bytes <= level.file + level.file_size;
}

// A level of the small fixture with `extra` textures added (texinfo for each).
BspBuilder level_with(const std::vector<BspBuilderTexture> &extra)
{
    BspBuilder b = bsp_small_level();
    for (const BspBuilderTexture &t : extra) {
        b.textures.push_back(t);
        b.add_texinfo({1, 0, 0, 0}, {0, 1, 0, 0}, int32_t(b.textures.size()) - 1);
    }
    return b;
}

TEST_F(Textures, PowerOfTwoTexturesUseTheFilesTexels)
{
    ASSERT_EQ(bsp_load(bsp_small_level().build()), 0);
    ASSERT_EQ(texture_count, 2);
    const int sizes[2][2] = {{64, 64}, {32, 16}};
    for (int t = 0; t < 2; t++) {
        for (int k = 0; k < 4; k++) {
            const Bitmap *b = texture_bitmap(t, k);
            EXPECT_EQ(b->width, sizes[t][0] >> k);
            EXPECT_EQ(b->height, sizes[t][1] >> k);
            EXPECT_TRUE(inside_file(b->pixels, size_t(b->width) * size_t(b->height)));
            EXPECT_EQ(bitmap_row(b, b->height - 1)[b->width - 1],
                      bsp_pattern_texel(uint32_t(b->width - 1), uint32_t(b->height - 1), k));
        }
        expect_drawable(t);
    }
    EXPECT_TRUE(level.texture_store.empty());
}

// A side that is not a power of two is stretched to the next one, each level
// resampled at texel centres from the file's own level: the picture is whole,
// once per store, never wrapped.
TEST_F(Textures, OddSidesAreResampledToTheNextPowerOfTwo)
{
    struct Case {
        uint32_t width, height, store_width, store_height;
    };
    for (Case c : {Case{48, 24, 64, 32}, Case{96, 224, 128, 256}, Case{48, 48, 64, 64}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ASSERT_EQ(bsp_load(level_with({bsp_pattern_texture("odd", c.width, c.height)}).build()), 0);
        ASSERT_EQ(texture_count, 3);
        EXPECT_EQ(level.textures[2].width, c.width); // the real size stays
        for (int k = 0; k < 4; k++) {
            const Bitmap *b = texture_bitmap(2, k);
            const uint32_t w = c.width >> k, h = c.height >> k;
            ASSERT_EQ(b->width, int(c.store_width >> k));
            ASSERT_EQ(b->height, int(c.store_height >> k));
            EXPECT_FALSE(inside_file(b->pixels, 1));
            int wrong = 0;
            for (uint32_t y = 0; y < uint32_t(b->height); y++)
                for (uint32_t x = 0; x < uint32_t(b->width); x++)
                    wrong += bitmap_row(b, int(y))[x] !=
                             bsp_pattern_texel(texture_sample_index(x, w, uint32_t(b->width)),
                                               texture_sample_index(y, h, uint32_t(b->height)), k);
            EXPECT_EQ(wrong, 0) << "mip " << k;
            // The first and last texels of the store are the texture's own.
            EXPECT_EQ(bitmap_row(b, 0)[0], bsp_pattern_texel(0, 0, k));
            EXPECT_EQ(bitmap_row(b, b->height - 1)[b->width - 1], bsp_pattern_texel(w - 1, h - 1, k));
        }
        expect_drawable(2);
    }
}

// The texture coordinates of a face stretch with its texture: by store /
// real size on each axis, exactly 1 for sides that are powers of two.
TEST_F(Textures, CoordinatesStretchWithTheirTexture)
{
    BspBuilder pot = bsp_small_level(); // faces 1 and 2 wear texture 1, 32 x 16
    BspBuilder odd = pot;
    odd.textures[1] = bsp_pattern_texture("odd", 48, 12);
    ASSERT_EQ(bsp_load(pot.build()), 0);
    const std::vector<PolyVertex> plain(level.face_vertices);
    ASSERT_EQ(bsp_load(odd.build()), 0);
    ASSERT_EQ(level.face_vertices.size(), plain.size());
    const float su = 64.0f / 48.0f, sv = 16.0f / 12.0f;
    for (size_t i = 0; i < plain.size(); i++) {
        const bool stretched = level.face_records[0].vertex_count <= int(i); // face 0 wears texture 0
        EXPECT_EQ(level.face_vertices[i].u, stretched ? plain[i].u * su : plain[i].u) << i;
        EXPECT_EQ(level.face_vertices[i].v, stretched ? plain[i].v * sv : plain[i].v) << i;
        EXPECT_EQ(level.face_vertices[i].x, plain[i].x);
    }
}

TEST_F(Textures, MipLevelsThatVanishGetOneTexel)
{
    // 8 x 4: level 3 is 1 x 0. 4 x 4: level 3 is 0 x 0, level 2 is 1 x 1.
    ASSERT_EQ(bsp_load(level_with({bsp_pattern_texture("thin", 8, 4), bsp_pattern_texture("tiny", 4, 4)}).build()),
              0);
    struct Case {
        int texture, mip, width, height;
        uint8_t texel; // texel (0, 0)
    };
    const Case cases[] = {
        {2, 2, 2, 1, bsp_pattern_texel(0, 0, 2)},
        {2, 3, 1, 1, bsp_pattern_texel(4, 2, 0)}, // level 0's middle texel
        {3, 2, 1, 1, bsp_pattern_texel(0, 0, 2)},
        {3, 3, 1, 1, bsp_pattern_texel(2, 2, 0)},
    };
    for (Case c : cases) {
        const Bitmap *b = texture_bitmap(c.texture, c.mip);
        EXPECT_EQ(b->width, c.width) << c.texture << "/" << c.mip;
        EXPECT_EQ(b->height, c.height) << c.texture << "/" << c.mip;
        EXPECT_EQ(bitmap_row(b, 0)[0], c.texel) << c.texture << "/" << c.mip;
    }
    expect_drawable(2);
    expect_drawable(3);
}

TEST_F(Textures, MissingTextureGetsTheSharedPlaceholder)
{
    BspBuilderTexture missing;
    missing.missing = true;
    ASSERT_EQ(bsp_load(level_with({missing, missing}).build()), 0);
    ASSERT_EQ(texture_count, 4);
    for (int t : {2, 3}) {
        EXPECT_TRUE(level.textures[size_t(t)].missing);
        EXPECT_EQ(level.textures[size_t(t)].width, PLACEHOLDER_TEXTURE_SIZE);
        expect_drawable(t);
    }
    EXPECT_EQ(texture_bitmap(2, 0)->pixels, texture_bitmap(3, 0)->pixels);
    EXPECT_EQ(level.texture_store.size(), 1u);
    for (int k = 0; k < 4; k++) {
        const Bitmap *b = texture_bitmap(2, k);
        EXPECT_EQ(b->width, int(PLACEHOLDER_TEXTURE_SIZE >> k));
        int light = 0, dark = 0;
        for (int y = 0; y < b->height; y++)
            for (int x = 0; x < b->width; x++) {
                light += bitmap_row(b, y)[x] == PLACEHOLDER_TEXTURE_LIGHT;
                dark += bitmap_row(b, y)[x] == PLACEHOLDER_TEXTURE_DARK;
            }
        EXPECT_EQ(light, dark) << k; // a checkerboard: half and half
        EXPECT_EQ(light + dark, b->width * b->height) << k;
    }
}

TEST_F(Textures, MoreThan256Textures)
{
    std::vector<BspBuilderTexture> many(300, bsp_pattern_texture("small", 8, 8));
    BspBuilder b = level_with(many);
    b.texinfo[1].texture = 301; // the wall and the triangle use the last one
    ASSERT_EQ(bsp_load(b.build()), 0);
    EXPECT_EQ(texture_count, 302);
    EXPECT_EQ(texture_bitmaps.size(), 302u * 4);
    EXPECT_EQ(level.face_records[1].texture, 301);
    expect_drawable(301);
}

TEST_F(Textures, NoTexturesBuildsNothing)
{
    BspBuilder b;
    b.add_plane(0, 0, 1, 0, 2);
    b.add_node(0, -2, -1);
    b.add_leaf(-1, 0, 0, -2);
    b.add_leaf(-1, 0, 0);
    b.model_headnodes = {0};
    ASSERT_EQ(bsp_load(b.build()), 0);
    EXPECT_EQ(texture_count, 0);
    EXPECT_TRUE(texture_bitmaps.empty());
    EXPECT_EQ(Settings.nolight, 1);
}

TEST_F(Textures, AcceleratedDriverMakesNoBitmaps)
{
    Settings.driver = DRIVER_GLIDE;
    ASSERT_EQ(bsp_load(bsp_small_level().build()), 0);
    EXPECT_EQ(texture_count, 0);
    EXPECT_TRUE(texture_bitmaps.empty());
}

TEST_F(Textures, SecondLevelReplacesTheFirstsBitmaps)
{
    ASSERT_EQ(bsp_load(level_with({bsp_pattern_texture("odd", 48, 24)}).build()), 0);
    ASSERT_EQ(texture_count, 3);
    ASSERT_EQ(bsp_load(bsp_small_level().build()), 0);
    EXPECT_EQ(texture_count, 2);
    EXPECT_EQ(texture_bitmaps.size(), 8u);
    EXPECT_TRUE(level.texture_store.empty());
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(inside_file(texture_bitmap(t, k)->pixels, 1));
}

TEST_F(Textures, FixtureLevelGivesDrawableBitmaps)
{
    ASSERT_EQ(bsp_load(fixture_features_level().build()), 0);
    ASSERT_EQ(texture_count, int(level.textures.size()));
    for (int t = 0; t < texture_count; t++)
        expect_drawable(t);
}

} // namespace
