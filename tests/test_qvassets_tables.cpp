// The content generators in process: the generator, the light table, the
// random table and the synthesized clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "assets/bytes.h"
#include "sound/sound.h"
#include "content/common.h"
#include "content/clips.h"
#include "content/tables.h"
#include "content/default_palette.h"
#include "tools/common/pak_writer.h"
#include "tests/support/light_table_checks.h"

namespace {

using Levels = std::array<uint8_t, 768>;

// A palette without ramps: every entry a different colour, entry 0 black.
Levels scattered_palette()
{
    Levels levels{};
    for (size_t i = 1; i < 256; i++) {
        levels[i * 3] = uint8_t(i % 64);
        levels[i * 3 + 1] = uint8_t(i / 4 % 64);
        levels[i * 3 + 2] = uint8_t((i * 37 + 11) % 64);
    }
    return levels;
}

uint8_t entry(const std::vector<uint8_t> &table, int level, int colour)
{
    return table[size_t(level) * 256 + size_t(colour)];
}

TEST(AssetsPcg32, MatchesThePublishedReferenceSequence)
{
    // pcg32-demo with seed 42 on sequence 54.
    Pcg32 rng = pcg32_seeded(42, 54);
    const uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (uint32_t value : expected)
        EXPECT_EQ(pcg32_next(rng), value);
}

TEST(AssetsRandomTable, HoldsTheGeneratorsFirstOutputsAndUsesEveryBit)
{
    std::vector<uint8_t> table = random_table_bytes();
    ASSERT_EQ(table.size(), 4096u * 4);
    Pcg32 rng = pcg32_seeded(PCG32_DEFAULT_STATE, PCG32_DEFAULT_SEQUENCE);
    EXPECT_EQ(read_u32le(table.data()), pcg32_next(rng));

    // The game takes speck colours from the low three bits and offsets from
    // the whole word read as unsigned: both must be spread out.
    int colours[8] = {};
    int negative = 0;
    for (size_t i = 0; i < 4096; i++) {
        int32_t v = read_i32le(&table[i * 4]);
        colours[v & 7]++;
        negative += v < 0;
    }
    for (int c : colours)
        EXPECT_GT(c, 400) << "colour counts should be near 512 each";
    EXPECT_GT(negative, 1800);
    EXPECT_LT(negative, 2300);
}

struct PaletteCase {
    const char *name;
    Levels levels;
    int fullbright_first;
};

std::vector<PaletteCase> palette_cases()
{
    return {{"default", default_palette, PALETTE_FULLBRIGHT_FIRST}, {"scattered", scattered_palette(), 256}};
}

TEST(AssetsLightTable, RowsAreBlackIdentityAndMonotonicForEachPalette)
{
    for (const PaletteCase &c : palette_cases()) {
        SCOPED_TRACE(c.name);
        expect_sound_light_table(c.levels, c.fullbright_first);
    }
}

TEST(AssetsLightTable, DarkensAndBrightensOrdinaryColoursAndKeepsGlowingOnes)
{
    const std::vector<uint8_t> table = light_table_perceptual(default_palette, PALETTE_FULLBRIGHT_FIRST);
    const PaletteMatcher palette = palette_matcher(default_palette);
    // A mid grey and a mid blue: half light is clearly darker, full light
    // clearly brighter, and both keep their hue family.
    for (int colour : {RAMP_GREY * 16 + 8, RAMP_BLUE * 16 + 8, RAMP_BROWN * 16 + 10}) {
        float L = palette_lightness(palette, colour);
        EXPECT_LT(palette_lightness(palette, entry(table, 64, colour)), L - 0.1f) << colour;
        EXPECT_GT(palette_lightness(palette, entry(table, 255, colour)), L + 0.1f) << colour;
        EXPECT_EQ(entry(table, 64, colour) / 16, colour / 16) << "darkening stays on the colour's ramp";
    }
    // Glowing colours are not lit: the same at every level but 0, and never
    // the result for another colour.
    for (int colour = PALETTE_FULLBRIGHT_FIRST; colour < 256; colour++)
        for (int level = 1; level < 256; level++)
            ASSERT_EQ(entry(table, level, colour), colour);
    for (int colour = 0; colour < PALETTE_FULLBRIGHT_FIRST; colour++)
        for (int level = 0; level < 256; level++)
            ASSERT_LT(entry(table, level, colour), PALETTE_FULLBRIGHT_FIRST);
}

TEST(AssetsLightTable, MatchesPerceptuallyNotByRgbDistance)
{
    // A steel blue (20, 40, 60) at half light is (10, 20, 30). Of the two
    // candidates (10, 26, 29) is nearer in RGB but drifts towards cyan;
    // (8, 17, 25), the same hue a little darker, looks closer: the table
    // must keep the hue.
    Levels levels{};
    auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
        levels[size_t(i) * 3] = r;
        levels[size_t(i) * 3 + 1] = g;
        levels[size_t(i) * 3 + 2] = b;
    };
    set(1, 20, 40, 60);
    set(2, 10, 26, 29);
    set(3, 8, 17, 25);
    for (int i = 4; i < 256; i++)
        set(i, 63, 63, 63);
    auto rgb_distance = [&](int i) {
        int dr = levels[size_t(i) * 3] - 10, dg = levels[size_t(i) * 3 + 1] - 20, db = levels[size_t(i) * 3 + 2] - 30;
        return dr * dr + dg * dg + db * db;
    };
    ASSERT_LT(rgb_distance(2), rgb_distance(3)) << "the case must separate the two measures";
    const std::vector<uint8_t> table = light_table_perceptual(levels, 256);
    EXPECT_EQ(entry(table, 64, 1), 3);
}

