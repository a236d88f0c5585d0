// The palette tables, the light table and the random table.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "assets/palette.h"
#include "shell/settings.h"
#include "tests/support/temp_pak.h"

namespace {

// 6-bit levels of a palette that reaches every level in each channel, with
// four black entries (0, 64, 128, 192) and many with one or two channels at 0.
std::vector<uint8_t> sample_levels()
{
    // 768 bytes are three channel levels for each of 256 entries; 7 and 13 are odd, so green and
    // blue also pass through all 64 levels, and all three are 0 only at multiples of 64.
    std::vector<uint8_t> levels(768);
    for (int i = 0; i < 256; i++) {
        levels[size_t(i) * 3] = uint8_t(i % 64);
        levels[size_t(i) * 3 + 1] = uint8_t(i * 7 % 64);
        levels[size_t(i) * 3 + 2] = uint8_t(i * 13 % 64);
    }
    return levels;
}

TEST(Palette, EntriesFromLevelsAndGamma)
{
    struct Case {
        float gamma;
        uint8_t level[3];
        uint8_t expect_8bit[3];
        // An entry whose levels are not all zero but whose word would pack to 0 gets 0x0421, one
        // in each channel, as in the level-1 and gamma-2 cases.
        uint16_t expect_1555;
    };
    // At gamma g each level becomes min(truncated level / g, 63) * 4, so 62 at gamma 3 gives 20 *
    // 4 = 80; the word keeps each 8-bit value shifted right by 3 in bits 10-14, 5-9 and 0-4, so
    // 128, 64, 32 give 16 << 10 | 8 << 5 | 4 = 0x4104.
    const Case cases[] = {
        {1.0f, {63, 63, 63}, {252, 252, 252}, 0x7FFF},
        {1.0f, {1, 1, 1}, {4, 4, 4}, 0x0421},      // packs to 0 but is not black
        {1.0f, {0, 0, 0}, {0, 0, 0}, 0x0000},
        {1.0f, {32, 16, 8}, {128, 64, 32}, 0x4104}, // each channel in its own bits
        {1.0f, {2, 0, 0}, {8, 0, 0}, 0x0400},
        {1.0f, {255, 0, 0}, {252, 0, 0}, 0x7C00},   // out-of-range level saturates
        {2.0f, {1, 0, 0}, {0, 0, 0}, 0x0421},       // 0.5 truncates to 0, still not black
        {0.5f, {40, 10, 0}, {252, 80, 0}, 0x7D40},  // 80 clamps to 63
        {3.0f, {62, 0, 0}, {80, 0, 0}, 0x2800},     // 20.67 truncates to 20
        {std::numeric_limits<float>::denorm_min(), {1, 0, 2}, {252, 0, 252}, 0x7C1F}, // quotient is infinite
    };
    for (const Case &c : cases) {
        // Only entry 7 is set; every other entry stays black.
        uint8_t levels[768] = {};
        std::memcpy(levels + 7 * 3, c.level, 3);
        palette_build_from(levels, c.gamma);
        EXPECT_EQ(palette_8bit[7][0], c.expect_8bit[0]) << c.gamma << " level " << int(c.level[0]);
        EXPECT_EQ(palette_8bit[7][1], c.expect_8bit[1]) << c.gamma << " level " << int(c.level[1]);
        EXPECT_EQ(palette_8bit[7][2], c.expect_8bit[2]) << c.gamma << " level " << int(c.level[2]);
        EXPECT_EQ(palette_8bit[7][3], 0);
        EXPECT_EQ(palette_1555[7], c.expect_1555) << c.gamma << " level " << int(c.level[0]);
    }
}

TEST(Palette, OnlyBlackIsTransparentAtAnyGamma)
{
    const std::vector<uint8_t> levels = sample_levels();
    // At FLT_MAX each nonzero level truncates to 0 in 8-bit form, yet the word must stay 0 exactly
    // for all-black entries, and bit 15 must stay clear.
    for (float gamma : {1.0f, 0.25f, 2.0f, 7.5f, FLT_MAX}) {
        palette_build_from(levels.data(), gamma);
        for (int i = 0; i < 256; i++) {
            bool black = levels[i * 3] == 0 && levels[i * 3 + 1] == 0 && levels[i * 3 + 2] == 0;
            EXPECT_EQ(palette_1555[i] == 0, black) << "gamma " << gamma << " index " << i;
            EXPECT_EQ(palette_1555[i] & 0x8000, 0) << "gamma " << gamma << " index " << i;
        }
    }
}

TEST(Palette, GammaThatIsNotAFinitePositiveNumberReadsAsOne)
{
    const std::vector<uint8_t> levels = sample_levels();
    palette_build_from(levels.data(), 1.0f);
    uint8_t expect_8bit[256][4];
    uint16_t expect_1555[256];
    std::memcpy(expect_8bit, palette_8bit, sizeof expect_8bit);
    std::memcpy(expect_1555, palette_1555, sizeof expect_1555);

    const float inf = std::numeric_limits<float>::infinity();
    // Zero, negatives, infinities and NaN must all give the gamma-1 tables.
    for (float gamma : {0.0f, -0.0f, -1.0f, -1e-30f, inf, -inf, std::nanf("")}) {
        // Building with 0.5 first keeps a table left from the gamma-1 build from passing by
        // accident.
        palette_build_from(levels.data(), 0.5f); // something else in the tables first
        palette_build_from(levels.data(), gamma);
        EXPECT_EQ(std::memcmp(palette_8bit, expect_8bit, sizeof expect_8bit), 0) << gamma;
        EXPECT_EQ(std::memcmp(palette_1555, expect_1555, sizeof expect_1555), 0) << gamma;
    }
}

TEST(Palette, BuildReadsTheArchiveMemberWithTheSettingsGamma)
{
    std::vector<uint8_t> levels = sample_levels();
    ASSERT_EQ(install_pak({{"game palette.pal", levels}}), 0);
    settings_reset();
    Settings.gamma = 2.0f;
    // The result must match palette_build_from given the member's levels and Settings.gamma.
    palette_build();
    uint16_t built[256];
    std::memcpy(built, palette_1555, sizeof built);
    palette_build_from(levels.data(), 2.0f);
    EXPECT_EQ(std::memcmp(built, palette_1555, sizeof built), 0);
    // Restores defaults so gamma 2 does not leak into later tests.
    settings_reset();
}

TEST(PaletteDeathTest, MissingOrShortPaletteIsFatal)
{
    // EXPECT_EXIT matches a regular expression, hence the escaped dot.
    const char *message = "8-bit palette not found in RESOURCE\\.PAK!";
    ASSERT_EQ(install_pak({{"other", bytes_of("x")}}), 0);
    EXPECT_EXIT(palette_build(), ::testing::ExitedWithCode(1), message);
    // 767 bytes is one short of a full palette and fails like a missing member.
    ASSERT_EQ(install_pak({{"game palette.pal", std::vector<uint8_t>(767, 1)}}), 0);
    EXPECT_EXIT(palette_build(), ::testing::ExitedWithCode(1), message);
}

TEST(Palette, TexelsReadSourceBytesUnsigned)
{
    std::vector<uint8_t> levels = sample_levels();
    palette_build_from(levels.data(), 1.0f);
    // 128 and 255 are negative as signed char; the expected values index palette_1555 with the
    // unsigned byte.
    const uint8_t src[] = {0, 127, 128, 255};
    // The 0xBEEF after the four outputs must survive, so exactly the given count is written and
    // returned.
    uint16_t dst[5] = {1, 1, 1, 1, 0xBEEF};
    EXPECT_EQ(texels_to_1555(src, dst, 4), 4);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(dst[k], palette_1555[src[k]]) << k;
    EXPECT_EQ(dst[4], 0xBEEF);
}

TEST(LightTable, LoadsOrFallsBackToUnlit)
{
    struct Case {
        const char *what;
        int driver;
        int size; // -1: no member
        bool loaded;
        int nolight;
    };
    // A member of at least 65536 bytes loads its first 64 KiB; a shorter or missing one leaves
    // light_table null and sets Settings.nolight to 1, while driver 1 loads nothing and leaves
    // nolight at 0.
    const Case cases[] = {
        {"whole table", 0, 65536, true, 0},
        {"longer member, first 64 KiB used", 0, 65537, true, 0},
        {"one byte short", 0, 65535, false, 1},
        {"empty member", 0, 0, false, 1},
        {"missing", 0, -1, false, 1},
        {"accelerated path never loads it", 1, 65536, false, 0},
    };
    for (const Case &c : cases) {
        std::vector<PakMember> members = {{"other", bytes_of("x")}};
        std::vector<uint8_t> table(c.size < 0 ? 0 : size_t(c.size));
        for (size_t i = 0; i < table.size(); i++)
            table[i] = uint8_t(i * 7 + (i >> 8));
        if (c.size >= 0)
            members.push_back({"light table.raw", table});
        ASSERT_EQ(install_pak(members), 0) << c.what;
        settings_reset();
        Settings.driver = c.driver;
        light_table_load();
        EXPECT_EQ(light_table != nullptr, c.loaded) << c.what;
        // The comparison runs only when a table exists, so an unexpected null fails the check
        // above without a crash here.
        if (light_table && c.loaded) {
            EXPECT_EQ(std::memcmp(light_table, table.data(), 65536), 0) << c.what;
        }
        EXPECT_EQ(Settings.nolight, c.nolight) << c.what;
    }
    settings_reset();
}

// The multiply wraps in 32 bits, and the cast to int32_t also yields negative values.
int32_t random_value(int i) { return int32_t(uint32_t(i) * 2654435761u); }

TEST(Random, CyclesThroughTheTable)
{
    // 16384 bytes hold 4096 little-endian 32-bit values.
    std::vector<uint8_t> table(16384);
    for (int i = 0; i < 4096; i++)
        write_u32le(table.data() + i * 4, uint32_t(random_value(i)));
    ASSERT_EQ(install_pak({{"random table.bin", table}}), 0);
    // random_next loads the table on first use, as the death test shows; resetting first makes
    // that load read this archive.
    random_reset();
    const int32_t first = random_next();
    EXPECT_EQ(first, random_value(0));
    for (int i = 1; i < 4096; i++)
        ASSERT_EQ(random_next(), random_value(i)) << i; // includes negative values
    EXPECT_EQ(random_next(), first);                     // the 4097th call
    // After wrapping, the sequence carries on from index 1.
    EXPECT_EQ(random_next(), random_value(1));
    random_reset();
}

TEST(RandomDeathTest, MissingOrShortTableIsFatal)
{
    random_reset();
    ASSERT_EQ(install_pak({{"other", bytes_of("x")}}), 0);
    // A missing member and a member one byte short of 16384 both end the process with code 1.
    EXPECT_EXIT(random_next(), ::testing::ExitedWithCode(1), "Unable to load random table!");
    ASSERT_EQ(install_pak({{"random table.bin", std::vector<uint8_t>(16383, 1)}}), 0);
    EXPECT_EXIT(random_next(), ::testing::ExitedWithCode(1), "Unable to load random table!");
}

} // namespace
