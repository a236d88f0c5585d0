#include "render/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "level/traversal.h"
#include "raster/fixed.h"
#include "render/bands.h"
#include "render/camera.h"
#include "render/faces.h"
#include "shell/fatal.h"
#include "shell/settings.h"

int32_t frame_stamp = 0;
const BspLeaf *camera_leaf = nullptr;
int32_t visible_leaf_count = 0;

int world_view_cull = 1;

int impact_visible = 0;
float impact_point[3] = {0, 0, 0};
float impact_screen_x = 0, impact_screen_y = 0, impact_depth = 0;

// Per-face work buffers, sized for the largest face of the level (and its
// clipped form) when a frame of a new level starts; steady frames allocate
// nothing.
static std::vector<Vector3> view_points;     // the face's vertices in view space
static std::vector<PolyVertex> clip_records; // the clipped polygon
static std::vector<Vector3> clip_points;

static void reserve_face_buffers()
{
    size_t vertices = size_t(std::max<int32_t>(level.max_face_vertices, 3));
    if (view_points.size() < vertices)
        view_points.resize(vertices);
    // One more than the face for a clipped polygon; the clipper never writes
    // past the capacity it is given.
    if (clip_records.size() < vertices + 1) {
        clip_records.resize(vertices + 1);
        clip_points.resize(vertices + 1);
    }
}

int32_t visibility_decode_row(std::span<const uint8_t> lump, int64_t offset,
                              std::span<uint8_t> leaf_visible)
{
    if (offset < 0 || uint64_t(offset) >= lump.size())
        return -1;
    std::memset(leaf_visible.data(), 0, leaf_visible.size());
    const int64_t leaf_count = int64_t(leaf_visible.size());
    int32_t marked = 0;
    size_t pos = size_t(offset);
    int64_t leaf = 1;
    while (leaf < leaf_count && pos < lump.size()) {
        uint8_t b = lump[pos++];
        if (b != 0) {
            for (int bit = 0; bit < 8; bit++, leaf++) {
                if ((b >> bit) & 1 && leaf < leaf_count) {
                    leaf_visible[size_t(leaf)] = 255;
                    marked++;
                }
            }
        } else {
            if (pos >= lump.size())
                break;
            leaf += 8 * int64_t(lump[pos++]);
        }
    }
    return marked;
}

void near_clip_edge(PolyVertex *a, PolyVertex *b, Vector3 *pa, Vector3 *pb)
{
    bool a_behind = pa->z < NEAR_Z;
    bool b_behind = pb->z < NEAR_Z;
    if (a_behind == b_behind)
        return;
    if (a_behind) {
        std::swap(a, b);
        std::swap(pa, pb);
    }
    // a is in front, b behind: move b onto the plane.
    float f = (pa->z - NEAR_Z) / (pa->z - pb->z);
    pb->x = pa->x + (pb->x - pa->x) * f;
    pb->y = pa->y + (pb->y - pa->y) * f;
    pb->z = NEAR_Z;
    b->u = a->u + (b->u - a->u) * f;
    b->v = a->v + (b->v - a->v) * f;
    b->c = int32_t(int64_t(a->c) + float_to_int_sat(float(int64_t(b->c) - a->c) * f));
}

int count_behind(const Vector3 *points, int n)
{
    int behind = 0;
    for (int i = 0; i < n; i++)
        behind += points[i].z < NEAR_Z;
    return behind;
}

int near_clip_polygon(const PolyVertex *records, const Vector3 *points, int n,
                      PolyVertex *out_records, Vector3 *out_points, int capacity)
{
    if (n <= 0)
        return 0;
    auto behind = [&](int i) { return points[i].z < NEAR_Z; };
    // Start at the first vertex behind the plane whose successor is in front.
    int k = -1;
    for (int i = 0; i < n; i++) {
        if (behind(i) && !behind(i + 1 == n ? 0 : i + 1)) {
            k = i;
            break;
        }
    }
    if (k < 0) {
        if (behind(0))
            return 0; // every vertex behind
        if (n > capacity)
            return -1;
        for (int i = 0; i < n; i++) {
            out_records[i] = records[i];
            out_points[i] = points[i];
        }
        return n;
    }
    // Walk the edges from vertex k on: keep the vertices in front and put a
    // vertex on the plane wherever an edge crosses it. For a convex polygon
    // the vertices behind form one run and this gives n - behind + 2
    // vertices; rounding can split the run in a sliver, which still clips
    // correctly here.
    int m = 0;
    for (int j = 0; j < n; j++) {
        int cur = (k + j) % n;
        int next = cur + 1 == n ? 0 : cur + 1;
        if (!behind(cur)) {
            if (m >= capacity)
                return -1;
            out_records[m] = records[cur];
            out_points[m] = points[cur];
            m++;
        }
        if (behind(cur) != behind(next)) {
            if (m >= capacity)
                return -1;
            int back = behind(cur) ? cur : next;
            int front = behind(cur) ? next : cur;
            PolyVertex front_record = records[front];
            Vector3 front_point = points[front];
            out_records[m] = records[back];
            out_points[m] = points[back];
            near_clip_edge(&front_record, &out_records[m], &front_point, &out_points[m]);
            m++;
        }
    }
    return m;
}

