// The default palette and the procedural textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "content/default_palette.h"
#include "content/texture_gen.h"

namespace {

int brightness(int i)
{
    return default_palette[size_t(i) * 3] * 3 + default_palette[size_t(i) * 3 + 1] * 4 +
           default_palette[size_t(i) * 3 + 2] * 2;
}

TEST(DefaultPalette, SixBitRampsFromBlackUp)
{
    EXPECT_EQ(default_palette[0], 0);
    EXPECT_EQ(default_palette[1], 0);
    EXPECT_EQ(default_palette[2], 0);
    for (uint8_t level : default_palette)
        EXPECT_LE(level, 63);
    // Each shade ramp brightens step by step, so a light table can darken a
    // colour within its own hue.
    for (int ramp = 0; ramp < PALETTE_RAMP_COUNT - 1; ++ramp) {
        int first = ramp * PALETTE_RAMP_SIZE;
        for (int s = 1; s < PALETTE_RAMP_SIZE; ++s)
            EXPECT_GT(brightness(first + s), brightness(first + s - 1)) << "ramp " << ramp << " shade " << s;
        EXPECT_LT(brightness(first), 60) << "ramp " << ramp << " does not start near black";
    }
    // The glow colours are all different and bright.
    std::set<int> glow;
    for (int i = PALETTE_FULLBRIGHT_FIRST; i < 256; ++i) {
        glow.insert(default_palette[size_t(i) * 3] << 12 | default_palette[size_t(i) * 3 + 1] << 6 |
                    default_palette[size_t(i) * 3 + 2]);
        EXPECT_GE(*std::max_element(&default_palette[size_t(i) * 3], &default_palette[size_t(i) * 3] + 3), 60);
    }
    EXPECT_EQ(glow.size(), 16u);
}

TEST(DefaultPalette, NearestColour)
{
    EXPECT_EQ(palette_nearest(0, 0, 0, 0, 255), 0);
    EXPECT_EQ(palette_nearest(63, 63, 63, 0, 239), 15);
    // Restricted to a range, the search stays inside it.
    int i = palette_nearest(0, 0, 0, 1, 239);
    EXPECT_GE(i, 1);
    EXPECT_EQ(palette_nearest(63, 10, 10, PALETTE_FULLBRIGHT_FIRST, 255), PALETTE_FULLBRIGHT_FIRST + 6);
}

TEST(TextureGen, EveryCatalogueTextureIsWellFormed)
{
    ASSERT_GE(texture_catalogue_count(), 10);
    std::set<std::string> names;
    for (int t = 0; t < texture_catalogue_count(); ++t) {
        std::string name = texture_catalogue_name(t);
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_LT(name.size(), 16u);
        EXPECT_EQ(texture_catalogue_find(name), t);
        GeneratedTexture g = texture_generate(t);
        EXPECT_EQ(std::string(g.name), name);
        ASSERT_TRUE(g.width >= 8 && (g.width & (g.width - 1)) == 0) << name;
        ASSERT_TRUE(g.height >= 8 && (g.height & (g.height - 1)) == 0) << name;
        bool glowing = name == "lamp" || name == "redlamp";
        int glow_texels = 0;
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(g.mips[k].size(), size_t(g.width >> k) * size_t(g.height >> k)) << name << " mip " << k;
            for (uint8_t c : g.mips[k]) {
                EXPECT_NE(c, 0) << name << ": index 0 is the transparent key of images";
                glow_texels += c >= PALETTE_FULLBRIGHT_FIRST;
            }
        }
        EXPECT_EQ(glow_texels > 0, glowing) << name;
        // Deterministic: generating again gives the same texels.
        GeneratedTexture again = texture_generate(t);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(again.mips[k], g.mips[k]) << name;
    }
    EXPECT_EQ(texture_catalogue_find("no such texture"), -1);
    EXPECT_EQ(texture_catalogue_name(-1), nullptr);
    EXPECT_EQ(texture_catalogue_name(texture_catalogue_count()), nullptr);
}

TEST(TextureGen, MipLevelsAverageInsteadOfDropping)
{
    // One-texel stripes of black and white: dropping every other texel would
    // give a black or a white level 1; averaging gives mid grey.
    ColourImage image;
    image.width = 16;
    image.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                image.rgb.push_back(x % 2 ? 62.0f : 2.0f);
    image.fullbright.assign(256, 0);
    GeneratedTexture g{};
    texture_from_colour(image, g);
    ASSERT_EQ(g.mips[1].size(), 64u);
    int grey = palette_nearest(32, 32, 32, 1, PALETTE_FULLBRIGHT_FIRST - 1);
    for (int k = 1; k < 4; ++k)
        for (uint8_t c : g.mips[k])
            EXPECT_EQ(c, grey) << "mip " << k;
    // Level 0 keeps the stripes.
    EXPECT_NE(g.mips[0][0], g.mips[0][1]);
}

} // namespace
