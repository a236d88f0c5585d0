// default_palette.h - the project's own 256-colour palette.
//
// 768 bytes of 6-bit levels (red, green, blue per entry, 0..63), exactly the
// layout of the archive member "game palette.pal", so the asset builder writes
// `default_palette` out unchanged. Index 0 is black (the transparent key of
// images). The palette is made of sixteen ramps of sixteen shades, each from
// near black to its brightest, so that a light table can darken any colour
// into a shade of the same hue; the last ramp holds glowing colours meant to
// stay full-bright under any light (lamps, signs).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int PALETTE_RAMP_SIZE = 16;
constexpr int PALETTE_RAMP_COUNT = 16;
// Entries from here on are the full-bright glow colours.
constexpr int PALETTE_FULLBRIGHT_FIRST = 240;

// The ramps, in palette order: entry ramp * 16 + shade, shade 0 darkest.
enum : int {
    RAMP_GREY = 0, // entry 0 is pure black
    RAMP_STONE,    // warm grey
    RAMP_BROWN,    // wood
    RAMP_TAN,      // sand, light wood
    RAMP_OLIVE,    // moss
    RAMP_GREEN,
    RAMP_BLUE,
    RAMP_STEEL, // blue-grey metal
    RAMP_RED,
    RAMP_BRICK, // red-brown
    RAMP_ORANGE,
    RAMP_GOLD,
    RAMP_PURPLE,
    RAMP_TEAL,
    RAMP_PLASTER, // beige, skin
    RAMP_GLOW,    // full-bright colours, not a shade ramp
};

namespace default_palette_detail {

struct Ramp {
    uint8_t dark[3];
    uint8_t bright[3];
};

inline constexpr Ramp ramps[PALETTE_RAMP_COUNT - 1] = {
    {{0, 0, 0}, {63, 63, 63}},   {{3, 3, 2}, {58, 55, 49}},   {{4, 2, 1}, {52, 36, 20}},
    {{6, 5, 3}, {63, 56, 40}},   {{2, 3, 1}, {40, 47, 22}},   {{1, 4, 1}, {30, 58, 28}},
    {{1, 2, 6}, {30, 42, 63}},   {{2, 3, 4}, {46, 51, 58}},   {{5, 1, 1}, {63, 24, 18}},
    {{4, 2, 1}, {57, 31, 22}},   {{6, 3, 0}, {63, 43, 12}},   {{5, 4, 0}, {63, 58, 22}},
    {{3, 1, 4}, {48, 30, 56}},   {{0, 3, 3}, {22, 52, 50}},   {{5, 4, 4}, {63, 55, 47}},
};

inline constexpr uint8_t glow[PALETTE_RAMP_SIZE][3] = {
    {63, 63, 63}, {63, 61, 52}, {63, 58, 40}, {63, 52, 20}, {63, 40, 10}, {63, 22, 10},
    {63, 10, 10}, {50, 63, 50}, {20, 63, 20}, {40, 55, 63}, {20, 40, 63}, {20, 63, 63},
    {63, 40, 63}, {56, 58, 63}, {63, 63, 44}, {63, 48, 30},
};

constexpr std::array<uint8_t, 768> build()
{
    std::array<uint8_t, 768> p{};
    for (int r = 0; r < PALETTE_RAMP_COUNT - 1; ++r) {
        for (int s = 0; s < PALETTE_RAMP_SIZE; ++s) {
            for (int c = 0; c < 3; ++c) {
                int dark = ramps[r].dark[c];
                int bright = ramps[r].bright[c];
                // Linear in intensity: what a light table scales is intensity.
                int level = dark + ((bright - dark) * s * 2 + 15) / 30;
                p[size_t((r * PALETTE_RAMP_SIZE + s) * 3 + c)] = uint8_t(level);
            }
        }
    }
    for (int s = 0; s < PALETTE_RAMP_SIZE; ++s)
        for (int c = 0; c < 3; ++c)
            p[size_t((PALETTE_FULLBRIGHT_FIRST + s) * 3 + c)] = glow[s][c];
    return p;
}

} // namespace default_palette_detail

inline constexpr std::array<uint8_t, 768> default_palette = default_palette_detail::build();

// The entry in [first, last] whose colour is nearest to (r, g, b), given in
// 6-bit levels as floats (weighted distance, ties to the lower index).
int palette_nearest(float r, float g, float b, int first, int last);
