/*
 * Turns one near-clipped polygon into whole-pixel screen positions in level.poly_buffer, with
 * poly_pointers holding matching pointers by index. It then rejects polygons that cannot touch the
 * screen, using outcodes first and edge crossings second. Accelerated drivers get the pointers as
 * they are. The software path first scales texture coordinates in place for the chosen mip level,
 * then draws or records the polygon into bands.
 */
#include "render/faces.h"

#include <cmath>
#include <vector>

#include "assets/palette.h"
#include "level/level.h"
#include "level/textures.h"
#include "raster/bitmap.h"
#include "raster/fixed.h"
#include "render/bands.h"
#include "render/camera.h"
#include "shell/settings.h"

Bitmap *frame_bitmap = nullptr;
AccelPolygonDrawer accel_polygon_drawer = nullptr;
PolygonObserver polygon_observer = nullptr;
RenderStats render_stats = {};

// One pointer per poly_buffer entry; resized only when a level with larger
// faces is drawn for the first time.
static std::vector<PolyVertex *> poly_pointers;

float screen_coord(float v)
{
    // NaN fails every comparison, itself included, so it is caught here before the clamps would
    // pass it to trunc.
    if (!(v == v))
        return 0.0f;
    if (v >= SCREEN_COORD_LIMIT)
        return SCREEN_COORD_LIMIT;
    if (v <= -SCREEN_COORD_LIMIT)
        return -SCREEN_COORD_LIMIT;
    return std::trunc(v);
}

// Whether the crossing `value` lies between the edge's ends a and b.
static bool between(__int128 value, int64_t a, int64_t b)
{
    return a <= b ? (value >= a && value <= b) : (value >= b && value <= a);
}

int edge_crosses_screen(int x1, int y1, int x2, int y2)
{
    const int64_t w = Settings.screen_width;
    const int64_t h = Settings.screen_height;
    if (x1 == x2)
        return x1 >= 0 && x1 < w ? 1 : 0;
    if (y1 == y2)
        return y1 >= 0 && y1 < h ? 1 : 0;
    // dx and dy reach 2^32 and the factors beside them 2^31 + w: 128-bit
    // products keep every argument exact.
    const int64_t dx = int64_t(x2) - x1;
    const int64_t dy = int64_t(y2) - y1;
    // The edge's y where it meets column 0: for (-10, 0) to (10, 20), y = 0 + 10 * 20 / 20 = 10,
    // which lies within 0..20, so 1.
    __int128 y = y1 + __int128(-int64_t(x1)) * dy / dx;
    if (between(y, y1, y2))
        return 1;
    y = y1 + __int128(w - 1 - x1) * dy / dx;
    if (between(y, y1, y2))
        return 1;
    // Horizontal and vertical edges returned earlier, so neither dx nor dy is zero here.
    __int128 x = x1 + __int128(-int64_t(y1)) * dx / dy;
    if (between(x, x1, x2))
        return 1;
    x = x1 + __int128(h - 1 - y1) * dx / dy;
    if (between(x, x1, x2))
        return 1;
    return 0;
}

// Screen positions are whole numbers within +-2^30 (screen_coord), exact as
// both float and int.
static inline int screen_int(float v) { return int(v); }

int polygon_outcode(PolyVertex *const *vertices, int count)
{
    const int w = Settings.screen_width;
    const int h = Settings.screen_height;
    int code = 0;
    for (int i = 0; i < count; i++) {
        int x = screen_int(vertices[i]->x);
        int y = screen_int(vertices[i]->y);
        // Each vertex adds exactly one column bit and one row bit.
        code |= x < 0 ? OUT_LEFT : x >= w ? OUT_RIGHT : OUT_COLUMNS;
        code |= y < 0 ? OUT_ABOVE : y >= h ? OUT_BELOW : OUT_ROWS;
    }
    return code;
}

