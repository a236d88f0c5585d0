// Polygon scan conversion: an edge-list rasterizer for convex polygons (and
// for the slightly concave or crossed ones that rounding to pixels makes).
//
// The polygon's edges are built into records in the scratch buffer (or, for
// a band thread, records of its own), kept in
// an inactive list sorted by first row, moved into an active list sorted by x
// as the scan reaches them, stepped by fixed increments per row and retired
// after their last row. Each row draws the spans between pairs of active
// edges in x order (one span for a convex polygon). Coverage follows the
// top-left rule: an edge from row y1 to y2 covers rows y1 .. y2 - 1 and a span
// from column xl to xr covers xl .. xr - 1, so polygons sharing an edge meet
// without overlap or gap.
//
// Edge x is 14.18 fixed point, kept in 64 bits: a vertex far off screen (a
// near-clipped face can project tens of thousands of pixels out) does not fit
// the +-8192 pixels of a 32-bit 14.18 word. Values that do fit come out exactly
// as with 32-bit words. Interpolants are 16.16 words that wrap like machine
// words (see raster/fixed.h).
#include "raster/polygon.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE__) && defined(__x86_64__)
#include <xmmintrin.h>
#define QV_POLYGON_SSE 1
#endif

#include "assets/palette.h"
#include "raster/bitmap.h"
#include "raster/fixed.h"
#include "raster/span_texture.h"
#include "raster/spans.h"

const PolygonType polygon_types[POLY_TYPE_COUNT] = {
    {span_flat, SPAN_FLAT},
    {span_shaded, SPAN_SHADE},
    {span_rgb, SPAN_RGB},
    {span_affine, SPAN_UV},
    {span_persp, SPAN_DEPTH | SPAN_PERSP_UV},
    {span_affine_masked, SPAN_UV},
    {span_persp_masked, SPAN_DEPTH | SPAN_PERSP_UV},
    {span_affine_lit, SPAN_SHADE | SPAN_UV},
    {span_persp_lit, SPAN_SHADE | SPAN_DEPTH | SPAN_PERSP_UV},
};

namespace {

// Rows are kept within +-2^30 so that row differences and edge heights never
// overflow; no target comes near that size.
constexpr int32_t ROW_LIMIT = 1 << 30;
// Vertex x is kept within +-2^41 pixels: then every 14.18 x, step and
// stepped x of an edge stays below 2^61 in magnitude.
constexpr double X_LIMIT = 2199023255552.0; // 2^41

// The row a vertex's y rounds to: trunc(y + 0.5).
int32_t vertex_row(float y)
{
    return std::clamp(float_to_int_sat(double(y) + 0.5), -ROW_LIMIT, ROW_LIMIT - 1);
}

double vertex_x(float x)
{
    double v = x;
    if (!(v == v))
        return 0.0;
    return std::clamp(v, -X_LIMIT, X_LIMIT);
}

// The target's clip rectangle, cut to the target itself.
struct Clip {
    int32_t left, right, top, bottom;
};

Clip clip_of(const Bitmap *target)
{
    return Clip{std::max(target->clip_left, 0), std::min(target->clip_right, target->width),
                std::max(target->clip_top, 0), std::min(target->clip_bottom, target->height)};
}

// x half a row further down: the order of edges in the active list.
int64_t edge_key(const PolyEdge *edge) { return edge->x + (int64_t(edge->w) + edge->dx) / 2; }

// The lit types fall back to their unlit drawers when no light table is loaded.
SpanDrawer unlit_drawer(int type, SpanDrawer drawer)
{
    if (light_table)
        return drawer;
    if (type == POLY_TEXTURED_LIT)
        return span_affine;
    if (type == POLY_TEXTURED_PERSP_LIT)
        return span_persp;
    return drawer;
}

// Largest power of two not above v (v >= 1), at most 2^30, and its exponent.
uint32_t floor_pow2(int32_t v, int32_t *exponent)
{
    const int32_t n = std::min(int32_t(std::bit_width(uint32_t(v))) - 1, 30);
    *exponent = n;
    return uint32_t(1) << n;
}

} // namespace

int32_t int_to_fixed(int32_t value) { return int32_t(uint32_t(value) << 16); }