// ---------------------------------------------------------------------------
// Clips.

struct ParsedClip {
    uint16_t format_tag, channels, bits;
    uint32_t rate;
    std::vector<int16_t> samples;
};

ParsedClip parse(const std::vector<uint8_t> &wav)
{
    const uint8_t *format = nullptr, *data = nullptr;
    uint32_t size = 0, format_size = 0;
    EXPECT_EQ(wav_parse(wav.data(), wav.size(), &format, &data, &size, &format_size), 1);
    ParsedClip clip{};
    if (!format || !data)
        return clip;
    EXPECT_GE(format_size, 16u);
    clip.format_tag = read_u16le(format);
    clip.channels = read_u16le(format + 2);
    clip.rate = read_u32le(format + 4);
    clip.bits = read_u16le(format + 14);
    for (uint32_t i = 0; i + 1 < size; i += 2)
        clip.samples.push_back(read_i16le(data + i));
    return clip;
}

TEST(AssetsClips, EveryClipIsAudiblePcmThatNeverClipsAndEndsQuietly)
{
    for (const ClipMember &member : CLIP_MEMBERS) {
        SCOPED_TRACE(member.name);
        ParsedClip clip = parse(wav_encode(member.make(), CLIP_RATE));
        EXPECT_EQ(clip.format_tag, 1);
        EXPECT_EQ(clip.channels, 1);
        EXPECT_EQ(clip.bits, 16);
        EXPECT_EQ(clip.rate, uint32_t(CLIP_RATE));
        ASSERT_GT(clip.samples.size(), size_t(CLIP_RATE / 20));
        int peak = 0;
        double energy = 0;
        for (int16_t s : clip.samples) {
            peak = std::max(peak, std::abs(int(s)));
            energy += double(s) * s;
        }
        EXPECT_LT(peak, 32767) << "held below full scale";
        EXPECT_GT(std::sqrt(energy / double(clip.samples.size())), 1000.0) << "audible";
        // Except the loop, each clip dies away to silence: no click at its end.
        if (std::string(member.name) != "suck1.wav") {
            EXPECT_LT(std::abs(int(clip.samples.back())), 200);
        }
    }
}

TEST(AssetsClips, AmbienceLoopsWithoutASeam)
{
    std::vector<float> loop = clip_ambience();
    ASSERT_GT(loop.size(), size_t(CLIP_RATE));
    // The step from the last sample back to the first is no larger than the
    // steps inside the clip (well under the largest of them).
    std::vector<float> steps;
    for (size_t i = 1; i < loop.size(); i++)
        steps.push_back(std::fabs(loop[i] - loop[i - 1]));
    std::sort(steps.begin(), steps.end());
    const float seam = std::fabs(loop.front() - loop.back());
    EXPECT_LE(seam, steps[steps.size() * 99 / 100]);
    // And it is not silence at the seam.
    EXPECT_GT(std::fabs(loop.front()) + std::fabs(loop.back()) + steps.back(), 0.0f);
}

TEST(AssetsClips, AreTheSameOnEveryRun)
{
    for (const ClipMember &member : CLIP_MEMBERS)
        EXPECT_EQ(wav_encode(member.make(), CLIP_RATE), wav_encode(member.make(), CLIP_RATE)) << member.name;
}

} // namespace
