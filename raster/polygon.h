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

constexpr int POLY_TYPE_COUNT = 9;

// One entry per polygon type: its span drawer and the quantities interpolated.
struct PolygonType {
    SpanDrawer drawer;
    int flags;
};
extern const PolygonType polygon_types[POLY_TYPE_COUNT];

// One edge of a polygon being scan converted. x and dx are 14.18 fixed point;
// they are kept 64 bits wide so that vertices far outside the screen (beyond
// the +-8192 pixels a 32-bit 14.18 word holds) neither overflow nor wrap.
struct PolyEdge {
    int32_t top;    // first row covered
    int32_t bottom; // last row covered (inclusive)
    int64_t x;      // 14.18 x at the current row, with the rounding bias
    int64_t dx;     // 14.18 step per row
    int32_t w;      // always 0; enters the sort key only
    SpanState span; // interpolants at the current row and their steps per row
    PolyEdge *prev;
    PolyEdge *next;
};

enum EdgeOrder : int {
    EDGE_BY_TOP = 0, // by first row
    EDGE_BY_X = 1,   // by x half a row further down
};

// Draws the convex polygon `vertices[0..count-1]` into `target`, clipped to its
// clip rectangle. A polygon made slightly concave or self-crossing by rounding
// is filled between its edges row by row (even-odd), so it leaves no hole
// between neighbours that share its edges. `texture` is required for the textured types (3..8); without
// one, with no vertices or with a target without pixels nothing is drawn.
void draw_polygon(Bitmap *target, int type, const Bitmap *texture, int count,
                  PolyVertex *const *vertices);

// Pixels of a target already drawn, one bit each: bit x % 64 of word
// bits[y * words_per_row + x / 64] for pixel (x, y). With it, a polygon is
// drawn only where the bits are clear and sets them where it draws; so
// polygons drawn nearest first, each over what is not yet covered, leave the
// frame the same as drawn farthest first, each over the others. Only for the
// types that write every pixel they cover (not the masked ones).
struct Coverage {
    uint64_t *bits;
    int32_t words_per_row;
};

// draw_polygon drawing only the rows row_first .. row_end - 1 of the target's
// clip rectangle. The edges still start at the clip rectangle's top and step
// row by row through the rows above the window, so every pixel drawn is the
// one draw_polygon draws there: the target can be drawn in horizontal bands,
// one per thread, into the same frame. Safe to call from several threads at
// once on disjoint windows (each thread keeps its own edge records). With
// `coverage` (non-null) only the pixels it leaves clear are drawn (see above).
void draw_polygon_rows(Bitmap *target, int type, const Bitmap *texture, int count,
                       PolyVertex *const *vertices, int row_first, int row_end,
                       const Coverage *coverage = nullptr);

// Clamps the type, sets its flags and the texture fields of `state`, and
// returns its drawer; null when a textured type has no usable texture.
SpanDrawer polygon_type_setup(int type, int *flags, SpanState *state, const Bitmap *texture,
                              const Bitmap *target);
void edge_init(PolyEdge *edge, const PolyVertex *a, const PolyVertex *b, int flags);
PolyEdge *edge_insert(PolyEdge *head, PolyEdge *edge, int order);
PolyEdge *edge_remove(PolyEdge *head, PolyEdge *edge);
// Reorders the list by current x, stably; returns the new head.
PolyEdge *edge_sort_by_x(PolyEdge *head);
// Adds n times each flagged step to its value (n rows of an edge, n pixels of a span).
void span_state_advance(SpanState *state, int64_t n, int flags);
void scan_polygon(Bitmap *target, int top, int bottom, PolyEdge *inactive, SpanDrawer drawer,
                  int flags, int32_t colour, SpanState *state);
// scan_polygon drawing only the spans of rows from `first_drawn` on; the rows
// before it are stepped alike.
void scan_polygon_from(Bitmap *target, int top, int bottom, int first_drawn, PolyEdge *inactive,
                       SpanDrawer drawer, int flags, int32_t colour, SpanState *state);
void draw_span(Bitmap *target, int y, const PolyEdge *left, const PolyEdge *right,
               SpanDrawer drawer, int flags, int32_t colour, SpanState *state);

// value << 16.
int32_t int_to_fixed(int32_t value);
// 16.16 value of x rounded half away from zero, saturated beyond +-32768
// (setting errno to ERANGE then); NaN gives 0.
int32_t double_to_fixed(double x);
