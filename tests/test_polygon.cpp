// Polygon scan conversion: coverage, clipping, interpolation set-up, edge lists
// and the fixed-point conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "assets/palette.h"
#include "raster/bitmap.h"
#include "raster/fixed.h"
#include "raster/polygon.h"
#include "raster/spans.h"

namespace {

// An 8-bit Bitmap filled with one value, freed at the end of the test.
struct Target {
    Bitmap *bitmap;
    Target(int width, int height, uint8_t fill = 0) : bitmap(bitmap_create(8, width, height))
    {
        std::memset(bitmap->pixels, fill, size_t(width) * size_t(height));
    }
    ~Target() { bitmap_free(bitmap); }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
    uint8_t at(int x, int y) const { return bitmap_row(bitmap, y)[x]; }
    std::vector<uint8_t> pixels() const
    {
        return std::vector<uint8_t>(bitmap->pixels, bitmap->pixels + size_t(bitmap->width) *
                                                                         size_t(bitmap->height));
    }
};

PolyVertex vtx(float x, float y, int32_t c = 0, float u = 0, float v = 0, float z = 1)
{
    return PolyVertex{x, y, z, u, v, c};
}

void draw(Bitmap *target, int type, const Bitmap *texture, std::vector<PolyVertex> vertices)
{
    std::vector<PolyVertex *> pointers;
    for (PolyVertex &v : vertices)
        pointers.push_back(&v);
    draw_polygon(target, type, texture, int(vertices.size()), pointers.data());
}

// A target whose rows lie apart inside one heap block, with guard bytes
// before, between and after them; the block starts filled with GUARD. A write
// outside the clip rectangle changes a byte that touched_outside counts, in
// any build; and as the block has exactly its size, the address sanitizer
// also sees a write past either end. Rows stay 4-byte aligned, as in a
// Bitmap of bitmap_create.
struct GuardedTarget {
    static constexpr int SIDE = 16; // guard bytes left and right of a row
    static constexpr int ROWS = 2;  // guard rows above and below
    static constexpr uint8_t GUARD = 0xA5;
    int width, height, pitch;
    std::vector<uint8_t> block;
    Bitmap *bitmap;

    GuardedTarget(int w, int h)
        : width(w), height(h), pitch(SIDE + ((w + 3) & ~3) + SIDE),
          block(size_t(pitch) * size_t(h + 2 * ROWS), GUARD), bitmap(bitmap_create(8, w, h))
    {
        bitmap_attach(bitmap, row(0), true);
        for (int y = 0; y < h; y++)
            bitmap->rows[y] = row(y);
    }
    ~GuardedTarget() { bitmap_free_header(bitmap); }
    GuardedTarget(const GuardedTarget &) = delete;
    GuardedTarget &operator=(const GuardedTarget &) = delete;

    uint8_t *row(int y) { return block.data() + size_t(ROWS + y) * size_t(pitch) + SIDE; }
    bool in_clip(int x, int y) const
    {
        return x >= std::max(bitmap->clip_left, 0) && x < std::min(bitmap->clip_right, width) &&
               y >= std::max(bitmap->clip_top, 0) && y < std::min(bitmap->clip_bottom, height);
    }
    // Bytes of the block outside the clip rectangle (cut to the target) that
    // no longer hold GUARD.
    int touched_outside() const
    {
        int touched = 0;
        for (size_t i = 0; i < block.size(); i++) {
            const int x = int(i % size_t(pitch)) - SIDE, y = int(i / size_t(pitch)) - ROWS;
            touched += !in_clip(x, y) && block[i] != GUARD;
        }
        return touched;
    }
};

// A texture whose texels all differ within a row and a column (none is 0).
// With guard bytes, its store lies in the middle of one heap block of exactly
// its size plus that many bytes of GUARD on either side (a value no texel of
// a texture up to 16 x 16 has): a read just outside the texture takes a GUARD
// byte, which shows in what is drawn, and one past the block is a read the
// address sanitizer sees. Without them the store is bitmap_create's own.
struct Texture {
    static constexpr uint8_t GUARD = 0xEE;
    Bitmap *bitmap;
    std::vector<uint8_t> block;
    Texture(int width, int height, int guard_bytes = 0) : bitmap(bitmap_create(8, width, height))
    {
        if (guard_bytes > 0) {
            block.assign(size_t(width) * size_t(height) + 2 * size_t(guard_bytes), GUARD);
            bitmap_attach(bitmap, block.data() + guard_bytes, true);
        }
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                bitmap_row(bitmap, y)[x] = uint8_t(1 + (x + 7 * y) % 255);
    }
    ~Texture()
    {
        if (block.empty())
            bitmap_free(bitmap);
        else
            bitmap_free_header(bitmap);
    }
    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;
};

// Installs a light table for the duration of a test: row l maps colour t to
// (t + 37 * l) mod 256, so both the row and the column show in the result.
struct LightTable {
    std::vector<uint8_t> table = std::vector<uint8_t>(65536);
    uint8_t *saved = light_table;
    LightTable()
    {
        for (int l = 0; l < 256; l++)
            for (int t = 0; t < 256; t++)
                table[size_t(l * 256 + t)] = uint8_t(t + 37 * l);
        light_table = table.data();
    }
    ~LightTable() { light_table = saved; }
};

// Fills rgb_table for the duration of a test with values that tell the
// 15-bit colours apart (none of the colours drawn here maps to 0).
struct RgbTable {
    std::vector<uint8_t> saved = std::vector<uint8_t>(rgb_table, rgb_table + sizeof rgb_table);
    RgbTable()
    {
        for (int i = 0; i < 32768; i++)
            rgb_table[i] = uint8_t(1 + i % 251);
    }
    ~RgbTable() { std::copy(saved.begin(), saved.end(), rgb_table); }
};

int count_value(const Target &t, uint8_t value)
{
    std::vector<uint8_t> p = t.pixels();
    return int(std::count(p.begin(), p.end(), value));
}

TEST(Polygon, SmallTriangleCoversTopLeftRule)
{
    Target t(10, 10);
    draw(t.bitmap, POLY_FLAT, nullptr, {vtx(0, 0, 7), vtx(4, 0, 7), vtx(0, 4, 7)});
    const int lengths[4] = {4, 3, 2, 1};
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(t.at(x, y), (y < 4 && x < lengths[y]) ? 7 : 0) << x << "," << y;
}

TEST(Polygon, AdjacentSquaresMeetWithoutOverlapOrGap)
{
    Target t(12, 10);
    draw(t.bitmap, POLY_FLAT, nullptr, {vtx(2, 2, 1), vtx(6, 2), vtx(6, 6), vtx(2, 6)});
    draw(t.bitmap, POLY_FLAT, nullptr, {vtx(6, 2, 2), vtx(10, 2), vtx(10, 6), vtx(6, 6)});
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) {
            int expected = (y >= 2 && y < 6) ? (x >= 2 && x < 6 ? 1 : x >= 6 && x < 10 ? 2 : 0) : 0;
            EXPECT_EQ(t.at(x, y), expected) << x << "," << y;
        }
}

