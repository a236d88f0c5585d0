// spans.h - the nine span drawers and the 15-bit colour table.
//
// A span drawer fills `count` (at least 1) pixels of one row starting at `dst`
// from the interpolants of a SpanState whose steps are per pixel. Textured
// drawers address texel (column, row) at row << vshift + column with the
// coordinates masked by umask and vmask, so textures tile and no read leaves a
// texture whose sides are powers of two. The perspective drawers take an exact
// sample on every pixel before the first 4-byte-aligned one, on the first
// pixel of every aligned group of four and on every tail pixel, interpolating
// linearly inside the groups; so their output depends on the destination's
// address, not only on the column.
#pragma once

#include <cstdint>

#include "raster/polygon.h"

// The lit drawers step the light in 8.8 fixed point: l = c >> 8, by dc >> 8 a
// pixel. Of a 16.16 light step they use only the bits above the low eight;
// this is the step cut to those bits, which the drawers see unchanged.
constexpr int32_t lit_light_step(int32_t dc) { return int32_t(uint32_t(dc) & ~0xFFu); }

void span_flat(uint8_t *dst, int count, const SpanState *state);
void span_shaded(uint8_t *dst, int count, const SpanState *state);
void span_rgb(uint8_t *dst, int count, const SpanState *state);
void span_affine(uint8_t *dst, int count, const SpanState *state);
void span_persp(uint8_t *dst, int count, const SpanState *state);
void span_affine_masked(uint8_t *dst, int count, const SpanState *state);
void span_persp_masked(uint8_t *dst, int count, const SpanState *state);
void span_affine_lit(uint8_t *dst, int count, const SpanState *state);
void span_persp_lit(uint8_t *dst, int count, const SpanState *state);

// Palette index for each 15-bit colour (red in bits 14..10, green 9..5, blue
// 4..0); all zero until rgb_table_build runs.
extern uint8_t rgb_table[32768];

// Fills rgb_table with the nearest colour of palette_8bit (squared distance,
// lowest index on ties) to the centre of each 15-bit colour's range. Call it
// after the palette is built.
void rgb_table_build();
