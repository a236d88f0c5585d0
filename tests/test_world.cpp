// The world renderer: visible set, face order and marking, near and back-face
// rejection, near clipping, the accelerated path's split, the screen stage;
// and whole frames of synthetic levels and the project's levels.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "assets/palette.h"
#include "level/level.h"
#include "level/traversal.h"
#include "raster/bitmap.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/settings.h"
#include "support/synthetic_level.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/world_cases.h"
#include "tools/common/colour_tables.h"
#include "level/entities.h"
#include "tools/common/pak_writer.h"

namespace {

using S = SyntheticLevel;

// A level vertex at engine (x, y, z); texture coordinates follow x and y.
PolyVertex V(float x, float y, float z, int32_t c = 128) { return {x, y, z, x, y, c}; }

// One record per polygon a drawer hook receives: its vertex count and its texture, or -1 when it
// came through the software observer, which is given no texture.
struct Drawn {
    int count;
    int texture;
};
// Global because the hooks are plain function pointers with no context argument; SetUp clears it,
// and tests clear it again before each frame whose output they compare.
std::vector<Drawn> drawn;

// Installed as accel_polygon_drawer, so every polygon the accelerated path emits lands here in
// draw order.
void record_accel(PolyVertex *const *, int count, int texture) { drawn.push_back({count, texture}); }
// Installed as polygon_observer for the software path, which passes no texture, so -1 is recorded
// in its place.
void record_software(PolyVertex *const *, int count) { drawn.push_back({count, -1}); }

// Both projections keep draw order, so expectations check the order of polygons as well as their
// contents.
std::vector<int> drawn_textures()
{
    std::vector<int> out;
    for (const Drawn &d : drawn)
        out.push_back(d.texture);
    return out;
}
std::vector<int> drawn_counts()
{
    std::vector<int> out;
    for (const Drawn &d : drawn)
        out.push_back(d.count);
    return out;
}

// Gives texture k the flat colour 7 + k, so six textures fill with 7 to 12 and never with the
// marker 0xEE or the light value 128 that other tests look for.
uint8_t texture_colour(int texture) { return uint8_t(7 + texture); }

// Each test starts from reset settings with lighting off, a 320 x 200 8-bit frame, the default
// camera, the recording hooks and no impact point; TearDown undoes the hooks, the driver and the
// light table and unloads the level, so one test's state cannot reach the next.
class World : public ::testing::Test {
protected:
    Bitmap *frame = nullptr;