TEST(Polygon, ShadeInterpolatesAlongEdgesAndSpans)
{
    // Horizontal gradient: the span steps c by one per pixel.
    Target across(20, 6);
    draw(across.bitmap, POLY_SHADED, nullptr,
         {vtx(0, 0, 0), vtx(16, 0, 16), vtx(16, 4, 16), vtx(0, 4, 0)});
    // Vertical gradient: the edges step c by one per row.
    Target down(6, 12);
    draw(down.bitmap, POLY_SHADED, nullptr,
         {vtx(0, 0, 0), vtx(4, 0, 0), vtx(4, 8, 8), vtx(0, 8, 8)});
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(across.at(x, y), x) << x << "," << y;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(down.at(x, y), y) << x << "," << y;
}

TEST(Polygon, TexturedTypesMapTexelsOntoAlignedSquare)
{
    // A screen-aligned square with u = x, v = y at constant depth: every
    // textured type (affine or perspective, masked, lit at level 0 through an
    // identity row) shows texel (x, y) at pixel (x, y).
    LightTable light;
    for (int t = 0; t < 256; t++)
        light.table[size_t(t)] = uint8_t(t);
    Texture texture(16, 8);
    for (int type = POLY_TEXTURED; type <= POLY_TEXTURED_PERSP_LIT; type++) {
        Target t(16, 8);
        draw(t.bitmap, type, texture.bitmap,
             {vtx(0, 0, 0, 0, 0, 3), vtx(16, 0, 0, 16, 0, 3), vtx(16, 8, 0, 16, 8, 3),
              vtx(0, 8, 0, 0, 8, 3)});
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(t.at(x, y), bitmap_row(texture.bitmap, y)[x])
                    << "type " << type << " at " << x << "," << y;
    }
}

struct ClipCase {
    const char *name;
    int left, right, top, bottom;
};

// A polygon cut by the clip rectangle shows, inside it, exactly what the
// uncut polygon shows there, and nothing outside it: the interpolants are
// advanced over the rows and columns cut at the top and left by gap * step,
// the light of the lit drawers by their own 8.8 step. (The perspective terms
// are floats, multiplied where the uncut draw sums them; on this polygon they
// land on the same pixels.) The left borders lie on 4-byte-aligned columns:
// the perspective drawers place their exact samples by address, so a span
// starting elsewhere samples elsewhere.
TEST(Polygon, ClippedDrawMatchesUnclippedInsideRectangle)
{
    LightTable light;
    RgbTable rgb;
    Texture texture(32, 16);
    const std::vector<PolyVertex> quad = {vtx(3, 2, 10, 0.5f, 1, 2), vtx(50, 6, 60, 40, 3, 3),
                                          vtx(60, 40, 200, 45, 30, 5),
                                          vtx(6, 45, 120, 2, 29, 2.5f)};
    const ClipCase cases[] = {
        {"top", 0, 64, 11, 48},  {"left", 12, 64, 0, 48}, {"bottom", 0, 64, 0, 30},
        {"right", 0, 40, 0, 48}, {"all", 8, 44, 9, 37},
    };
    for (int type = 0; type < POLY_TYPE_COUNT; type++) {
        Target whole(64, 48);
        draw(whole.bitmap, type, texture.bitmap, quad);
        for (const ClipCase &c : cases) {
            Target cut(64, 48);
            cut.bitmap->clip_left = c.left;
            cut.bitmap->clip_right = c.right;
            cut.bitmap->clip_top = c.top;
            cut.bitmap->clip_bottom = c.bottom;
            draw(cut.bitmap, type, texture.bitmap, quad);
            int inside = 0;
            for (int y = 0; y < 48; y++)
                for (int x = 0; x < 64; x++) {
                    if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) {
                        ASSERT_EQ(cut.at(x, y), 0) << c.name << " type " << type;
                        continue;
                    }
                    inside += whole.at(x, y) != 0;
                    ASSERT_EQ(cut.at(x, y), whole.at(x, y))
                        << c.name << " type " << type << " at " << x << "," << y;
                }
            ASSERT_GT(inside, 100) << c.name << " type " << type;
        }
    }
}

