// polygon.h - the vertex record and the polygon scan converter's interface.
//
// draw_polygon fills a convex polygon of screen-space vertices into a Bitmap,
// span by span, through one of nine span drawers chosen by the polygon type.
// Edge x is 14.18 fixed point; colour, light and affine texture coordinates are
// 16.16; reciprocal depth and the perspective terms are float32.
#pragma once

#include <cstdint>

struct Bitmap;

// The one vertex record: a level vertex (engine position, texture coordinates,
// light) and a projected vertex (screen x, y, view depth) alike.
struct PolyVertex {
    float x, y, z;
    float u, v;
    int32_t c;
};

// State handed to a span drawer (steps per pixel), and kept per edge (steps per row).
struct SpanState {
    int32_t u, v;
    int32_t du, dv;
    int32_t c;
    int32_t dc;
    int32_t r, g, b;
    int32_t dr, dg, db;
    float z;
    float dz;
    float fu, fv;
    float dfu, dfv;
    const uint8_t *texture; // row 0 of the texture; null without one
    int32_t umask;          // texture width - 1
    int32_t vmask;          // texture height - 1
    int32_t vshift;         // smallest n with 2^n >= texture width
    int32_t segment;
};

using SpanDrawer = void (*)(uint8_t *dst, int count, const SpanState *state);

enum : int {
    POLY_FLAT = 0,
    POLY_SHADED = 1,
    POLY_RGB = 2,
    POLY_TEXTURED = 3,
    POLY_TEXTURED_PERSP = 4,
    POLY_TEXTURED_MASKED = 5,
    POLY_TEXTURED_PERSP_MASKED = 6,
    POLY_TEXTURED_LIT = 7,
    POLY_TEXTURED_PERSP_LIT = 8,
};

enum : int {
    SPAN_FLAT = 1,
    SPAN_SHADE = 2,
    SPAN_RGB = 4,
    SPAN_UV = 8,
    SPAN_DEPTH = 16,
    SPAN_PERSP_UV = 32,
};

// Draws the convex polygon `vertices[0..count-1]` into `target`, clipped to its
// clip rectangle. `texture` is required for the textured types (3..8).
void draw_polygon(Bitmap *target, int type, const Bitmap *texture, int count,
                  PolyVertex *const *vertices);