int32_t double_to_fixed(double x)
{
    if (x > 32767.0) {
        errno = ERANGE;
        return INT32_MAX;
    }
    if (x < -32768.0) {
        errno = ERANGE;
        return INT32_MIN;
    }
    if (!(x == x)) {
        errno = EDOM;
        return 0;
    }
    // Half away from zero.
    return x >= 0 ? int32_t(x * 65536.0 + 0.5) : int32_t(x * 65536.0 - 0.5);
}

SpanDrawer polygon_type_setup(int type, int *flags, SpanState *state, const Bitmap *texture,
                              const Bitmap *target)
{
    type = std::clamp(type, 0, POLY_TYPE_COUNT - 1);
    *flags = polygon_types[type].flags;
    SpanDrawer drawer = polygon_types[type].drawer;
    bool textured = type >= POLY_TEXTURED;
    if (texture && texture->pixels && texture->width > 0 && texture->height > 0) {
        state->texture = bitmap_row(texture, 0);
        // Sides are powers of two, so these are width - 1, height - 1 and
        // log2(width). For any other side the masks shrink to the largest
        // power of two inside it: the picture is then wrong but every read
        // stays inside the pixel store.
        int32_t vshift = 0, unused = 0;
        uint32_t w = floor_pow2(texture->width, &vshift);
        uint32_t h = floor_pow2(texture->height, &unused);
        state->umask = int32_t(w - 1);
        state->vmask = int32_t(h - 1);
        state->vshift = vshift;
    } else {
        state->texture = nullptr;
        state->umask = state->vmask = state->vshift = 0;
        if (textured)
            return nullptr;
    }
    state->segment = target ? int32_t(target->segment) : 0;
    return unlit_drawer(type, drawer);
}

void edge_init(PolyEdge *edge, const PolyVertex *a, const PolyVertex *b, int flags)
{
    if (b->y < a->y)
        std::swap(a, b);
    const int32_t top = vertex_row(a->y);
    const int32_t bottom = vertex_row(b->y) - 1;
    // A horizontal edge (h = 0) is skipped by the caller; keep it harmless.
    const int32_t h = std::max(bottom - top + 1, 1);
    edge->top = top;
    edge->bottom = bottom;

    const double ax = vertex_x(a->x), bx = vertex_x(b->x);
    edge->dx = int64_t((bx - ax) * 262144.0 / double(h));
    // Half a pixel less one unit: the column x >> 18 is floor(a.x + 0.5 - 2^-18),
    // so a span covers the columns whose centres lie at or right of its left
    // edge and left of its right edge.
    edge->x = int64_t(ax * 262144.0 + 131072.0 - 1.0);
    edge->w = 0;
    edge->prev = nullptr;
    edge->next = nullptr;

    SpanState &s = edge->span;
    if (flags & SPAN_SHADE) {
        s.c = int_to_fixed(a->c);
        s.dc = int_to_fixed(wrap_sub(b->c, a->c)) / h;
    }
    if (flags & SPAN_RGB) {
        auto channel = [](int32_t c, int shift) { return int32_t((uint32_t(c) >> shift) & 255u); };
        int32_t ra = channel(a->c, 16), ga = channel(a->c, 8), ba = channel(a->c, 0);
        int32_t rb = channel(b->c, 16), gb = channel(b->c, 8), bb = channel(b->c, 0);
        s.r = int_to_fixed(ra);
        s.g = int_to_fixed(ga);
        s.b = int_to_fixed(ba);
        s.dr = int_to_fixed(rb - ra) / h;
        s.dg = int_to_fixed(gb - ga) / h;
        s.db = int_to_fixed(bb - ba) / h;
    }
    if (flags & SPAN_UV) {
        s.u = double_to_fixed(a->u);
        s.v = double_to_fixed(a->v);
        s.du = double_to_fixed(double(b->u) - double(a->u)) / h;
        s.dv = double_to_fixed(double(b->v) - double(a->v)) / h;
    }
    if (flags & SPAN_DEPTH) {
        const float za = float(1.0 / double(a->z));
        const float zb = float(1.0 / double(b->z));
        s.z = za;
        s.dz = float((double(zb) - double(za)) / h);
        if (flags & SPAN_PERSP_UV) {
            const float fua = float((double(a->u) + 0.5) * za * 65536.0);
            const float fva = float((double(a->v) + 0.5) * za * 65536.0);
            const float fub = float((double(b->u) + 0.5) * zb * 65536.0);
            const float fvb = float((double(b->v) + 0.5) * zb * 65536.0);
            s.fu = fua;
            s.fv = fva;
            s.dfu = float((double(fub) - double(fua)) / h);
            s.dfv = float((double(fvb) - double(fva)) / h);
        }
    }
}