TEST(Polygon, DegenerateOrUnusableInputDrawsNothing)
{
    Texture texture(8, 8);
    struct Case {
        const char *name;
        int type;
        bool with_texture;
        std::vector<PolyVertex> vertices;
    };
    const Case cases[] = {
        {"one row", POLY_FLAT, false, {vtx(1, 3.2f, 5), vtx(8, 2.9f), vtx(4, 3.4f)}},
        {"two vertices", POLY_FLAT, false, {vtx(1, 1, 5), vtx(8, 9)}},
        {"one vertex", POLY_FLAT, false, {vtx(3, 3, 5)}},
        {"no vertices", POLY_FLAT, false, {}},
        {"zero width", POLY_FLAT, false, {vtx(4, 1, 5), vtx(4.2f, 9), vtx(4.1f, 5)}},
        {"textured without texture", POLY_TEXTURED_PERSP, false, {vtx(0, 0), vtx(8, 0), vtx(0, 8)}},
        {"lit without texture", POLY_TEXTURED_LIT, false, {vtx(0, 0), vtx(8, 0), vtx(0, 8)}},
        {"above", POLY_FLAT, false, {vtx(0, -9, 5), vtx(8, -9), vtx(0, 0)}},
        {"below", POLY_FLAT, false, {vtx(0, 10, 5), vtx(8, 10), vtx(0, 30)}},
        {"left", POLY_FLAT, false, {vtx(-9, 0, 5), vtx(0, 0), vtx(-9, 8)}},
        {"right", POLY_FLAT, false, {vtx(10, 0, 5), vtx(30, 0), vtx(10, 8)}},
    };
    for (const Case &c : cases) {
        Target t(10, 10);
        draw(t.bitmap, c.type, c.with_texture ? texture.bitmap : nullptr, c.vertices);
        EXPECT_EQ(count_value(t, 0), 100) << c.name;
    }
    // A target without pixels is not drawn into.
    Target t(10, 10);
    uint8_t *pixels = t.bitmap->pixels;
    bitmap_attach(t.bitmap, nullptr, false);
    draw(t.bitmap, POLY_FLAT, nullptr, {vtx(0, 0, 5), vtx(8, 0), vtx(0, 8)});
    bitmap_attach(t.bitmap, pixels, false);
    EXPECT_EQ(count_value(t, 0), 100);
}

TEST(Polygon, TypesOutOfRangeClamp)
{
    LightTable light;
    Texture texture(16, 16);
    const std::vector<PolyVertex> tri = {vtx(1, 1, 40, 0, 0, 2), vtx(30, 4, 90, 15, 2, 4),
                                         vtx(8, 28, 10, 3, 14, 3)};
    struct Case {
        int type, same_as;
    };
    for (Case c : {Case{-1, POLY_FLAT}, Case{std::numeric_limits<int>::min(), POLY_FLAT},
                   Case{9, POLY_TEXTURED_PERSP_LIT},
                   Case{std::numeric_limits<int>::max(), POLY_TEXTURED_PERSP_LIT}}) {
        Target got(32, 32), expected(32, 32);
        draw(got.bitmap, c.type, texture.bitmap, tri);
        draw(expected.bitmap, c.same_as, texture.bitmap, tri);
        EXPECT_EQ(got.pixels(), expected.pixels()) << c.type;
        EXPECT_GT(count_value(got, 0), 0);
        EXPECT_LT(count_value(got, 0), 32 * 32);
    }
}

TEST(Polygon, FlatUsesFirstVertexColour)
{
    Target t(10, 10);
    draw(t.bitmap, POLY_FLAT, nullptr, {vtx(0, 0, 7), vtx(8, 0, 9), vtx(8, 8, 11), vtx(0, 8, 13)});
    EXPECT_EQ(count_value(t, 7), 64);
}

