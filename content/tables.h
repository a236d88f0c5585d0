// tables.h - the light table and the random table (tools only).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "content/common.h"

constexpr int RANDOM_TABLE_ENTRIES = 4096;

// "random table.bin": 4096 signed 32-bit little-endian values, the first 4096
// outputs of PCG32 seeded with PCG32_DEFAULT_STATE and PCG32_DEFAULT_SEQUENCE.
// The game takes colours from the low bits and offsets from the whole word, so
// every bit is used.
std::vector<uint8_t> random_table_bytes();

// "light table.raw" computed from a palette of 6-bit levels: 256 rows (light
// level l) of 256 columns (colour c). Entry (l, c) is the colour nearest in
// Oklab to colour c with each level scaled by l / 128 (and held at 63), so
// level 128 leaves every colour as it is, 255 about doubles it and 0 is the
// darkest colour of the palette. Nearness is perceptual, and each column is
// kept monotonic: going up from level 128 no entry is darker (in Oklab L) than
// the one below it, going down none is lighter than the one above, so a face
// never flickers darker as its light grows. Colours from `fullbright_first`
// on (256: none) glow: every level but 0 leaves them as they are, and they are
// never chosen for other colours.
std::vector<uint8_t> light_table_perceptual(std::span<const uint8_t, 768> levels6, int fullbright_first);

// The lightness by which the columns are kept monotonic, per palette index.
float palette_lightness(const PaletteMatcher &palette, int index);