PolyEdge *edge_insert(PolyEdge *head, PolyEdge *edge, int order)
{
    PolyEdge *before = nullptr;
    PolyEdge *after = head;
    if (order == EDGE_BY_TOP) {
        while (after && after->top < edge->top) {
            before = after;
            after = after->next;
        }
    } else {
        const int64_t key = edge_key(edge);
        while (after && edge_key(after) < key) {
            before = after;
            after = after->next;
        }
    }
    edge->prev = before;
    edge->next = after;
    if (after)
        after->prev = edge;
    if (!before)
        return edge;
    before->next = edge;
    return head;
}

PolyEdge *edge_remove(PolyEdge *head, PolyEdge *edge)
{
    if (edge->prev)
        edge->prev->next = edge->next;
    if (edge->next)
        edge->next->prev = edge->prev;
    return edge == head ? edge->next : head;
}

// The active list in order of x on the current row (stable: edges at the
// same x keep their order). Nearly always already in order: one pass checks.
PolyEdge *edge_sort_by_x(PolyEdge *head)
{
    bool sorted = true;
    for (PolyEdge *e = head; e && e->next; e = e->next)
        if (e->next->x < e->x) {
            sorted = false;
            break;
        }
    if (sorted)
        return head;
    PolyEdge *out = nullptr, *tail = nullptr;
    while (head) {
        PolyEdge *edge = head;
        head = head->next;
        // Insert after the last edge whose x is not greater.
        PolyEdge *after = tail;
        while (after && after->x > edge->x)
            after = after->prev;
        edge->prev = after;
        edge->next = after ? after->next : out;
        if (edge->next)
            edge->next->prev = edge;
        else
            tail = edge;
        if (after)
            after->next = edge;
        else
            out = edge;
    }
    return out;
}