TEST(Polygon, LitTypesDrawUnlitWithoutLightTable)
{
    uint8_t *saved = light_table;
    light_table = nullptr;
    Texture texture(8, 8);
    const std::vector<PolyVertex> square = {vtx(0, 0, 200, 0, 0), vtx(8, 0, 200, 8, 0),
                                            vtx(8, 8, 200, 8, 8), vtx(0, 8, 200, 0, 8)};
    for (int type : {POLY_TEXTURED_LIT, POLY_TEXTURED_PERSP_LIT}) {
        Target t(8, 8);
        draw(t.bitmap, type, texture.bitmap, square);
        EXPECT_EQ(t.pixels(),
                  std::vector<uint8_t>(texture.bitmap->pixels, texture.bitmap->pixels + 64));
    }
    light_table = saved;
}

PolyEdge edge_at(int64_t x, int64_t dx, int32_t top = 0)
{
    PolyEdge e{};
    e.top = top;
    e.x = x;
    e.dx = dx;
    return e;
}

std::vector<PolyEdge *> list_of(PolyEdge *head)
{
    std::vector<PolyEdge *> out;
    for (; head; head = head->next)
        out.push_back(head);
    return out;
}

// The perspective types, which draw the world, are scanned by a row loop of
// their own with the drawer inline. Drawn through a drawer that merely calls
// the same function (so through the pointer and the general row loop), every
// pixel must be the same: random polygons in perspective, lit and unlit,
// reaching past the clip rectangle's sides, on a 16 x 8 texture.
TEST(Polygon, PerspectiveTypesDrawAsThroughTheirDrawers)
{
    LightTable light;
    Texture texture(16, 8);
    struct Case {
        int type;
        SpanDrawer through_pointer;
    };
    const Case cases[] = {
        {POLY_TEXTURED_PERSP_LIT, [](uint8_t *d, int n, const SpanState *s) { span_persp_lit(d, n, s); }},
        {POLY_TEXTURED_PERSP, [](uint8_t *d, int n, const SpanState *s) { span_persp(d, n, s); }},
    };
    std::mt19937 rng(2024);
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const int W = 61, H = 40;
    for (const Case &c : cases) {
        for (int iteration = 0; iteration < 300; iteration++) {
            // A convex polygon inside the rows: points on an ellipse, at whole
            // rows, with depth, texture coordinates and light of their own.
            const int n = 3 + int(rng() % 6);
            const float cx = real(-10, 70), cy = real(12, 28), rx = real(3, 60), ry = real(2, 11);
            std::vector<PolyVertex> vertices;
            for (int i = 0; i < n; i++) {
                const float a = 2 * std::numbers::pi_v<float> * (float(i) + real(0, 0.8f)) / float(n);
                vertices.push_back(vtx(cx + rx * std::cos(a), std::round(cy + ry * std::sin(a)),
                                       int32_t(rng() % 200) << 8, real(-40, 40), real(-40, 40), real(1, 30)));
            }
            std::vector<PolyVertex *> pointers;
            for (PolyVertex &v : vertices)
                pointers.push_back(&v);

            Target inline_drawn(W, H, 9), pointer_drawn(W, H, 9);
            for (Bitmap *b : {inline_drawn.bitmap, pointer_drawn.bitmap}) {
                b->clip_left = 3;
                b->clip_right = W - 5;
            }
            draw_polygon(inline_drawn.bitmap, c.type, texture.bitmap, n, pointers.data());

            // The same edges, scanned with the drawer behind a pointer.
            int flags = 0;
            SpanState state{};
            ASSERT_NE(polygon_type_setup(c.type, &flags, &state, texture.bitmap, pointer_drawn.bitmap), nullptr);
            std::vector<PolyEdge> edges(static_cast<size_t>(n));
            PolyEdge *inactive = nullptr;
            int top = H, bottom = -1;
            size_t used = 0;
            for (int i = 0; i < n; i++) {
                const PolyVertex *a = pointers[size_t(i == 0 ? n - 1 : i - 1)], *b = pointers[size_t(i)];
                if (a->y == b->y)
                    continue;
                PolyEdge *e = &edges[used++];
                edge_init(e, a, b, flags);
                top = std::min(top, e->top);
                bottom = std::max(bottom, e->bottom);
                inactive = edge_insert(inactive, e, EDGE_BY_TOP);
            }
            scan_polygon(pointer_drawn.bitmap, top, bottom, inactive, c.through_pointer, flags, 0, &state);
            ASSERT_EQ(inline_drawn.pixels(), pointer_drawn.pixels()) << "type " << c.type << ", polygon " << iteration;
        }
    }
}