// The view volume as five planes in engine coordinates, inside where
// n . p + d >= 0: the near plane a unit short of NEAR_Z, and the four planes
// through the eye on which a point projects VIEW_MARGIN pixels beyond a side
// of the screen. A box wholly outside one of them holds no point that draws a
// pixel, whatever the rounding of the transform and projection: the margin
// is far larger than their error.
namespace {

struct ViewPlane {
    double n[3];
    double d;
};

constexpr double VIEW_MARGIN = 4.0;

ViewPlane view_planes[5];
bool view_planes_ready = false;

// The view-space plane a.x + b.y + c.z + d >= 0 in engine coordinates:
// view = R p + t, so the normal is R^T (a, b, c) and d grows by (a, b, c) . t.
ViewPlane engine_plane(double a, double b, double c, double d)
{
    const float *m = view_matrix.m;
    ViewPlane p;
    for (int k = 0; k < 3; k++)
        p.n[k] = a * m[k] + b * m[3 + k] + c * m[6 + k];
    p.d = d + a * m[9] + b * m[10] + c * m[11];
    return p;
}

void view_planes_update()
{
    const double sx = projection.scale_x, sy = projection.scale_y;
    const double cx = projection.centre_x, cy = projection.centre_y;
    const double w = Settings.screen_width, h = Settings.screen_height;
    // A projection that is not a plain one (a mirrored or empty viewport)
    // is left alone.
    view_planes_ready = world_view_cull && sx > 0 && sy > 0 && std::isfinite(cx) && std::isfinite(cy);
    if (!view_planes_ready)
        return;
    view_planes[0] = engine_plane(0, 0, 1, -(double(NEAR_Z) - 1.0));
    view_planes[1] = engine_plane(sx, 0, cx + VIEW_MARGIN, 0);      // left
    view_planes[2] = engine_plane(-sx, 0, w + VIEW_MARGIN - cx, 0); // right
    view_planes[3] = engine_plane(0, sy, cy + VIEW_MARGIN, 0);      // top
    view_planes[4] = engine_plane(0, -sy, h + VIEW_MARGIN - cy, 0); // bottom
}

// True when the box lies wholly outside one of the view planes: the corner
// farthest along the plane's normal is outside.
bool outside_view(const Bounds &b)
{
    for (const ViewPlane &p : view_planes) {
        double far = p.d;
        for (int k = 0; k < 3; k++)
            far += p.n[k] * double(p.n[k] >= 0 ? b.maxs[k] : b.mins[k]);
        if (far < 0)
            return true;
    }
    return false;
}

} // namespace

// Subtrees the leaf walk need not enter: those with no leaf of the camera's
// visible set below them (with visibility; marked from the visible leaves
// up), and those whose box lies wholly outside the view. Every leaf they hold
// would be passed over by render_world anyway, so the frame is the same.
static bool walk_marks_visible = false;

static void mark_visible_nodes()
{
    walk_marks_visible = true;
    const size_t leaves = std::min(level.leaf_visible.size(), level.leaf_parent.size());
    for (size_t leaf = 1; leaf < leaves; leaf++) {
        if (!level.leaf_visible[leaf])
            continue;
        for (int32_t p = level.leaf_parent[leaf]; p >= 0 && level.node_marks[size_t(p)] != frame_stamp;
             p = level.node_parent[size_t(p)])
            level.node_marks[size_t(p)] = frame_stamp;
    }
}

static bool walk_enters(int32_t node)
{
    if (node < 0 || size_t(node) >= level.node_marks.size())
        return true;
    if (walk_marks_visible && level.node_marks[size_t(node)] != frame_stamp)
        return false;
    return !(view_planes_ready && outside_view(level.node_bounds[size_t(node)]));
}

// Clips one polygon or triangle and hands it to the screen stage.
static void clip_and_draw(const PolyVertex *records, const Vector3 *points, int n, int behind,
                          int texture)
{
    if (behind == 0) {
        draw_face_polygon(records, points, n, texture);
        return;
    }
    int m = near_clip_polygon(records, points, n, clip_records.data(), clip_points.data(),
                              int(clip_records.size()));
    if (m > 0)
        draw_face_polygon(clip_records.data(), clip_points.data(), m, texture);
}