namespace {

// The interpolants a polygon type steps: fixed at compile time for the types
// that draw the world (every test on them then folds away), or read at run
// time (Fixed = 0; no type has no flag).
template <int Fixed> struct FlagSet {
    int runtime;
    bool has(int bit) const { return ((Fixed ? Fixed : runtime) & bit) != 0; }
};

// How a span reaches its drawer: through the pointer, or (for the types that
// draw the world) the perspective drawer inline, one call fewer per span.
enum class SpanCall { Pointer, PerspLit, Persp };

template <int Fixed> inline void state_advance(SpanState *s, int64_t n, FlagSet<Fixed> f)
{
    if (f.has(SPAN_SHADE))
        s->c = wrap_add_mul(s->c, n, s->dc);
    if (f.has(SPAN_RGB)) {
        s->r = wrap_add_mul(s->r, n, s->dr);
        s->g = wrap_add_mul(s->g, n, s->dg);
        s->b = wrap_add_mul(s->b, n, s->db);
    }
    if (f.has(SPAN_UV)) {
        s->u = wrap_add_mul(s->u, n, s->du);
        s->v = wrap_add_mul(s->v, n, s->dv);
    }
    if (f.has(SPAN_DEPTH)) {
        const float count = float(n);
        s->z += count * s->dz;
        if (f.has(SPAN_PERSP_UV)) {
            s->fu += count * s->dfu;
            s->fv += count * s->dfv;
        }
    }
}

// Calls test(word, mask) for each word of a coverage row that holds columns
// x0 .. x1 - 1, with the mask of those columns' bits, while it returns true;
// returns whether it always did.
template <class Test> inline bool each_coverage_word(int64_t x0, int64_t x1, Test test)
{
    for (int64_t x = x0; x < x1;) {
        const int64_t word = x >> 6, bit = x & 63;
        const int64_t end = std::min(x1, (word + 1) << 6);
        const int64_t width = end - x;
        const uint64_t mask = (width == 64 ? ~uint64_t(0) : ((uint64_t(1) << width) - 1)) << bit;
        if (!test(size_t(word), mask))
            return false;
        x = end;
    }
    return true;
}

// How much of columns x0 .. x1 - 1 of a coverage row is set, in one pass
// that stops once it has met both a set and a clear column.
enum CoverageState { COVERED_NONE, COVERED_PART, COVERED_ALL };

CoverageState coverage_of(const uint64_t *row, int64_t x0, int64_t x1)
{
    bool any = false, all = true;
    each_coverage_word(x0, x1, [row, &any, &all](size_t w, uint64_t mask) {
        const uint64_t set = row[w] & mask;
        any |= set != 0;
        all &= set == mask;
        return all || !any;
    });
    return all ? COVERED_ALL : any ? COVERED_PART : COVERED_NONE;
}

void cover(uint64_t *row, int64_t x0, int64_t x1)
{
    each_coverage_word(x0, x1, [row](size_t w, uint64_t mask) {
        row[w] |= mask;
        return true;
    });
}

// Whether the coverage is set over a box that holds every pixel the polygon
// can draw in rows row_first .. row_end - 1: its columns lie between its
// vertices' (an edge's x runs between its ends), give or take the rounding to
// a column, which the box takes a column wider on either side.
bool box_covered(const Coverage &coverage, const Clip &clip, PolyVertex *const *vertices, int count,
                 int32_t row_first, int32_t row_end)
{
    double x_min = vertex_x(vertices[0]->x), x_max = x_min;
    for (int i = 1; i < count; i++) {
        x_min = std::min(x_min, vertex_x(vertices[i]->x));
        x_max = std::max(x_max, vertex_x(vertices[i]->x));
    }
    const int64_t from = std::max<int64_t>(clip.left, int64_t(std::floor(x_min)) - 1);
    const int64_t to = std::min<int64_t>(clip.right, int64_t(std::ceil(x_max)) + 2);
    if (from >= to)
        return true;
    for (int32_t y = row_first; y < row_end; y++)
        if (coverage_of(coverage.bits + size_t(y) * size_t(coverage.words_per_row), from, to) != COVERED_ALL)
            return false;
    return true;
}

// A span of a coverage row that is partly covered is drawn whole into this
// thread's spare row, at the same address modulo 4 as in the target (the
// drawers' groups of four start at aligned addresses), and its clear pixels
// copied from there: the pixels are the span's own, wherever it is cut.
uint8_t *spare_row(const uint8_t *target_row, int64_t width)
{
    thread_local std::vector<uint8_t> spare;
    if (spare.size() < size_t(width) + 8)
        spare.resize(size_t(width) + 8);
    uint8_t *base = spare.data();
    while ((reinterpret_cast<uintptr_t>(base) & 3) != (reinterpret_cast<uintptr_t>(target_row) & 3))
        base++;
    return base;
}

template <SpanCall Call, int Fixed>
inline void span_between(const Clip &clip, Bitmap *target, int y, const PolyEdge *left,
                         const PolyEdge *right, SpanDrawer drawer, FlagSet<Fixed> f, int32_t colour,
                         SpanState *s, const Coverage *coverage)
{
    if (y < clip.top || y >= clip.bottom)
        return;
    int64_t x1 = left->x >> 18;
    int64_t n = (right->x >> 18) - x1;
    if (n <= 0 || x1 + n <= clip.left || x1 >= clip.right)
        return;

    // The columns drawn, x1 .. x1 + n cut to the clip rectangle.
    uint64_t *covered_row = nullptr;
    bool partly_covered = false;
    if (coverage) {
        const int64_t from = std::max<int64_t>(x1, clip.left), to = std::min<int64_t>(x1 + n, clip.right);
        covered_row = coverage->bits + size_t(y) * size_t(coverage->words_per_row);
        const CoverageState state = coverage_of(covered_row, from, to);
        if (state == COVERED_ALL)
            return;
        partly_covered = state == COVERED_PART;
    }

    const SpanState &l = left->span;
    const SpanState &r = right->span;
    // Per-pixel steps; every quotient fits 32 bits because n >= 1. A span
    // that fits 32 bits (all but those of far off-screen vertices) divides in
    // 32 bits, several times cheaper than a 64-bit division and the same
    // quotient: both truncate toward zero, and no int32 over a positive int32
    // overflows.
    const bool narrow = n <= INT32_MAX;
    const int32_t n32 = narrow ? int32_t(n) : 1;
    auto step = [n, n32, narrow](int32_t from, int32_t to) {
        const int32_t d = wrap_sub(to, from);
        return narrow ? d / n32 : int32_t(int64_t(d) / n);
    };
    if (f.has(SPAN_FLAT)) {
        s->c = colour;
        s->dc = 0;
    } else if (f.has(SPAN_SHADE)) {
        s->c = l.c;
        s->dc = step(l.c, r.c);
        // A lit drawer steps its light by dc >> 8 a pixel, so the columns cut
        // at the left (below) must be passed over with that step too: gap * dc
        // with the full step would run up to gap / 256 of a level ahead.
        if (f.has(SPAN_UV | SPAN_PERSP_UV))
            s->dc = lit_light_step(s->dc);
    }
    if (f.has(SPAN_RGB)) {
        s->r = l.r;
        s->g = l.g;
        s->b = l.b;
        s->dr = step(l.r, r.r);
        s->dg = step(l.g, r.g);
        s->db = step(l.b, r.b);
    }
    if (f.has(SPAN_UV)) {
        // Sample at the pixel centre: half a texel on.
        s->u = wrap_add(l.u, 0x8000);
        s->v = wrap_add(l.v, 0x8000);
        s->du = step(l.u, r.u);
        s->dv = step(l.v, r.v);
    }
    if (f.has(SPAN_DEPTH)) {
        const float count = float(n);
        s->z = l.z;
        if (f.has(SPAN_PERSP_UV)) {
            s->fu = l.fu;
            s->fv = l.fv;
#if QV_POLYGON_SSE
            // The three quotients in one vector division: each lane is the
            // same correctly rounded float quotient as a scalar division.
            alignas(16) float q[4];
            _mm_store_ps(q, _mm_div_ps(_mm_setr_ps(r.z - l.z, r.fu - l.fu, r.fv - l.fv, 0.0f),
                                       _mm_set1_ps(count)));
            s->dz = q[0];
            s->dfu = q[1];
            s->dfv = q[2];
#else
            s->dz = (r.z - l.z) / count;
            s->dfu = (r.fu - l.fu) / count;
            s->dfv = (r.fv - l.fv) / count;
#endif
        } else {
            s->dz = (r.z - l.z) / count;
        }
    }

    if (x1 < clip.left) {
        const int64_t gap = clip.left - x1;
        state_advance(s, gap, f);
        n -= gap;
        x1 = clip.left;
    }
    if (x1 + n > clip.right)
        n = clip.right - x1;
    uint8_t *const row = bitmap_row(target, y);
    uint8_t *const dst = partly_covered ? spare_row(row, clip.right) + x1 : row + x1;
    if constexpr (Call == SpanCall::PerspLit)
        span_texture::span_persp_any<span_texture::Output::Lit>(dst, int(n), s);
    else if constexpr (Call == SpanCall::Persp)
        span_texture::span_persp_any<span_texture::Output::Plain>(dst, int(n), s);
    else
        drawer(dst, int(n), s);
    if (partly_covered) {
        // Each run of clear bits, copied whole.
        const int64_t end = x1 + n;
        int64_t x = x1;
        while (x < end) {
            const uint64_t set = covered_row[x >> 6] >> (x & 63);
            if (set & 1) { // skip the covered run
                const uint64_t clear = ~set;
                x += clear ? std::countr_zero(clear) : 64 - (x & 63);
                continue;
            }
            const int64_t run_end = std::min(end, x + (set ? std::countr_zero(set) : 64 - (x & 63)));
            std::memcpy(row + x, dst + (x - x1), size_t(run_end - x));
            x = run_end;
        }
    }
    if (covered_row)
        cover(covered_row, x1, x1 + n);
}

template <SpanCall Call, int Fixed>
void scan_rows(Bitmap *target, int top, int bottom, int first_drawn, PolyEdge *inactive,
               SpanDrawer drawer, FlagSet<Fixed> f, int32_t colour, SpanState *state,
               const Coverage *coverage)
{
    const Clip clip = clip_of(target);
    if (bottom >= clip.bottom)
        bottom = clip.bottom - 1;
    const uint32_t c = uint32_t(colour);
    const int32_t replicated = int32_t(c | c << 8 | c << 16 | c << 24);

    PolyEdge *active = nullptr;
    for (int y = top; y <= bottom; y++) {
        while (inactive && inactive->top == y) {
            PolyEdge *edge = inactive;
            inactive = edge_remove(inactive, edge);
            active = edge_insert(active, edge, EDGE_BY_X);
        }
        // Spans run between the first and second active edge, the third and
        // fourth, and so on, in their order on this row. For a convex polygon
        // that is its one span. Vertices rounded to whole pixels can leave a
        // thin polygon seen nearly edge-on slightly concave, or with two edges
        // crossing: the rows past the crossing would otherwise be drawn by
        // no one, and show as holes between the polygon's neighbours.
        active = edge_sort_by_x(active);
        if (y >= first_drawn)
            for (PolyEdge *left = active; left && left->next; left = left->next->next)
                span_between<Call>(clip, target, y, left, left->next, drawer, f, replicated, state, coverage);
        for (PolyEdge *edge = active; edge;) {
            PolyEdge *next = edge->next;
            if (y >= edge->bottom) {
                active = edge_remove(active, edge);
            } else {
                edge->x += edge->dx;
                SpanState &s = edge->span;
                if (f.has(SPAN_SHADE))
                    s.c = wrap_add(s.c, s.dc);
                if (f.has(SPAN_RGB)) {
                    s.r = wrap_add(s.r, s.dr);
                    s.g = wrap_add(s.g, s.dg);
                    s.b = wrap_add(s.b, s.db);
                }
                if (f.has(SPAN_UV)) {
                    s.u = wrap_add(s.u, s.du);
                    s.v = wrap_add(s.v, s.dv);
                }
                if (f.has(SPAN_DEPTH))
                    s.z += s.dz;
                if (f.has(SPAN_PERSP_UV)) {
                    s.fu += s.dfu;
                    s.fv += s.dfv;
                }
            }
            edge = next;
        }
    }
}

// The flags of the perspective types, lit and unlit: nearly every polygon.
constexpr int PERSP_LIT_FLAGS = SPAN_SHADE | SPAN_DEPTH | SPAN_PERSP_UV;
constexpr int PERSP_FLAGS = SPAN_DEPTH | SPAN_PERSP_UV;

} // namespace