// Polygons drawn last first over a coverage mask, each only where the mask is
// clear, leave the frame they leave drawn first to last: random overlapping
// polygons of every type that writes all it covers, in a clip rectangle.
TEST(Polygon, LastFirstOverCoverageDrawsTheFrameOfFirstToLast)
{
    LightTable light;
    RgbTable rgb;
    Texture texture(16, 8);
    const int types[] = {POLY_FLAT, POLY_SHADED, POLY_RGB, POLY_TEXTURED, POLY_TEXTURED_PERSP,
                         POLY_TEXTURED_LIT, POLY_TEXTURED_PERSP_LIT};
    std::mt19937 rng(77);
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const int W = 150, H = 50;
    const int32_t words = (W + 63) / 64;
    for (int scene = 0; scene < 40; scene++) {
        // Twelve polygons, mostly wide, many covering others in part or whole.
        std::vector<std::vector<PolyVertex>> polygons;
        std::vector<int> polygon_types_drawn;
        for (int k = 0; k < 12; k++) {
            const int n = 3 + int(rng() % 5);
            const float cx = real(-20, 170), cy = real(-10, 60), rx = real(5, 90), ry = real(3, 30);
            std::vector<PolyVertex> vertices;
            for (int i = 0; i < n; i++) {
                const float a = 2 * std::numbers::pi_v<float> * (float(i) + real(0, 0.8f)) / float(n);
                vertices.push_back(vtx(cx + rx * std::cos(a), cy + ry * std::sin(a), int32_t(rng() % 200) << 8,
                                       real(-40, 40), real(-40, 40), real(1, 30)));
            }
            polygons.push_back(vertices);
            polygon_types_drawn.push_back(types[rng() % std::size(types)]);
        }
        Target in_order(W, H, 3), last_first(W, H, 3);
        for (Bitmap *b : {in_order.bitmap, last_first.bitmap}) {
            b->clip_left = 7;
            b->clip_right = W - 4;
            b->clip_top = 2;
            b->clip_bottom = H - 3;
        }
        for (size_t k = 0; k < polygons.size(); k++)
            draw(in_order.bitmap, polygon_types_drawn[k], texture.bitmap, polygons[k]);
        std::vector<uint64_t> bits(size_t(words) * H, 0);
        const Coverage coverage{bits.data(), words};
        for (size_t k = polygons.size(); k-- > 0;) {
            std::vector<PolyVertex *> pointers;
            for (PolyVertex &v : polygons[k])
                pointers.push_back(&v);
            draw_polygon_rows(last_first.bitmap, polygon_types_drawn[k], texture.bitmap, int(pointers.size()),
                              pointers.data(), INT32_MIN, INT32_MAX, &coverage);
        }
        ASSERT_EQ(in_order.pixels(), last_first.pixels()) << "scene " << scene;
        // Nothing outside the clip rectangle is marked.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (x < 7 || x >= W - 4 || y < 2 || y >= H - 3) {
                    ASSERT_EQ((bits[size_t(y * words + x / 64)] >> (x % 64)) & 1, 0u) << x << "," << y;
                }
    }
}

TEST(PolygonEdges, OrderByXUsesHalfRowKeyAndPutsLaterTiesFirst)
{
    const int64_t x = int64_t(100) << 18;
    // Same x: the slope decides through x + dx / 2.
    PolyEdge right = edge_at(x, 4), left = edge_at(x, -4), twin = edge_at(x, 4);
    PolyEdge *head = edge_insert(nullptr, &right, EDGE_BY_X);
    head = edge_insert(head, &left, EDGE_BY_X);
    head = edge_insert(head, &twin, EDGE_BY_X);
    EXPECT_EQ(list_of(head), (std::vector<PolyEdge *>{&left, &twin, &right}));
    EXPECT_EQ(twin.prev, &left);
    EXPECT_EQ(right.prev, &twin);

    // The halving truncates toward zero: x 10, dx -3 has key 9 (not 8), equal
    // to x 9, dx 0, so the edge inserted later goes first.
    PolyEdge a = edge_at(10, -3), b = edge_at(9, 0);
    head = edge_insert(edge_insert(nullptr, &a, EDGE_BY_X), &b, EDGE_BY_X);
    EXPECT_EQ(list_of(head), (std::vector<PolyEdge *>{&b, &a}));
}

TEST(PolygonEdges, OrderByTopAndRemove)
{
    PolyEdge e5 = edge_at(0, 0, 5), e2 = edge_at(0, 0, 2), f5 = edge_at(0, 0, 5),
             e9 = edge_at(0, 0, 9);
    PolyEdge *head = nullptr;
    for (PolyEdge *e : {&e5, &e2, &f5, &e9})
        head = edge_insert(head, e, EDGE_BY_TOP);
    EXPECT_EQ(list_of(head), (std::vector<PolyEdge *>{&e2, &f5, &e5, &e9}));

    // Removing the head returns its successor; removing another keeps the head.
    head = edge_remove(head, &e2);
    EXPECT_EQ(head, &f5);
    EXPECT_EQ(e2.next, &f5); // the removed edge's own links stay
    head = edge_remove(head, &e5);
    EXPECT_EQ(head, &f5);
    EXPECT_EQ(list_of(head), (std::vector<PolyEdge *>{&f5, &e9}));
    EXPECT_EQ(e9.prev, &f5);
}

