// world.h - drawing the level for the camera: the frame sequence, the visible
// set, face order and marking, near and back-face rejection, near clipping.
//
// render_world finds the camera's leaf, decodes its visibility row, lists the
// visible leaves nearest first and draws their faces farthest leaf first (a
// painter's algorithm: no depth buffer), each face at most once per frame.
// Faces behind the near plane (view depth below NEAR_Z) or turned away from
// the eye are dropped; faces crossing the near plane are clipped to it. The
// screen stage (render/faces.h) projects and draws what remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "level/level.h"
#include "math/matrix.h"
#include "raster/polygon.h"

constexpr float NEAR_Z = 20.0f;

// Number of the current frame; a face is drawn when face_stamps[face] differs
// from it and then takes its value. Counts on across level loads.
extern int32_t frame_stamp;
// The leaf that holds the camera this frame.
extern const BspLeaf *camera_leaf;
// Entries of level.visible_leaves drawn this frame.
extern int32_t visible_leaf_count;

// The shot impact point of the game: while impact_visible is set, every frame
// projects impact_point (engine coordinates) into impact_screen_x/y and stores
// its view depth in impact_depth. A point behind the eye projects through a
// negative depth; the reader tests depth and bounds.
extern int impact_visible;
extern float impact_point[3];
extern float impact_screen_x, impact_screen_y, impact_depth;

// 1 (the default): leaves and faces whose boxes (level.leaf_bounds,
// level.face_bounds) lie wholly outside the view - behind the near plane or
// a few pixels beyond a side of the screen - are dropped before any of their
// vertices is transformed, and the leaf walk skips subtrees that hold no
// leaf of the visible set or lie wholly outside the view. Such a face could
// draw no pixel and count in no statistic, so the frame is the same either
// way; 0 walks every node and transforms and tests every face of the visible
// set, as a check of that.
extern int world_view_cull;

// Draws the level for Camera, in software on render_threads() threads
// (render/bands.h). Always 0. A camera position that the node tree
// cannot place ends the process with "Map file corrupt!".
int render_world();

// Decodes the run-length coded visibility row that starts at `offset` of
// `lump` into `leaf_visible` (one byte per leaf; every byte is set: 255 for a
// marked leaf, 0 otherwise). Leaf 0 has no bit. Decoding stops at the end of
// the lump. Returns the number of leaves marked, or -1 (and leaf_visible
// untouched) when `offset` does not lie inside the lump.
int32_t visibility_decode_row(std::span<const uint8_t> lump, int64_t offset,
                              std::span<uint8_t> leaf_visible);

// If exactly one of the two points is behind the near plane, moves it (and
// its record's texture coordinates and light) onto the plane along the
// segment, interpolating from the point in front; otherwise changes nothing.
// The records' positions are not touched.
void near_clip_edge(PolyVertex *a, PolyVertex *b, Vector3 *pa, Vector3 *pb);

// Number of points with view depth below NEAR_Z.
int count_behind(const Vector3 *points, int n);

// Clips a convex polygon (records and view-space points, n of each) to the
// near plane into out_records/out_points. The result starts with the point
// where the polygon comes back in front of the plane, then the vertices in
// front in order, then the point where it leaves again; a polygon with no
// vertex behind is copied unchanged. Returns the vertex count (0 when every
// vertex is behind), or -1 when the result would exceed `capacity`.
int near_clip_polygon(const PolyVertex *records, const Vector3 *points, int n,
                      PolyVertex *out_records, Vector3 *out_points, int capacity);

// The accelerated path draws faces as triangle fans. When a face of more than
// three vertices crosses the near plane it is split into the fan (0, t, t+1),
// t = 1 .. n-2, before clipping, so that every triangle is clipped by itself.
// Fills the three vertex indices of triangle t (1 <= t <= n - 2).
inline void fan_triangle(int t, int index[3])
{
    index[0] = 0;
    index[1] = t;
    index[2] = t + 1;
}