void span_state_advance(SpanState *s, int64_t n, int flags) { state_advance(s, n, FlagSet<0>{flags}); }

void draw_span(Bitmap *target, int y, const PolyEdge *left, const PolyEdge *right,
               SpanDrawer drawer, int flags, int32_t colour, SpanState *s)
{
    span_between<SpanCall::Pointer>(clip_of(target), target, y, left, right, drawer, FlagSet<0>{flags}, colour,
                                    s, nullptr);
}

void scan_polygon(Bitmap *target, int top, int bottom, PolyEdge *inactive, SpanDrawer drawer,
                  int flags, int32_t colour, SpanState *state)
{
    scan_polygon_from(target, top, bottom, top, inactive, drawer, flags, colour, state);
}

namespace {

void scan_dispatch(Bitmap *target, int top, int bottom, int first_drawn, PolyEdge *inactive,
                   SpanDrawer drawer, int flags, int32_t colour, SpanState *state, const Coverage *coverage)
{
    if (flags == PERSP_LIT_FLAGS && drawer == span_persp_lit)
        scan_rows<SpanCall::PerspLit>(target, top, bottom, first_drawn, inactive, drawer,
                                      FlagSet<PERSP_LIT_FLAGS>{flags}, colour, state, coverage);
    else if (flags == PERSP_LIT_FLAGS)
        scan_rows<SpanCall::Pointer>(target, top, bottom, first_drawn, inactive, drawer,
                                     FlagSet<PERSP_LIT_FLAGS>{flags}, colour, state, coverage);
    else if (flags == PERSP_FLAGS && drawer == span_persp)
        scan_rows<SpanCall::Persp>(target, top, bottom, first_drawn, inactive, drawer,
                                   FlagSet<PERSP_FLAGS>{flags}, colour, state, coverage);
    else
        scan_rows<SpanCall::Pointer>(target, top, bottom, first_drawn, inactive, drawer, FlagSet<0>{flags},
                                     colour, state, coverage);
}

} // namespace