TEST(PolygonFixed, DoubleToFixedRoundsHalfAwayAndSaturates)
{
    struct Case {
        double x;
        int32_t expected;
        bool range_error;
    };
    const double unit = 1.0 / 65536;
    const Case cases[] = {
        {0.0, 0, false},
        {1.0, 65536, false},
        {-1.0, -65536, false},
        {0.5 * unit, 1, false},
        {-0.5 * unit, -1, false},
        {0.49 * unit, 0, false},
        {-0.49 * unit, 0, false},
        {1.5 * unit, 2, false},
        {-2.5 * unit, -3, false},
        {32767.0, 32767 * 65536, false},
        {-32768.0, std::numeric_limits<int32_t>::min(), false},
        {32767.25, std::numeric_limits<int32_t>::max(), true},
        {-32768.25, std::numeric_limits<int32_t>::min(), true},
        {1e300, std::numeric_limits<int32_t>::max(), true},
        {-INFINITY, std::numeric_limits<int32_t>::min(), true},
        {NAN, 0, true},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(double_to_fixed(c.x), c.expected) << c.x;
        EXPECT_EQ(errno != 0, c.range_error) << c.x;
    }
    EXPECT_EQ(int_to_fixed(3), 3 * 65536);
    EXPECT_EQ(int_to_fixed(-1), -65536);
    EXPECT_EQ(int_to_fixed(0x12345), 0x23450000); // high bits drop out
}

TEST(PolygonFixed, FloatToIntSaturates)
{
    struct Case {
        double v;
        int32_t expected;
    };
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MAX},
        {1e30, INT32_MAX},
        {-1e30, INT32_MIN},
        {2147483647.5, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-INFINITY, INT32_MIN},
        {NAN, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(float_to_int_sat(c.v), c.expected) << c.v;
}

TEST(PolygonFixed, EdgeInitStartsAtUpperVertexWithBias)
{
    PolyVertex a = vtx(2.0f, 7, 3, 1.5f, 2, 4), b = vtx(10.0f, 3, 11, 5.5f, 6, 2);
    PolyEdge e{};
    edge_init(&e, &a, &b, SPAN_SHADE | SPAN_UV | SPAN_DEPTH | SPAN_PERSP_UV);
    // b is the upper end.
    EXPECT_EQ(e.top, 3);
    EXPECT_EQ(e.bottom, 6);
    EXPECT_EQ(e.x, (int64_t(10) << 18) + 131072 - 1);
    EXPECT_EQ(e.dx, -(int64_t(8) << 18) / 4);
    EXPECT_EQ(e.span.c, 11 << 16);
    EXPECT_EQ(e.span.dc, -(8 << 16) / 4);
    EXPECT_EQ(e.span.u, 5 * 65536 + 32768);
    EXPECT_EQ(e.span.du, -(4 << 16) / 4);
    EXPECT_FLOAT_EQ(e.span.z, 0.5f);
    EXPECT_FLOAT_EQ(e.span.dz, (0.25f - 0.5f) / 4);
    EXPECT_FLOAT_EQ(e.span.fu, 6.0f * 0.5f * 65536);
    EXPECT_FLOAT_EQ(e.span.dfu, (2.0f * 0.25f * 65536 - 6.0f * 0.5f * 65536) / 4);
    // A negative slope that does not divide evenly truncates toward zero.
    PolyVertex c = vtx(0, 0), d = vtx(-1, 3);
    edge_init(&e, &c, &d, 0);
    EXPECT_EQ(e.dx, -87381); // -262144 / 3
}

// Random convex polygons: the triangle fan around vertex 0 covers exactly the
// pixels the whole polygon covers, each once; so triangles sharing an edge
// neither overlap nor leave a gap. Vertices reach off the target to exercise
// the clipping as well; some polygons have more than 16 vertices.
TEST(PolygonProperty, FanCoversExactlyTheWholePolygon)
{
    std::mt19937 rng(12345);
    const int W = 64, H = 48;
    for (int iteration = 0; iteration < 400; iteration++) {
        // Convex hull (monotone chain) of random integer points.
        int n_points = 3 + int(rng() % 40);
        std::vector<std::pair<int, int>> points;
        for (int i = 0; i < n_points; i++)
            points.push_back({int(rng() % 110) - 25, int(rng() % 90) - 20});
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        auto cross = [](std::pair<int, int> o, std::pair<int, int> a, std::pair<int, int> b) {
            return (a.first - o.first) * (b.second - o.second) -
                   (a.second - o.second) * (b.first - o.first);
        };
        std::vector<std::pair<int, int>> hull(2 * points.size());
        size_t k = 0;
        for (size_t i = 0; i < points.size(); i++) {
            while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
                k--;
            hull[k++] = points[i];
        }
        for (size_t i = points.size() - 1, t = k + 1; i > 0; i--) {
            while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0)
                k--;
            hull[k++] = points[i - 1];
        }
        hull.resize(k - 1);
        if (hull.size() < 3)
            continue;
        std::rotate(hull.begin(), hull.begin() + long(rng() % hull.size()), hull.end());
        if (rng() % 2)
            std::reverse(hull.begin(), hull.end());

        std::vector<PolyVertex> polygon;
        for (auto [x, y] : hull)
            polygon.push_back(vtx(float(x), float(y), 1));
        Target whole(W, H);
        draw(whole.bitmap, POLY_FLAT, nullptr, polygon);

        std::vector<int> covered(size_t(W * H), 0);
        for (size_t i = 1; i + 1 < polygon.size(); i++) {
            Target piece(W, H);
            draw(piece.bitmap, POLY_FLAT, nullptr, {polygon[0], polygon[i], polygon[i + 1]});
            for (int p = 0; p < W * H; p++)
                covered[size_t(p)] += piece.bitmap->pixels[p];
        }
        for (int p = 0; p < W * H; p++)
            ASSERT_EQ(covered[size_t(p)], whole.bitmap->pixels[p])
                << "iteration " << iteration << " pixel " << p % W << "," << p / W << " of "
                << polygon.size() << " vertices";
    }
}

