// palette.h - the palette and the colour tables built from the archive.
#pragma once

#include <cstddef>
#include <cstdint>

// 256 entries of (red, green, blue, flags); 8-bit levels 0..252, flags 0.
extern uint8_t palette_8bit[256][4];
// 256 entries in 1-5-5-5 layout, bit 15 always clear; 0 is black, the only
// colour that is 0, and the transparent key of images drawn with transparency.
extern uint16_t palette_1555[256];
// 256 rows (light level) of 256 columns (colour index); null when absent,
// in which case the software path draws unlit.
extern uint8_t *light_table;

// Builds palette_8bit and palette_1555 from "game palette.pal" and Settings.gamma.
// Ends the process with "8-bit palette not found in RESOURCE.PAK!" when the
// member is missing or shorter than 768 bytes.
void palette_build();

// Builds the two palette tables from 768 bytes of 6-bit levels and a gamma.
void palette_build_from(const uint8_t *levels, float gamma);

// Loads "light table.raw" (software path only).
void light_table_load();

// dst[k] = palette_1555[src[k]] for k < count; returns count.
int texels_to_1555(const uint8_t *src, uint16_t *dst, int count);

// The next value of "random table.bin" (4096 signed 32-bit values, cycling).
int32_t random_next();
// Forgets the loaded random table (tests).
void random_reset();