void scan_polygon_from(Bitmap *target, int top, int bottom, int first_drawn, PolyEdge *inactive,
                       SpanDrawer drawer, int flags, int32_t colour, SpanState *state)
{
    scan_dispatch(target, top, bottom, first_drawn, inactive, drawer, flags, colour, state, nullptr);
}

namespace {

// Edge records for one polygon of `count` vertices.
using EdgeStore = PolyEdge *(*)(int count);

// The shared scratch buffer, for the one thread that draws outside bands.
PolyEdge *scratch_edges(int count)
{
    scratch_reserve(size_t(count) * sizeof(PolyEdge));
    return reinterpret_cast<PolyEdge *>(scratch_buffer);
}

// Records of the calling thread, for the band threads.
PolyEdge *thread_edges(int count)
{
    thread_local std::vector<PolyEdge> edges;
    if (edges.size() < size_t(count))
        edges.resize(size_t(count));
    return edges.data();
}

void draw_polygon_window(Bitmap *target, int type, const Bitmap *texture, int count,
                         PolyVertex *const *vertices, int row_first, int row_end, EdgeStore store,
                         const Coverage *coverage);

} // namespace

void draw_polygon(Bitmap *target, int type, const Bitmap *texture, int count,
                  PolyVertex *const *vertices)
{
    draw_polygon_window(target, type, texture, count, vertices, INT32_MIN, INT32_MAX, scratch_edges, nullptr);
}