// Rounding vertices to whole pixels can turn a thin polygon seen nearly
// edge-on into one whose two sides cross. The rows past the crossing are
// still drawn, between the two sides, whichever is on the left; leaving them
// out showed as holes between the polygon and its neighbours in real frames.
TEST(Polygon, SidesThatCrossAreFilledBetweenOnEveryRow)
{
    // Side B: (10,0) to (50,40), x = 10 + y. Side A: (10,0), (12,20),
    // (60,30), (50,40): left of B down to row 24, right of it below.
    const std::vector<PolyVertex> crossed = {vtx(10, 0, 1), vtx(12, 20, 1), vtx(60, 30, 1), vtx(50, 40, 1)};
    auto side_a = [](int y) { return y <= 30 ? 12.0 + 4.8 * (y - 20) : 60.0 - (y - 30); };
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "listed backwards" : "listed forwards");
        std::vector<PolyVertex> polygon = crossed;
        if (reversed)
            std::reverse(polygon.begin(), polygon.end());
        Target t(80, 48);
        draw(t.bitmap, POLY_FLAT, nullptr, polygon);
        for (int y = 21; y < 40; y++) {
            const double a = side_a(y), b = 10.0 + y;
            for (int x = 0; x < 80; x++) {
                const double centre = x + 0.5;
                const bool inside = centre >= std::min(a, b) && centre < std::max(a, b);
                ASSERT_EQ(t.at(x, y), inside ? 1 : 0) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST(Polygon, ManyVerticesNeedNoAllocationOnceScratchIsLarge)
{
    std::vector<PolyVertex> circle;
    for (int i = 0; i < 100; i++) {
        double a = i * 2 * std::numbers::pi / 100;
        circle.push_back(vtx(float(std::round(50 + 45 * std::cos(a))),
                             float(std::round(50 + 45 * std::sin(a))), 3));
    }
    Target first(100, 100);
    draw(first.bitmap, POLY_FLAT, nullptr, circle);
    EXPECT_GE(scratch_capacity, 100 * sizeof(PolyEdge));
    const uint8_t *buffer = scratch_buffer;
    const size_t capacity = scratch_capacity;
    Target again(100, 100);
    draw(again.bitmap, POLY_FLAT, nullptr, circle);
    EXPECT_EQ(scratch_buffer, buffer);
    EXPECT_EQ(scratch_capacity, capacity);
    EXPECT_EQ(first.pixels(), again.pixels());
    // Roughly the disc's area: every edge took part.
    int area = count_value(first, 3);
    EXPECT_NEAR(area, std::numbers::pi * 45 * 45, 300);
}

// A texture whose sides are not powers of two is addressed through the
// largest power-of-two part of it: the picture is cut, but no read leaves the
// texture (an exact-size heap block, watched by the address sanitizer).
TEST(Polygon, TextureOfAnySizeIsReadInsideItsStore)
{
    LightTable light;
    for (auto [w, h] : {std::pair{10, 6}, std::pair{1, 1}, std::pair{3, 17}, std::pair{64, 33}}) {
        Texture texture(w, h);
        for (int type = POLY_TEXTURED; type <= POLY_TEXTURED_PERSP_LIT; type++) {
            Target t(40, 30);
            draw(t.bitmap, type, texture.bitmap,
                 {vtx(0, 0, 0, -300, -70, 1), vtx(40, 0, 90, 500, 20, 3),
                  vtx(40, 30, 200, 450, 600, 7), vtx(0, 30, 10, -80, 350, 2)});
            if (type != POLY_TEXTURED_LIT && type != POLY_TEXTURED_PERSP_LIT) {
                EXPECT_EQ(count_value(t, 0), 0) << w << "x" << h << " type " << type;
            }
        }
    }
    // A 10 x 6 texture is read as its top-left 8 x 4 texels, rows 8 apart.
    Texture texture(10, 6);
    Target t(8, 4);
    draw(t.bitmap, POLY_TEXTURED, texture.bitmap,
         {vtx(0, 0, 0, 0, 0), vtx(8, 0, 0, 8, 0), vtx(8, 4, 0, 8, 4), vtx(0, 4, 0, 0, 4)});
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(t.at(x, y), texture.bitmap->pixels[y * 8 + x]) << x << "," << y;
}

// Vertices far outside the screen, beyond the +-8192 pixels of a 32-bit 14.18
// word, and above it (so the top clip advances x by a large gap * dx). Edge
// heights are powers of two, so every 14.18 step is exact and the coverage of
// each row follows from the line through the vertices: a span covers the
// columns from floor(xl + 0.5 - 2^-18) up to, not including,
// floor(xr + 0.5 - 2^-18), where xl and xr are the edges' x on that row.
TEST(Polygon, FarOffscreenVerticesCoverExpectedPixels)
{
    struct Case {
        int64_t x[3], y[3];
    };
    const Case cases[] = {
        {{-20000, 20800, 800}, {0, 512, 1024}},
        {{20800, -20000, 700}, {-512, 512, 1536}},
        {{-30000, 30000, 0}, {100, 356, 612}},
        {{1000000, -1000000, 800}, {0, 1024, 2048}},
    };
    const int W = 1600, H = 1200;
    for (const Case &c : cases) {
        // A vertex's row is trunc(y + 0.5), truncating toward zero, so a
        // vertex on row -512 is given as y = -512.5.
        auto row_y = [](int64_t y) { return float(y < 0 ? double(y) - 0.5 : double(y)); };
        Target t(W, H);
        draw(t.bitmap, POLY_FLAT, nullptr,
             {vtx(float(c.x[0]), row_y(c.y[0]), 1), vtx(float(c.x[1]), row_y(c.y[1])),
              vtx(float(c.x[2]), row_y(c.y[2]))});
        int64_t drawn = 0;
        for (int y = 0; y < H; y++) {
            std::vector<int64_t> columns;
            for (int e = 0; e < 3; e++) {
                int64_t ax = c.x[e], ay = c.y[e], bx = c.x[(e + 1) % 3], by = c.y[(e + 1) % 3];
                if (ay > by) {
                    std::swap(ax, bx);
                    std::swap(ay, by);
                }
                if (y < ay || y >= by)
                    continue;
                int64_t fixed =
                    (ax << 18) + 131072 - 1 + (y - ay) * ((bx - ax) * 262144 / (by - ay));
                columns.push_back(fixed >> 18);
            }
            ASSERT_TRUE(columns.size() == 2 || columns.empty()) << y;
            if (columns.empty())
                columns = {0, 0};
            int64_t from = std::clamp<int64_t>(std::min(columns[0], columns[1]), 0, W);
            int64_t to = std::clamp<int64_t>(std::max(columns[0], columns[1]), 0, W);
            for (int x = 0; x < W; x++) {
                bool inside = x >= from && x < to;
                ASSERT_EQ(t.at(x, y), inside ? 1 : 0) << x << "," << y;
                drawn += inside;
            }
        }
        EXPECT_GT(drawn, 10000);
    }
}

// Absurd coordinates (huge, infinite, not a number) draw something or
// nothing, but never outside the clip rectangle or the target, never reading
// outside the texture, and without undefined arithmetic. The clip rectangle is
// the whole target, a part of it, or larger than it (then the target's own
// edges clip). Through an identity light table every textured type draws
// texels unchanged, so a pixel that is no texel was read outside the texture.
TEST(Polygon, AbsurdCoordinatesStayInsideTarget)
{
    LightTable light;
    for (size_t i = 0; i < light.table.size(); i++)
        light.table[i] = uint8_t(i); // row l maps t to t
    Texture texture(8, 8, 64);
    bool is_texel[256] = {};
    for (int i = 0; i < 64; i++)
        is_texel[texture.bitmap->pixels[i]] = true;
    ASSERT_FALSE(is_texel[GuardedTarget::GUARD]);
    ASSERT_FALSE(is_texel[Texture::GUARD]);
    const ClipCase clips[] = {
        {"whole target", 0, 40, 0, 40},
        {"inside", 3, 29, 5, 38},
        {"beyond the target", -9, 60, -20, 41},
    };
    const float huge[] = {1e30f, -1e30f,      INFINITY, -INFINITY, NAN,
                          3e38f, 16777216.0f, -8193.0f, 0.0f};
    std::mt19937 rng(7);
    for (int iteration = 0; iteration < 300; iteration++) {
        auto pick = [&](float normal) { return rng() % 3 ? normal : huge[rng() % 9]; };
        std::vector<PolyVertex> poly;
        int n = 3 + int(rng() % 4);
        for (int i = 0; i < n; i++)
            poly.push_back(vtx(pick(float(rng() % 60) - 10), pick(float(rng() % 60) - 10),
                               int32_t(rng()), pick(float(rng() % 100)), pick(float(rng() % 100)),
                               pick(0.5f + float(rng() % 10))));
        const int type = iteration % 9;
        const ClipCase &clip = clips[(iteration / 9) % 3];
        GuardedTarget t(40, 40);
        t.bitmap->clip_left = clip.left;
        t.bitmap->clip_right = clip.right;
        t.bitmap->clip_top = clip.top;
        t.bitmap->clip_bottom = clip.bottom;
        draw(t.bitmap, type, texture.bitmap, poly);
        ASSERT_EQ(t.touched_outside(), 0)
            << "iteration " << iteration << " type " << type << " clip " << clip.name;
        if (type < POLY_TEXTURED)
            continue;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++) {
                const uint8_t p = bitmap_row(t.bitmap, y)[x];
                ASSERT_TRUE(p == GuardedTarget::GUARD || is_texel[p])
                    << int(p) << " at " << x << "," << y << " iteration " << iteration
                    << " type " << type;
            }
    }
}

} // namespace