    void SetUp() override
    {
        settings_reset();
        Settings.nolight = 1;
        use_mode(320, 200);
        Camera = {};
        drawn.clear();
        accel_polygon_drawer = record_accel;
        polygon_observer = record_software;
        impact_visible = 0;
    }
    void TearDown() override
    {
        // The renderer's frame pointer is cleared before the bitmap is freed, so it never points
        // at freed pixels.
        frame_bitmap = nullptr;
        bitmap_free(frame);
        accel_polygon_drawer = nullptr;
        polygon_observer = nullptr;
        light_table = nullptr;
        // Several tests switch to the accelerated driver, and the next test expects the software
        // one.
        Settings.driver = DRIVER_SOFTWARE;
        level_unload();
    }
    // Mode, viewport and frame bitmap change together, so projection and pixel counts agree on the
    // size.
    void use_mode(int w, int h)
    {
        Settings.screen_width = w;
        Settings.screen_height = h;
        set_viewport(0, 0, w, h);
        frame_bitmap = nullptr;
        bitmap_free(frame);
        frame = bitmap_create(8, w, h);
        frame_bitmap = frame;
    }
    // Presetting every pixel to a marker colour lets count_pixels find any pixel the frame left
    // unwritten.
    void fill(uint8_t colour) { std::memset(frame->pixels, colour, size_t(frame->width) * size_t(frame->height)); }
    size_t count_pixels(uint8_t colour) const
    {
        size_t n = 0;
        for (size_t i = 0; i < size_t(frame->width) * size_t(frame->height); i++)
            n += frame->pixels[i] == colour;
        return n;
    }
};

// Leaf 0 solid, leaf 1 around the eye (everything with qx below 10000).
void one_leaf_tree(S &s)
{
    // The eye at qx = 0 falls on the leaf-1 side; leaf 0 is made first so the solid leaf has index
    // 0.
    int p = s.plane(1, 0, 0, 10000);
    s.leaf();
    s.leaf();
    s.node(p, S::leaf_child(0), S::leaf_child(1));
}

// A wall across the view at engine depth z (file plane qy = z), facing an
// eye at the origin.
int wall(S &s, float z, float x0, float x1, float y0, float y1, int texture)
{
    // Side 1 turns the face's front back towards the eye at qy = 0.
    int p = s.plane(0, 1, 0, z);
    return s.face(p, 1, {V(x0, y0, z), V(x1, y0, z), V(x1, y1, z), V(x0, y1, z)}, texture);
}

// ---------------------------------------------------------------------------
// Visibility rows

TEST(VisibilityRow, DecodesRunsAndStopsAtTheEnds)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> lump;
        int64_t offset;
        size_t leaves;
        int32_t result;
        std::vector<int> marked;
    };
    // Bit i of a byte marks leaf i + 1 of its group of eight, so 0x05 marks leaves 1 and 3; a zero
    // byte is followed by a count of groups to skip, so in the second case leaf 1 is marked,
    // leaves 9 to 16 are skipped, and bit 1 of 0x02 gives leaf 18. The result is the number of
    // leaves marked, or -1 when the offset gives no row.
    const Case cases[] = {
        {"bits lowest first, leaf 0 has none", {0x05}, 0, 9, 2, {1, 3}},
        {"a zero byte skips 8 leaves per count", {0x01, 0x00, 0x01, 0x02}, 0, 24, 2, {1, 18}},
        {"row starting inside the lump", {0xFF, 0x80}, 1, 20, 1, {8}},
        {"bits past the leaf count are ignored", {0xFF}, 0, 4, 3, {1, 2, 3}},
        {"row running past the lump's end stops", {0x03}, 0, 100, 2, {1, 2}},
        {"run length missing at the end", {0x01, 0x00}, 0, 100, 1, {1}},
        {"offset -1: no row", {0xFF}, -1, 9, -1, {}},
        {"offset at the end: no row", {0xFF}, 1, 9, -1, {}},
        {"offset far past the end: no row", {0xFF}, 1 << 30, 9, -1, {}},
    };
    for (const Case &c : cases) {
        // Prefilled with 9 so a refused row can be seen to write nothing, while an accepted one
        // rewrites every entry to 0 or 255.
        std::vector<uint8_t> visible(c.leaves, 9);
        int32_t result = visibility_decode_row(c.lump, c.offset, visible);
        EXPECT_EQ(result, c.result) << c.what;
        if (result < 0) {
            EXPECT_EQ(visible, std::vector<uint8_t>(c.leaves, 9)) << c.what;
            continue;
        }
        std::vector<uint8_t> expect(c.leaves, 0);
        for (int leaf : c.marked)
            expect[size_t(leaf)] = 255;
        EXPECT_EQ(visible, expect) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Near clipping

TEST(NearClip, EdgeMovesTheBehindPointFromTheFrontOne)
{
    // f = (31 - 20) / (31 - 11) = 0.55; light 10 + trunc(10 * 0.55) = 15.
    for (bool front_first : {true, false}) {
        PolyVertex front = {0, 0, 0, 2, 4, 10}, back = {0, 0, 0, 12, -6, 20};
        Vector3 pf = {0, 10, 31}, pb = {20, -10, 11};
        // In either argument order only the vertex behind z = 20 is moved onto it; the one in
        // front keeps its light and position.
        if (front_first)
            near_clip_edge(&front, &back, &pf, &pb);
        else
            near_clip_edge(&back, &front, &pb, &pf);
        EXPECT_EQ(back.c, 15);
        // Each value moves 0.55 of the way from the front vertex: u from 2 towards 12, v from 4
        // towards -6, x from 0 towards 20, y from 10 towards -10.
        EXPECT_FLOAT_EQ(back.u, 2 + 10 * 0.55f);
        EXPECT_FLOAT_EQ(back.v, 4 - 10 * 0.55f);
        EXPECT_FLOAT_EQ(pb.x, 20 * 0.55f);
        EXPECT_FLOAT_EQ(pb.y, 10 - 20 * 0.55f);
        EXPECT_EQ(pb.z, 20.0f);
        EXPECT_EQ(front.c, 10);
        EXPECT_EQ(pf.z, 31.0f);
    }
}

TEST(NearClip, EdgeLeavesPairsOnOneSideAlone)
{
    struct Case {
        float za, zb;
    };
    // Both in front, both exactly on the near plane, both behind, and both in front in falling
    // order: no edge crosses z = 20, so nothing changes; a depth of exactly 20 counts as in front.
    for (Case c : {Case{20, 30}, Case{20, 20}, Case{19.9f, 5}, Case{40, 25}}) {
        PolyVertex a = {1, 2, 3, 4, 5, 6}, b = {7, 8, 9, 10, 11, 12};
        Vector3 pa = {1, 1, c.za}, pb = {2, 2, c.zb};
        near_clip_edge(&a, &b, &pa, &pb);
        EXPECT_EQ(pa.z, c.za);
        EXPECT_EQ(pb.z, c.zb);
        EXPECT_EQ(a.c, 6);
        EXPECT_EQ(b.c, 12);
        EXPECT_EQ(b.u, 10.0f);
    }
}

TEST(NearClip, PolygonStartsWhereItComesBackInFront)
{
    // Square in the plane y = 0; vertex 2 behind.
    const Vector3 points[4] = {{0, 0, 60}, {40, 0, 60}, {40, 0, 10}, {0, 0, 30}};
    PolyVertex records[4];
    for (int i = 0; i < 4; i++)
        records[i] = {0, 0, 0, 0, 0, 100 * i};
    PolyVertex out[8];
    Vector3 out_points[8];
    // Vertex i carries light 100 * i, so the output order can be read back from c.
    int m = near_clip_polygon(records, points, 4, out, out_points, 8);
    ASSERT_EQ(m, 5);
    // Entry point on edge 2-3, vertices 3, 0, 1, exit point on edge 1-2.
    EXPECT_EQ(out_points[0].z, 20.0f);
    EXPECT_FLOAT_EQ(out_points[0].x, 40.0f * 0.5f); // from (0,30) towards (40,10): f = 0.5
    // The entry point lies between vertex 3 (light 300) and vertex 2 (light 200): 300 + trunc(-100
    // * 0.5) = 250.
    EXPECT_EQ(out[0].c, 300 + int(-100 * 0.5f));
    EXPECT_EQ(out[1].c, 300);
    EXPECT_EQ(out[2].c, 0);
    EXPECT_EQ(out[3].c, 100);
    EXPECT_EQ(out_points[4].z, 20.0f);
    EXPECT_EQ(out_points[4].x, 40.0f);
    // The exit point runs from vertex 1 at depth 60 towards vertex 2 at depth 10: f = (60 - 20) /
    // (60 - 10) = 0.8, so the light is 100 + 80 = 180.
    EXPECT_EQ(out[4].c, 100 + int(100 * (40.0f / 50.0f)));

    // Two behind: a quadrilateral; all behind: nothing; none: unchanged.
    const Vector3 two[4] = {{0, 0, 60}, {40, 0, 60}, {40, 0, 10}, {0, 0, 10}};
    // Each of the two crossing edges adds a point and two vertices drop, so four remain.
    EXPECT_EQ(near_clip_polygon(records, two, 4, out, out_points, 8), 4);
    const Vector3 none[3] = {{0, 0, 1}, {40, 0, 19.99f}, {40, 0, 10}};
    EXPECT_EQ(near_clip_polygon(records, none, 3, out, out_points, 8), 0);
    const Vector3 all[3] = {{0, 0, 20}, {40, 0, 60}, {40, 0, 20}};
    // Depths of exactly 20 are kept, and the vertices come out in their own order from vertex 0,
    // so out[2] is vertex 2 with light 200.
    ASSERT_EQ(near_clip_polygon(records, all, 3, out, out_points, 8), 3);
    EXPECT_EQ(out_points[0].z, 20.0f);
    EXPECT_EQ(out[2].c, 200);
    // A result that does not fit is refused, not written past the end.
    EXPECT_EQ(near_clip_polygon(records, points, 4, out, out_points, 4), -1);
}

// ---------------------------------------------------------------------------
// Whole frames through render_world

TEST_F(World, QuadWithOneVertexBehindIsAPentagonOrTwoTriangles)
{
    // A floor diamond below the eye; only vertex 1 lies nearer than 20.
    S s;
    one_leaf_tree(s);
    // The plane qz = -50 is engine Y = 50, below the eye, since engine Y is -qz.
    int floor = s.plane(0, 0, 1, -50, 2); // engine Y = 50, eye above it
    // Only vertex 1, at depth 10, lies nearer than 20.
    int quad = s.face(floor, 0, {V(-50, 50, 60), V(0, 50, 10), V(50, 50, 60), V(0, 50, 110)});
    // The triangle also has one vertex at depth 10, so both paths draw it clipped to four
    // vertices.
    int tri = s.face(floor, 0, {V(-40, 50, 60), V(-30, 50, 10), V(-20, 50, 110)}, 1);
    std::vector<PolyVertex> hexagon;
    // Radius 40 around depth 200: every vertex is far beyond the near plane, so the hexagon keeps
    // all six.
    for (int i = 0; i < 6; i++) {
        double a = i * std::numbers::pi / 3;
        hexagon.push_back(V(float(40 * std::cos(a)), 50, float(200 + 40 * std::sin(a))));
    }
    int hex = s.face(floor, 0, hexagon, 2);
    s.leaf_holds(1, {quad, tri, hex});
    s.textures(3, 16, texture_colour);
    s.finish();

    // Software: one polygon per face, the quad clipped to five vertices.
    render_world();
    // Faces come out in the order the leaf holds them: quad, triangle, hexagon.
    EXPECT_EQ(drawn_counts(), (std::vector<int>{5, 4, 6}));
    EXPECT_EQ(render_stats.faces_drawn, 3);
    EXPECT_EQ(render_stats.polygons_drawn, 3);

    // Accelerated: the quad as the fan (0,1,2) clipped to 4 and (0,2,3)
    // unclipped; the triangle and the unclipped hexagon whole.
    Settings.driver = DRIVER_GLIDE;
    drawn.clear();
    render_world();
    EXPECT_EQ(drawn_counts(), (std::vector<int>{4, 3, 4, 6}));
    EXPECT_EQ(drawn_textures(), (std::vector<int>{0, 0, 1, 2}));
    EXPECT_EQ(render_stats.faces_drawn, 3);
    // Four polygons come from three faces because the quad is split into two fan triangles.
    EXPECT_EQ(render_stats.polygons_drawn, 4);
}

TEST_F(World, FacesBehindTheNearPlaneOrTurnedAwayAreSkipped)
{
    S s;
    one_leaf_tree(s);
    // At depth 19.5 the wall lies wholly behind the near plane and is skipped; at depth 20 it lies
    // on the plane and is drawn unclipped.
    int shown = wall(s, 100, -10, 10, -10, 10, 0);
    int behind = wall(s, 19.5f, -10, 10, -10, 10, 1);
    int at_near = wall(s, 20, -10, 10, -10, 10, 2);
    // Side 0 on the plane qy = 100 turns this face's front away from the eye, so it is rejected as
    // turned away.
    int away = s.face(s.plane(0, 1, 0, 100), 0, {V(-10, -10, 100), V(10, -10, 100), V(10, 10, 100)}, 3);
    s.leaf_holds(1, {shown, behind, at_near, away});
    s.finish();
    Settings.driver = DRIVER_GLIDE;
    render_world();
    EXPECT_EQ(drawn_textures(), (std::vector<int>{0, 2}));
    EXPECT_EQ(drawn_counts(), (std::vector<int>{4, 4})); // depth exactly 20 is not clipped
}

TEST_F(World, EyeOnAFacePlaneSeesOnlyItsBackSide)
{
    struct Case {
        float dist; // plane qy = dist; the eye is at qy = 0
        int texture;
    };
    // With dist -1 the eye is in front of the plane and sees the front face (texture 0); with the
    // eye exactly on the plane (0) or behind it (1), only the back face (texture 1) is drawn.
    for (Case c : {Case{-1, 0}, Case{0, 1}, Case{1, 1}}) {
        S s;
        one_leaf_tree(s);
        int p = s.plane(0, 1, 0, c.dist);
        int front = s.face(p, 0, {V(-10, -10, 100), V(10, -10, 100), V(10, 10, 100)}, 0);
        int back = s.face(p, 1, {V(-10, -10, 100), V(10, -10, 100), V(10, 10, 100)}, 1);
        s.leaf_holds(1, {front, back});
        s.finish();
        Settings.driver = DRIVER_GLIDE;
        drawn.clear();
        render_world();
        EXPECT_EQ(drawn_textures(), std::vector<int>{c.texture}) << c.dist;
    }
}

// Two leaves split at qy = 500: leaf 1 holds the eye, leaf 2 lies beyond.
// Faces: near (texture 0) in leaf 1, shared (1) in both, far (2) in leaf 2.
void two_room_level(S &s, int32_t camera_vis_offset, std::vector<uint8_t> visibility)
{
    // Leaf 0 is solid; leaf 1 gets the tested visibility offset and leaf 2 offset 0. The node
    // sends qy above 500 to leaf 2 and the eye at qy = 0 to leaf 1.
    int split = s.plane(0, 1, 0, 500);
    s.leaf();
    s.leaf(camera_vis_offset);
    s.leaf(0);
    s.node(split, S::leaf_child(2), S::leaf_child(1));
    int near = wall(s, 300, -100, -20, -10, 10, 0);
    int shared = wall(s, 400, -10, 10, -10, 10, 1);
    int far = wall(s, 600, 20, 100, -10, 10, 2);
    // The shared face is listed in both leaves so the test can check it is drawn only once per
    // frame.
    s.leaf_holds(1, {near, shared});
    s.leaf_holds(2, {shared, far});
    s.visibility = std::move(visibility);
    s.finish();
}

TEST_F(World, FarthestLeafFirstAndEachFaceOnce)
{
    S s;
    two_room_level(s, 0, {});
    Settings.driver = DRIVER_GLIDE;
    // Two frames in a row check that the once-per-face marks from the first frame do not hide
    // faces in the second.
    for (int frame_number = 0; frame_number < 2; frame_number++) {
        drawn.clear();
        render_world();
        // Leaf 2, the farther, comes first with shared (1) and far (2); leaf 1 then adds near (0)
        // without repeating shared.
        EXPECT_EQ(drawn_textures(), (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(visible_leaf_count, 2);
        EXPECT_EQ(S::leaf_index(camera_leaf), 1);
    }
}

TEST_F(World, VisibilityRowOfTheCameraLeafChoosesTheLeaves)
{
    struct Case {
        const char *what;
        int32_t offset;
        std::vector<uint8_t> lump;
        std::vector<int> textures;
    };
    // {1, 2, 0} is both leaves, farthest first, and {0, 1} is leaf 1 alone, in the order the
    // camera leaf holds its faces; an offset of -1, or one past the lump, gives every leaf.
    const Case cases[] = {
        {"row marks the camera leaf only", 0, {0x01}, {0, 1}},
        {"row marks both leaves", 1, {0x01, 0x03}, {1, 2, 0}},
        {"row marks only the other leaf: just the camera leaf", 0, {0x02}, {0, 1}},
        {"no row (-1): every leaf", -1, {0x01}, {1, 2, 0}},
        {"row past the lump: every leaf", 7, {0x01}, {1, 2, 0}},
        {"row marks nothing", 0, {0x00, 0x01}, {}},
    };
    for (const Case &c : cases) {
        S s;
        two_room_level(s, c.offset, c.lump);
        Settings.driver = DRIVER_GLIDE;
        drawn.clear();
        render_world();
        EXPECT_EQ(drawn_textures(), c.textures) << c.what;
    }
}

TEST_F(World, FaceOfManyVerticesClippedToOneMore)
{
    // A 20-gon on the floor whose nearest vertex alone lies behind the near plane.
    S s;
    one_leaf_tree(s);
    std::vector<PolyVertex> ring;
    for (int i = 0; i < 20; i++) {
        // Radius 60 around depth 79: vertex 0 sits at depth 19 and its neighbours at 79 - 60
        // cos(pi/10), about 21.9, so only one vertex is behind the near plane and the clip yields
        // 21.
        double a = -std::numbers::pi / 2 + i * std::numbers::pi / 10;
        ring.push_back(V(float(60 * std::cos(a)), 50, float(79 + 60 * std::sin(a))));
    }
    int face = s.face(s.plane(0, 0, 1, -50, 2), 0, ring);
    s.leaf_holds(1, {face});
    s.textures(1, 16, texture_colour);
    s.finish();
    // The level's polygon buffer is exactly the clipped count, so the 21 clipped vertices must fit
    // with no spare room.
    ASSERT_EQ(level.poly_buffer.size(), 21u);
    render_world();
    EXPECT_EQ(drawn_counts(), std::vector<int>{21});
}

TEST_F(World, ImpactPointIsProjectedWhileVisible)
{
    S s;
    one_leaf_tree(s);
    s.finish();
    impact_point[0] = 40;
    impact_point[1] = -20;
    impact_point[2] = 80;
    // Zeroed so that an untouched depth shows the point was not projected.
    impact_depth = 0;
    render_world();
    EXPECT_EQ(impact_depth, 0.0f); // not shown: untouched
    impact_visible = 1;
    render_world();
    // Projection divides by depth and scales by half the screen: x = 160 + 160 * 40 / 80 = 240, y
    // = 100 + 100 * (-20) / 80 = 75, so engine Y grows downwards on screen.
    EXPECT_FLOAT_EQ(impact_depth, 80);
    EXPECT_FLOAT_EQ(impact_screen_x, 160 + 160 * 0.5f);
    EXPECT_FLOAT_EQ(impact_screen_y, 100 - 100 * 0.25f);
    impact_point[2] = -80; // behind the eye: projected through the negative depth
    render_world();
    // Negative depth is not rejected: x = 160 + 160 * 40 / -80 = 80.
    EXPECT_FLOAT_EQ(impact_depth, -80);
    EXPECT_FLOAT_EQ(impact_screen_x, 160 - 160 * 0.5f);
    impact_visible = 0;
}

TEST_F(World, UnplaceableCameraIsFatal)
{
    S s;
    one_leaf_tree(s);
    s.finish();
    // Points the tree's only node at plane 5, past the single plane one_leaf_tree made, so the
    // camera cannot be placed and render_world must exit with code 1.
    level.nodes[0].plane = 5;
    EXPECT_EXIT(render_world(), ::testing::ExitedWithCode(1), "Map file corrupt!");
}

// A closed box of six faces around the eye, each facing inwards.
void box_level(S &s, float half)
{
    one_leaf_tree(s);
    const float h = half;
    std::vector<int> faces;
    // Collects each face's index so the one leaf can hold all six.
    auto quad = [&](int plane, int side, PolyVertex a, PolyVertex b, PolyVertex c, PolyVertex d, int t) {
        faces.push_back(s.face(plane, side, {a, b, c, d}, t));
    };
    // Engine X = qx, Y = -qz, Z = qy.
    quad(s.plane(1, 0, 0, h), 1, V(h, -h, -h), V(h, -h, h), V(h, h, h), V(h, h, -h), 0);
    quad(s.plane(1, 0, 0, -h), 0, V(-h, -h, -h), V(-h, h, -h), V(-h, h, h), V(-h, -h, h), 1);
    quad(s.plane(0, 1, 0, h), 1, V(-h, -h, h), V(-h, h, h), V(h, h, h), V(h, -h, h), 2);
    quad(s.plane(0, 1, 0, -h), 0, V(-h, -h, -h), V(h, -h, -h), V(h, h, -h), V(-h, h, -h), 3);
    quad(s.plane(0, 0, 1, -h, 2), 0, V(-h, h, -h), V(h, h, -h), V(h, h, h), V(-h, h, h), 4);
    quad(s.plane(0, 0, 1, h, 2), 1, V(-h, -h, -h), V(-h, -h, h), V(h, -h, h), V(h, -h, -h), 5);
    s.leaf_holds(1, faces);
    s.textures(6, 16, texture_colour);
    s.finish();
}

TEST_F(World, ClosedRoomLeavesNoPixelUnwritten)
{
    S s;
    box_level(s, 200);
    // A fixed seed gives the same views on every run.
    std::mt19937 random(12345);
    // Positions within 150 of the centre keep the eye inside a box of half-size 200; bank is
    // divided by 100 below, so its range is a hundredth of yaw's and pitch's.
    std::uniform_real_distribution<float> angle(-1000, 1000), place(-150, 150);
    polygon_observer = nullptr;
    // The large mode projects vertices near the eye far beyond the screen;
    // fewer views keep the sanitizer build quick.
    for (auto [w, h, views] : {std::tuple{320, 200, 40}, std::tuple{1600, 1200, 8}}) {
        use_mode(w, h);
        for (int i = 0; i < views; i++) {
            Camera = {};
            // View 0 keeps the default camera at the box centre.
            if (i > 0) {
                Camera.x = place(random);
                Camera.y = place(random);
                Camera.z = place(random);
                Camera.yaw = angle(random);
                Camera.pitch = angle(random);
                Camera.bank = angle(random) / 100;
            }
            // Any pixel still at 0xEE after the frame is a gap between the box's faces.
            fill(0xEE);
            render_world();
            ASSERT_EQ(count_pixels(0xEE), 0u) << w << "x" << h << " view " << i << " at " << Camera.x << ","
                                              << Camera.y << "," << Camera.z << " yaw " << Camera.yaw
                                              << " pitch " << Camera.pitch << " bank " << Camera.bank;
        }
    }
}

// A wall that shows a 96 x 224 texture exactly once, squarely in front of
// the eye: along the middle row the texture's columns come in order from its
// first to its last, and down the middle column its rows; nothing repeats
// or wraps (a texture with sides that are not powers of two is drawn from a
// stretched copy, its coordinates stretched alike).
TEST_F(World, OddSizedTextureShowsOnceAcrossItsFace)
{
    const float D = 200; // the wall's distance
    for (bool columns : {true, false}) {
        SCOPED_TRACE(columns ? "columns" : "rows");
        BspBuilder b;
        b.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
        BspBuilderTexture t = bsp_pattern_texture("door", 96, 224);
        // Texel value 1 + the column (or row) of level 0 it stands for.
        for (int k = 0; k < 4; k++)
            for (uint32_t y = 0; y < 224u >> k; y++)
                for (uint32_t x = 0; x < 96u >> k; x++)
                    t.mips[k][size_t(y) * (96u >> k) + x] = uint8_t(1 + (columns ? x << k : (y << k) * 96 / 224));
        b.textures.push_back(t);
        const int plane = b.add_plane(0, 1, 0, D, 1);
        // One whole copy, the second along each axis (a wrap shows there).
        b.add_texinfo({1, 0, 0, 48 + 96}, {0, 0, -1, 112 + 224}, 0);
        b.add_face(uint16_t(plane), 1, 0, {{-48, D, -112}, {-48, D, 112}, {48, D, 112}, {48, D, -112}});
        b.marksurfaces = {0};
        b.add_node(plane, -1, -2, 0, 1);
        b.add_leaf(-1, 0, 0, -2);
        b.add_leaf(0, 0, 1);
        // A row with bit 0 set, marking leaf 1.
        b.visibility = {0x01};
        b.model_headnodes = {0};
        ASSERT_EQ(bsp_load(b.build()), 0);
        polygon_observer = nullptr;
        Camera = {};
        fill(0);
        render_world();
        std::vector<int> seen; // the run of texel values along the middle line
        const int n = columns ? frame->width : frame->height;
        for (int i = 0; i < n; i++) {
            const int x = columns ? i : frame->width / 2, y = columns ? frame->height / 2 : i;
            const int value = bitmap_row(frame, y)[x];
            // Zero is the cleared background, and texel values start at 1.
            if (value != 0)
                seen.push_back(value);
        }
        ASSERT_GT(seen.size(), 60u);
        EXPECT_LE(seen.front(), 3) << "starts at the texture's first texels";
        EXPECT_GE(seen.back(), 94) << "ends at its last";
        for (size_t i = 1; i < seen.size(); i++)
            ASSERT_GE(seen[i], seen[i - 1]) << "goes back at " << i << ": the picture repeats";
        level_unload();
    }
}

TEST_F(World, LitPathDrawsThroughTheLightTable)
{
    S s;
    box_level(s, 200);
    // Entry level * 256 + colour holds the level itself, so any pixel drawn through the table
    // takes its vertex light rather than its texture colour.
    std::vector<uint8_t> table(65536);
    for (size_t i = 0; i < table.size(); i++)
        table[i] = uint8_t(i >> 8); // the light level itself
    light_table = table.data();
    Settings.nolight = 0;
    fill(0xEE);
    render_world();
    // V gives every vertex light 128, and the box covers the whole 320 x 200 frame.
    EXPECT_EQ(count_pixels(128), size_t(320 * 200)); // every vertex has light 128
    Settings.nolight = 1;
    render_world();
    // With lighting off the table is bypassed, and pixels keep their texture colours 7 to 12.
    EXPECT_EQ(count_pixels(128), 0u);
    light_table = nullptr;
}

// ---------------------------------------------------------------------------
// Screen stage

TEST(ScreenStage, MipLevelByNearestDepth)
{
    struct Case {
        float z;
        int width, mip;
    };
    // At width 320, depths up to 320 keep level 0, the level rises just past 320 and again just
    // past 1280, and it never goes beyond 3, however far the depth.
    const Case cases[] = {{20, 320, 0},   {320, 320, 0},    {320.5f, 320, 1}, {640, 320, 1},
                          {1280, 320, 2}, {1280.1f, 320, 3}, {1e30f, 320, 3}, {321, 321, 1}};
    for (Case c : cases)
        EXPECT_EQ(mip_level_for_depth(c.z, c.width), c.mip) << c.z << " " << c.width;
}

TEST(ScreenStage, MipCoordinatesTruncateThenShift)
{
    struct Case {
        float value;
        int mip;
        float result;
    };
    // Truncation toward zero comes first, then an arithmetic shift that rounds down: -3.7 becomes
    // -3, and -3 >> 2 is -1; -0.5 becomes 0 and stays 0; 5e9 saturates to INT32_MAX before the
    // shift.
    const Case cases[] = {{-3.7f, 2, -1}, {13.9f, 2, 3}, {-0.5f, 1, 0}, {-1, 1, -1}, {7.99f, 3, 0},
                          {-8.5f, 3, -1}, {5e9f, 3, float(INT32_MAX >> 3)}};
    for (Case c : cases)
        EXPECT_EQ(mip_coordinate(c.value, c.mip), c.result) << c.value << " >> " << c.mip;
}

TEST(ScreenStage, ScreenCoordinatesTruncateAndSaturate)
{
    // Truncation is toward zero, so -0.5 gives 0 and -1.5 gives -1; values out of range clamp to
    // plus or minus SCREEN_COORD_LIMIT, and NaN gives 0.
    EXPECT_EQ(screen_coord(319.9f), 319.0f);
    EXPECT_EQ(screen_coord(-0.5f), 0.0f);
    EXPECT_EQ(screen_coord(-1.5f), -1.0f);
    EXPECT_EQ(screen_coord(3e20f), SCREEN_COORD_LIMIT);
    EXPECT_EQ(screen_coord(-INFINITY), -SCREEN_COORD_LIMIT);
    EXPECT_EQ(screen_coord(NAN), 0.0f);
}

// One polygon given by screen points, with whether polygon_on_screen should keep it (1) or reject
// it (0).
struct ScreenCase {
    const char *what;
    std::vector<std::pair<float, float>> points;
    int draw;
};

TEST(ScreenStage, RejectionByTheScreenRectangle)
{
    Settings.screen_width = 320;
    Settings.screen_height = 200;
    // A polygon is rejected only when all its vertices lie beyond one side of the 0..319 by 0..199
    // rectangle; in the last case every vertex is off screen, yet the polygon is kept because an
    // edge passes through.
    const ScreenCase cases[] = {
        {"a vertex at 319 (from 319.9) is inside", {{319, 100}, {400, 100}, {400, 150}}, 1},
        {"a vertex at 0 (from -0.5) is inside", {{0, 100}, {-40, 100}, {-40, 150}}, 1},
        {"all left, spanning above and below", {{-10, -50}, {-5, 300}, {-20, 100}}, 0},
        {"all right", {{320, 0}, {400, 10}, {330, 199}}, 0},
        {"all above", {{-10, -1}, {400, -5}, {100, -100}}, 0},
        {"all below", {{-10, 200}, {400, 205}, {100, 900}}, 0},
        {"covering the screen", {{-100, -100}, {1000, -100}, {1000, 1000}, {-100, 1000}}, 1},
        {"edge crossing the screen", {{-50, 100}, {100, -50}, {-50, -50}}, 1},
    };
    for (const ScreenCase &c : cases) {
        // Every vertex is given depth 100; only x and y take part in the test.
        std::vector<PolyVertex> v;
        for (auto [x, y] : c.points)
            v.push_back({x, y, 100, 0, 0, 0});
        std::vector<PolyVertex *> p;
        for (PolyVertex &x : v)
            p.push_back(&x);
        EXPECT_EQ(polygon_on_screen(p.data(), int(p.size())), c.draw) << c.what;
    }
}

TEST(ScreenStage, EdgeCrossesScreen)
{
    Settings.screen_width = 100;
    Settings.screen_height = 100;
    struct Case {
        const char *what;
        int x1, y1, x2, y2, result;
    };
    // An edge counts as crossing when it meets one of the lines x = 0, x = W - 1, y = 0 or y = H -
    // 1, or runs along a column or row in range, even outside the rectangle, as the first and
    // sixth cases show; the INT_MIN and INT_MAX cases check that the arithmetic does not overflow.
    const Case cases[] = {
        {"vertical inside the columns", 50, -10, 50, -5, 1},
        {"vertical at the right border", 100, -10, 100, 500, 0},
        {"horizontal inside the rows", -10, 99, 300, 99, 1},
        {"horizontal below", -10, 100, 300, 100, 0},
        {"crosses x = 0 within its extent", -10, 50, 10, 60, 1},
        {"corner cut off the screen still crosses the border lines", -10, 5, 5, -10, 1},
        {"beyond the corner", -10, -20, -20, -10, 0},
        {"crosses x = W - 1", 90, -5, 110, -50, 1},
        {"crosses y = H - 1 only", -200, 90, -100, 110, 1},
        {"extremes do not overflow", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1},
        {"extremes beyond one corner", INT_MIN, -1, -1, INT_MIN, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(edge_crosses_screen(c.x1, c.y1, c.x2, c.y2), c.result) << c.what;
}

// ---------------------------------------------------------------------------
// Whole levels (tests/support/world_cases.h)

INSTANTIATE_TEST_SUITE_P(ProjectLevels, WholeLevel, ::testing::ValuesIn(project_levels()), level_source_name);

} // namespace
