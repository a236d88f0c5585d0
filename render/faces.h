// faces.h - the screen stage of the world renderer: projection to whole
// pixels, rejection by the screen rectangle, mip choice and drawing.
//
// It takes one near-clipped polygon (records with texture coordinates and
// light, view-space points at depth NEAR_Z or more) and the face's texture,
// projects it into level.poly_buffer and, unless it cannot touch the screen,
// draws it: in software with draw_polygon into frame_bitmap from the mip level
// chosen by its nearest depth; with the accelerated driver through
// accel_polygon_drawer.
#pragma once

#include <cstdint>

#include "math/matrix.h"
#include "raster/polygon.h"

struct Bitmap;

// The software frame (screen width x height, 8 bits). Nothing is drawn while
// it, or its pixel store, is missing.
extern Bitmap *frame_bitmap;

// The accelerated driver's drawing of one projected polygon (screen x, y as
// whole numbers, view depth, texture coordinates, light) as a triangle fan
// around vertex 0. Null: polygons of the accelerated path are dropped.
using AccelPolygonDrawer = void (*)(PolyVertex *const *vertices, int count, int texture);
extern AccelPolygonDrawer accel_polygon_drawer;

// For measuring tools: when set, called after draw_polygon with every polygon
// the software path draws (vertices as drawn, after the mip scaling).
using PolygonObserver = void (*)(PolyVertex *const *vertices, int count);
extern PolygonObserver polygon_observer;

// What the last render_world did.
struct RenderStats {
    int32_t faces_drawn;    // faces that handed at least one polygon to the drawer
    int32_t polygons_drawn; // polygons handed to draw_polygon or the accelerated drawer
};
extern RenderStats render_stats;

// Screen positions are kept within +-SCREEN_COORD_LIMIT: a vertex just in
// front of the near plane can project arbitrarily far off the screen, and the
// integer tests below must not overflow.
constexpr float SCREEN_COORD_LIMIT = 1073741824.0f; // 2^30

// trunc(v) as a whole-number float within +-SCREEN_COORD_LIMIT (NaN gives 0).
float screen_coord(float v);

// 1 when the edge from (x1, y1) to (x2, y2) may touch the screen
// (Settings.screen_width x Settings.screen_height): when it is vertical or
// horizontal inside the screen's columns or rows, or when it crosses one of
// the lines through the border rows and columns within its own extent.
// Integer arithmetic, divisions truncating toward zero, no overflow for any
// arguments.
int edge_crosses_screen(int x1, int y1, int x2, int y2);

// Outcode bits of one screen position against W x H.
enum : int {
    OUT_LEFT = 1,
    OUT_ABOVE = 2,
    OUT_RIGHT = 4,
    OUT_BELOW = 8,
    OUT_COLUMNS = 16, // within the columns
    OUT_ROWS = 32,    // within the rows
};

// The OR of the vertices' outcode bits against the current screen.
int polygon_outcode(PolyVertex *const *vertices, int count);

// 1 when the projected polygon is to be drawn: a vertex on the screen, or
// vertices on all four outer sides, or an edge that may cross the screen;
// 0 when it lies wholly beyond one side or no edge crosses the screen.
int polygon_on_screen(PolyVertex *const *vertices, int count);

// Software mip level for the nearest depth of a polygon on a screen `width`
// pixels wide: 0 up to width (2h, h = width >> 1), 1 up to 2 width, 2 up to
// 4 width, else 3.
int mip_level_for_depth(float zmin, int width);

// A texture coordinate for mip level `mip`: trunc(value) shifted right
// arithmetically (saturated to the int32 range first).
float mip_coordinate(float value, int mip);

// The screen stage for one clipped polygon of `count` vertices; `texture`
// is the face's texture index.
void draw_face_polygon(const PolyVertex *records, const Vector3 *points, int count, int texture);