int polygon_on_screen(PolyVertex *const *vertices, int count)
{
    const int w = Settings.screen_width;
    const int h = Settings.screen_height;
    for (int i = 0; i < count; i++) {
        int x = screen_int(vertices[i]->x);
        int y = screen_int(vertices[i]->y);
        if (x >= 0 && x < w && y >= 0 && y < h)
            return 1;
    }
    int code = polygon_outcode(vertices, count);
    const int columns = OUT_LEFT | OUT_RIGHT | OUT_COLUMNS;
    const int rows = OUT_ABOVE | OUT_BELOW | OUT_ROWS;
    // A column part equal to OUT_LEFT alone means no vertex reached the columns or the right side.
    if ((code & columns) == OUT_LEFT || (code & columns) == OUT_RIGHT || (code & rows) == OUT_ABOVE ||
        (code & rows) == OUT_BELOW)
        return 0;
    // Vertices beyond all four sides: the polygon is taken to cover the screen.
    if ((code & 15) == 15)
        return 1;
    for (int i = 0; i < count; i++) {
        // Index 0 pairs with the last vertex, closing the polygon.
        const PolyVertex *a = vertices[i == 0 ? count - 1 : i - 1];
        const PolyVertex *b = vertices[i];
        if (edge_crosses_screen(screen_int(a->x), screen_int(a->y), screen_int(b->x), screen_int(b->y)))
            return 1;
    }
    return 0;
}

int mip_level_for_depth(float zmin, int width)
{
    // For width 320, h = 160: zmin 320 gives 0, 640 gives 1, 1280 gives 2, and beyond that 3.
    const int h = width >> 1;
    if (zmin <= float(2 * h))
        return 0;
    if (zmin <= float(4 * h))
        return 1;
    if (zmin <= float(8 * h))
        return 2;
    return 3;
}

float mip_coordinate(float value, int mip)
{
    // For value 37.9 and mip 2: 37 >> 2 = 9. The arithmetic shift rounds negatives down, so -5 >>
    // 1 = -3.
    return float(float_to_int_sat(value) >> mip);
}

static bool textures_ready(int texture)
{
    // Needs four texture_bitmaps entries per texture, one for each mip level from 0 to 3.
    return texture >= 0 && texture < texture_count && size_t(texture) * 4 + 4 <= texture_bitmaps.size();
}

void draw_face_polygon(const PolyVertex *records, const Vector3 *points, int count, int texture)
{
    std::vector<PolyVertex> &buffer = level.poly_buffer;
    // A polygon with more vertices than poly_buffer holds is dropped rather than grown into.
    if (count < 1 || size_t(count) > buffer.size())
        return;
    if (poly_pointers.size() < buffer.size())
        poly_pointers.resize(buffer.size());

    // Projection to whole pixels.
    float zmin = points[0].z;
    for (int i = 0; i < count; i++) {
        const Vector3 &p = points[i];
        if (!std::isfinite(p.z))
            return;
        float sx, sy;
        project_point(p.x, p.y, p.z, &sx, &sy);
        PolyVertex &out = buffer[size_t(i)];
        out.x = screen_coord(sx);
        out.y = screen_coord(sy);
        out.z = p.z;
        out.u = records[i].u;
        out.v = records[i].v;
        out.c = records[i].c;
        // These pointers into poly_buffer stay valid only while it is not resized.
        poly_pointers[size_t(i)] = &out;
        if (p.z < zmin)
            zmin = p.z;
    }
    PolyVertex *const *vertices = poly_pointers.data();
    if (!polygon_on_screen(vertices, count))
        return;

    // Here the accelerated drawer gets unscaled texture coordinates. A polygon is counted only
    // when such a drawer is set.
    if (Settings.driver != DRIVER_SOFTWARE) {
        if (accel_polygon_drawer) {
            accel_polygon_drawer(vertices, count, texture);
            render_stats.polygons_drawn++;
        }
        return;
    }

    if (!frame_bitmap || !frame_bitmap->pixels || !textures_ready(texture))
        return;
    int mip = mip_level_for_depth(zmin, Settings.screen_width);
    // Scaling writes through the same entries the pointers see, so the drawer and the observer get
    // the mip-level coordinates.
    if (mip > 0) {
        for (int i = 0; i < count; i++) {
            buffer[size_t(i)].u = mip_coordinate(buffer[size_t(i)].u, mip);
            buffer[size_t(i)].v = mip_coordinate(buffer[size_t(i)].v, mip);
        }
    }
    const Bitmap *bitmap = texture_bitmap(texture, mip);
    if (!bitmap)
        return;
    int type = Settings.nolight || !light_table ? POLY_TEXTURED_PERSP : POLY_TEXTURED_PERSP_LIT;
    // While bands are recording, the polygon is stored for later drawing rather than drawn now.
    if (bands_recording())
        bands_add(type, bitmap, count, vertices);
    else
        draw_polygon(frame_bitmap, type, bitmap, count, vertices);
    render_stats.polygons_drawn++;
    if (polygon_observer)
        polygon_observer(vertices, count);
}