static void render_face(int32_t face_index)
{
    if (!level_face_valid(face_index))
        return;
    int32_t &stamp = level.face_stamps[size_t(face_index)];
    if (stamp == frame_stamp)
        return;
    stamp = frame_stamp;

    const FaceRecord &record = level.face_records[size_t(face_index)];
    const int n = record.vertex_count;
    if (n < 3 || size_t(n) > view_points.size())
        return;

    // Turned away from the eye? (Decided before the near test: the outcome is
    // the same and this costs no transforms.)
    const BspFace &face = level.faces[size_t(face_index)];
    const BspPlane *face_plane = level_plane(face.plane);
    if (!face_plane)
        return;
    const BspPlane &plane = *face_plane;
    bool eye_in_front = level_plane_dot(plane, Camera.x, Camera.y, Camera.z) > plane.dist;
    if (eye_in_front ? face.side != 0 : face.side == 0)
        return;

    if (view_planes_ready && size_t(face_index) < level.face_bounds.size() &&
        outside_view(level.face_bounds[size_t(face_index)]))
        return;

    const PolyVertex *records = &level.face_vertices[size_t(record.first_vertex)];
    Vector3 *view = view_points.data();
    for (int i = 0; i < n; i++)
        transform_point(&view_matrix, records[i].x, records[i].y, records[i].z, &view[i].x, &view[i].y,
                        &view[i].z);
    int behind = count_behind(view, n);
    if (behind == n)
        return;

    int32_t polygons_before = render_stats.polygons_drawn;
    if (Settings.driver != DRIVER_SOFTWARE && behind > 0 && n > 3) {
        // Triangle fan, each triangle clipped by itself.
        for (int t = 1; t <= n - 2; t++) {
            int index[3];
            fan_triangle(t, index);
            PolyVertex tri_records[3];
            Vector3 tri_points[3];
            for (int j = 0; j < 3; j++) {
                tri_records[j] = records[index[j]];
                tri_points[j] = view[index[j]];
            }
            int tri_behind = count_behind(tri_points, 3);
            if (tri_behind == 3)
                continue;
            clip_and_draw(tri_records, tri_points, 3, tri_behind, record.texture);
        }
    } else {
        clip_and_draw(records, view, n, behind, record.texture);
    }
    if (render_stats.polygons_drawn != polygons_before)
        render_stats.faces_drawn++;
}

int render_world()
{
    render_stats = {};
    frame_stamp++;
    camera_update();
    view_planes_update();
    reserve_face_buffers();

    camera_leaf = find_leaf(Camera.x, Camera.z, -Camera.y, 1);
    if (!camera_leaf)
        fatal_error("Map file corrupt!");

    // The visible set of the camera's leaf. A leaf whose row lies outside the
    // visibility data (solid space has none: offset -1) sees every leaf.
    visible_leaf_count = 0;
    bool use_visibility = false;
    if (level.visibility && level.visibility_length > 0 && level.leaf_visible.size() > 0) {
        size_t visible_bytes = std::min(level.leaf_visible.size(), size_t(std::max(level.leaf_count, 0)));
        int32_t marked = visibility_decode_row(
            std::span<const uint8_t>(level.visibility, size_t(level.visibility_length)),
            camera_leaf->vis_offset, std::span<uint8_t>(level.leaf_visible.data(), visible_bytes));
        if (marked >= 0) {
            use_visibility = true;
            visible_leaf_count = marked;
        }
    }
    // The subtree skipping needs the tree read upwards, which a level has
    // unless a leaf hangs from two nodes.
    const bool skip_subtrees = world_view_cull && !level.node_parent.empty();
    walk_marks_visible = false;
    if (skip_subtrees && use_visibility)
        mark_visible_nodes();
    int listed = collect_leaves(camera_leaf, Camera.x, Camera.y, Camera.z, use_visibility, &visible_leaf_count,
                                skip_subtrees ? walk_enters : nullptr);

    if (impact_visible) {
        float x, y, z;
        transform_point(&view_matrix, impact_point[0], impact_point[1], impact_point[2], &x, &y, &z);
        project_point(x, y, z, &impact_screen_x, &impact_screen_y);
        impact_depth = z;
    }

    // Farthest leaf first; a row that marks leaves the walk cannot reach
    // leaves fewer entries listed than marked. The software frame is drawn
    // on every core once the walk has listed its polygons.
    if (Settings.driver == DRIVER_SOFTWARE)
        bands_begin(frame_bitmap, world_view_cull != 0);
    int draw = std::min(listed, visible_leaf_count);
    for (int i = draw - 1; i >= 0; i--) {
        const BspLeaf *leaf = level.visible_leaves[size_t(i)];
        const size_t leaf_index = size_t(leaf - level.leaves.data());
        if (view_planes_ready && leaf_index < level.leaf_bounds.size() &&
            outside_view(level.leaf_bounds[leaf_index]))
            continue;
        size_t first = leaf->first_marksurface;
        size_t end = std::min(first + leaf->marksurface_count, level.marksurfaces.size());
        for (size_t m = first; m < end; m++)
            render_face(level.marksurfaces[m]);
    }
    bands_finish();
    return 0;
}
