// light_table_checks.h - what a light table computed from any palette must be.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "content/common.h"
#include "content/tables.h"

// The table light_table_perceptual makes of `levels` (6-bit): level 0 of
// every colour is black, level 128 the colour itself, and no colour grows
// darker as its light grows.
inline void expect_sound_light_table(const std::array<uint8_t, 768> &levels, int fullbright_first)
{
    const std::vector<uint8_t> table = light_table_perceptual(levels, fullbright_first);
    ASSERT_EQ(table.size(), 65536u);
    auto entry = [&](int level, int colour) { return table[size_t(level) * 256 + size_t(colour)]; };
    const PaletteMatcher palette = palette_matcher(levels);
    for (int colour = 0; colour < 256; colour++) {
        int dark = entry(0, colour);
        EXPECT_EQ(levels[size_t(dark) * 3] + levels[size_t(dark) * 3 + 1] + levels[size_t(dark) * 3 + 2], 0)
            << "colour " << colour;
        EXPECT_EQ(entry(128, colour), colour);
        for (int level = 1; level < 256; level++)
            ASSERT_GE(palette_lightness(palette, entry(level, colour)), palette_lightness(palette, entry(level - 1, colour)))
                << "colour " << colour << " level " << level;
    }
}