void draw_polygon_rows(Bitmap *target, int type, const Bitmap *texture, int count,
                       PolyVertex *const *vertices, int row_first, int row_end, const Coverage *coverage)
{
    draw_polygon_window(target, type, texture, count, vertices, row_first, row_end, thread_edges, coverage);
}

namespace {

void draw_polygon_window(Bitmap *target, int type, const Bitmap *texture, int count,
                         PolyVertex *const *vertices, int row_first, int row_end, EdgeStore store,
                         const Coverage *coverage)
{
    if (!target || !target->pixels || count <= 0 || !vertices)
        return;
    for (int i = 0; i < count; i++)
        if (!vertices[i])
            return;
    int flags = 0;
    SpanState state{};
    SpanDrawer drawer = polygon_type_setup(type, &flags, &state, texture, target);
    if (!drawer)
        return;
    // The masked types leave some covered pixels unwritten: no coverage.
    if (type == POLY_TEXTURED_MASKED || type == POLY_TEXTURED_PERSP_MASKED)
        coverage = nullptr;

    const Clip clip = clip_of(target);
    // Rows outside the window: nothing to draw unless some vertex reaches
    // into it (an edge covers rows from its top vertex's row up to, not
    // including, its bottom vertex's row).
    const int32_t window_first = std::max(row_first, clip.top);
    const int32_t window_end = std::min(row_end, clip.bottom);
    int32_t row_min = INT32_MAX, row_max = INT32_MIN;
    for (int i = 0; i < count; i++) {
        const int32_t row = vertex_row(vertices[i]->y);
        row_min = std::min(row_min, row);
        row_max = std::max(row_max, row);
    }
    if (window_first >= window_end || row_max <= window_first || row_min >= window_end)
        return;
    if (coverage && box_covered(*coverage, clip, vertices, count, std::max(row_min, window_first),
                                std::min(row_max, window_end)))
        return; // every pixel it could draw is drawn already

    // One edge record per vertex; the buffers only grow, so once they are
    // large enough no polygon allocates.
    PolyEdge *cursor = store(count);
    PolyEdge *inactive = nullptr;
    int32_t top = INT32_MAX;
    int32_t bottom = INT32_MIN;

    for (int i = 0; i < count; i++) {
        const PolyVertex *a = vertices[i == 0 ? count - 1 : i - 1];
        const PolyVertex *b = vertices[i];
        const int32_t ya = vertex_row(a->y), yb = vertex_row(b->y);
        if (ya == yb)
            continue; // horizontal
        if ((ya < clip.top && yb < clip.top) || (ya >= clip.bottom && yb >= clip.bottom))
            continue;
        edge_init(cursor, a, b, flags);
        if (cursor->top < clip.top) {
            // Start on the first row inside; the gap is at most the edge's
            // height, so x stays between the two ends.
            const int64_t gap = int64_t(clip.top) - cursor->top;
            cursor->top = clip.top;
            cursor->x += gap * cursor->dx;
            span_state_advance(&cursor->span, gap, flags);
        }
        if (cursor->bottom >= cursor->top) {
            top = std::min(top, cursor->top);
            bottom = std::max(bottom, cursor->bottom);
            inactive = edge_insert(inactive, cursor, EDGE_BY_TOP);
            cursor++;
        }
    }
    scan_dispatch(target, top, std::min(bottom, window_end - 1), window_first, inactive, drawer, flags,
                  vertices[0]->c, &state, coverage);
}

} // namespace
