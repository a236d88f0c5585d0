// vis.cpp - the potentially visible set of every empty leaf.
//
// Two empty leaves that share part of a side are joined by a portal, the
// rectangle they share. A line of sight from one leaf to another passes
// through a chain of portals, crossing each one's plane once, forwards. For
// every portal (taken in one direction) the leaves that such lines can reach
// are found by a depth-first walk through the portals beyond it, carrying
// three polygons: the source (the part of the first portal lines can still
// start from), the pass (the part of the latest portal they still cross), and
// the next portal, the target.
//
// A plane through an edge of one of source and pass and a corner of the
// other, with source wholly on one side and pass wholly on the other, is a
// separating plane: a line that meets source and then pass stays on pass's
// side from there on. So everything of the target on source's side of such a
// plane is unreachable and is cut away; in the same way, the source is cut by
// the planes separating target and pass. Only points that no line can reach
// are ever removed, and every cut keeps a margin of a tenth of a unit, so the
// result never hides a leaf that can be seen; it can only keep some that
// cannot (a target that survives every separating plane may still be hidden
// by the combination of them). A target cut to nothing ends that branch.
//
// Before the walk, a flood through portals that lie at least partly in front
// of the first portal (with the first portal partly behind them) gives an
// upper bound of each portal's reach; the walk only enters leaves in it, and
// stops a branch as soon as it could add no leaf not yet found. Portals are
// processed from the narrowest bound up, and once a portal's exact reach is
// known it replaces its bound for every later walk that passes through it.
//
// A portal that merely touches the plane of the source or the pass (all of
// it on the plane) is still entered: only lines grazing that plane could pass,
// but the renderer rounds vertices to whole pixels, which can show a pixel of
// what lies beyond a silhouette there.
//
// The floods and the walks have work limits. A portal whose walk runs out of
// steps (or follows too long a path) keeps its bound as its reach; once the
// floods run out, the remaining portals' bound is every leaf. Both are larger
// than the exact reach, so the result stays conservative.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>

#include "levelc/levelc_internal.h"

namespace levelc {

namespace {

constexpr int MAX_POINTS = 32;
constexpr double ON_EPSILON = 1e-6;
constexpr double KEEP_MARGIN = 0.1;
constexpr size_t MAX_PATH_LEAVES = 1000;

struct Vec {
    double x[3];
};

Vec sub(const Vec &a, const Vec &b) { return {{a.x[0] - b.x[0], a.x[1] - b.x[1], a.x[2] - b.x[2]}}; }
Vec cross(const Vec &a, const Vec &b)
{
    return {{a.x[1] * b.x[2] - a.x[2] * b.x[1], a.x[2] * b.x[0] - a.x[0] * b.x[2], a.x[0] * b.x[1] - a.x[1] * b.x[0]}};
}
double dot(const Vec &a, const Vec &b) { return a.x[0] * b.x[0] + a.x[1] * b.x[1] + a.x[2] * b.x[2]; }

struct Plane {
    Vec n;
    double d;
    double dist(const Vec &p) const { return dot(n, p) - d; }
};

struct Winding {
    int count = 0;
    std::array<Vec, MAX_POINTS> p;
};

// Keeps the part of `w` with plane distance >= -margin. Returns false when
// nothing is left. When the result would not fit, `w` is kept whole, which
// only keeps more.
bool clip(Winding &w, const Plane &plane, double margin)
{
    double d[MAX_POINTS];
    bool any_out = false, any_in = false;
    for (int i = 0; i < w.count; ++i) {
        d[i] = plane.dist(w.p[size_t(i)]) + margin;
        any_out |= d[i] < 0;
        any_in |= d[i] >= 0;
    }
    if (!any_in)
        return false;
    if (!any_out)
        return true;
    Winding out;
    for (int i = 0; i < w.count; ++i) {
        int j = (i + 1) % w.count;
        const Vec &a = w.p[size_t(i)], &b = w.p[size_t(j)];
        if (d[i] >= 0) {
            if (out.count >= MAX_POINTS)
                return true;
            out.p[size_t(out.count++)] = a;
        }
        if ((d[i] >= 0) != (d[j] >= 0)) {
            double t = d[i] / (d[i] - d[j]);
            if (out.count >= MAX_POINTS)
                return true;
            out.p[size_t(out.count++)] = {{a.x[0] + (b.x[0] - a.x[0]) * t, a.x[1] + (b.x[1] - a.x[1]) * t,
                                           a.x[2] + (b.x[2] - a.x[2]) * t}};
        }
    }
    if (out.count < 3)
        return false;
    w = out;
    return true;
}

double max_dist(const Winding &w, const Plane &plane)
{
    double m = -1e300;
    for (int i = 0; i < w.count; ++i)
        m = std::max(m, plane.dist(w.p[size_t(i)]));
    return m;
}

// The planes that have all of `a` on their back and all of `b` on their
// front: through an edge of one and a corner of the other.
void separators(const Winding &a, const Winding &b, std::vector<Plane> &out)
{
    out.clear();
    for (int pass = 0; pass < 2; ++pass) {
        // pass 0: edges of a, corners of b; pass 1: edges of b, corners of a.
        const Winding &edges = pass == 0 ? a : b;
        const Winding &corners = pass == 0 ? b : a;
        for (int i = 0; i < edges.count; ++i) {
            const Vec &e0 = edges.p[size_t(i)];
            const Vec &e1 = edges.p[size_t((i + 1) % edges.count)];
            Vec edge = sub(e1, e0);
            for (int j = 0; j < corners.count; ++j) {
                Vec n = cross(edge, sub(corners.p[size_t(j)], e0));
                double len = std::sqrt(dot(n, n));
                if (len < 1e-3)
                    continue;
                Plane plane{{{n.x[0] / len, n.x[1] / len, n.x[2] / len}}, 0};
                plane.d = dot(plane.n, e0);
                // Which side is b on?
                double b_min = 1e300, b_max = -1e300, a_min = 1e300, a_max = -1e300;
                for (int k = 0; k < b.count; ++k) {
                    double d = plane.dist(b.p[size_t(k)]);
                    b_min = std::min(b_min, d);
                    b_max = std::max(b_max, d);
                }
                for (int k = 0; k < a.count; ++k) {
                    double d = plane.dist(a.p[size_t(k)]);
                    a_min = std::min(a_min, d);
                    a_max = std::max(a_max, d);
                }
                if (b_min >= -ON_EPSILON && b_max > ON_EPSILON && a_max <= ON_EPSILON) {
                    // b in front, a behind: as wanted.
                } else if (b_max <= ON_EPSILON && b_min < -ON_EPSILON && a_min >= -ON_EPSILON) {
                    plane.n = {{-plane.n.x[0], -plane.n.x[1], -plane.n.x[2]}};
                    plane.d = -plane.d;
                } else {
                    continue; // not a separating plane
                }
                out.push_back(plane);
            }
        }
    }
}

// Cuts `target` by every plane that has `a` on one side and `b` on the
// other, keeping b's side. Returns false when nothing is left.
bool clip_separators(const Winding &a, const Winding &b, Winding &target, std::vector<Plane> &scratch)
{
    separators(a, b, scratch);
    for (const Plane &p : scratch)
        if (!clip(target, p, KEEP_MARGIN))
            return false;
    return true;
}

struct Portal {
    int from, to;
    Plane plane; // normal into `to`
    Winding w;
};

struct Flow {
    Flow(const std::vector<Portal> &p, const std::vector<std::vector<int>> &lp, size_t w)
        : portals(p), leaf_portals(lp), words(w)
    {
    }
    const std::vector<Portal> &portals;
    const std::vector<std::vector<int>> &leaf_portals;
    size_t words;
    std::vector<std::vector<uint64_t>> might, vis;
    std::vector<uint8_t> done;
    std::deque<std::vector<uint64_t>> stack_bits; // one reach set per depth; a deque keeps references valid
    std::deque<std::vector<Plane>> stack_planes;  // separating planes of source and pass, per depth
    std::vector<Plane> scratch;
    // Work limits: a walk that takes more steps than its share is abandoned
    // and the portal keeps its upper bound, which is still conservative.
    long steps = 0, step_limit = 0;
    bool abandoned = false;
    std::vector<uint8_t> on_path;

    bool test(const std::vector<uint64_t> &b, int i) const { return (b[size_t(i) >> 6] >> (i & 63)) & 1; }
    void set(std::vector<uint64_t> &b, int i) { b[size_t(i) >> 6] |= uint64_t(1) << (i & 63); }

    // Portal visits left to the floods; once spent, the remaining portals
    // take every leaf as their bound.
    long flood_budget = 0;

    void base_flood(int p, int leaf_count)
    {
        std::vector<uint64_t> &m = might[size_t(p)];
        m.assign(words, 0);
        if (flood_budget <= 0) {
            for (int l = 1; l < leaf_count; ++l)
                set(m, l);
            return;
        }
        const Portal &src = portals[size_t(p)];
        std::vector<int> todo{src.to};
        set(m, src.to);
        while (!todo.empty()) {
            int leaf = todo.back();
            todo.pop_back();
            flood_budget -= long(leaf_portals[size_t(leaf)].size());
            for (int q : leaf_portals[size_t(leaf)]) {
                const Portal &next = portals[size_t(q)];
                if (test(m, next.to))
                    continue;
                // Some of next in front of src, some of src behind next.
                if (max_dist(next.w, src.plane) < -0.5)
                    continue;
                Plane back{{{-next.plane.n.x[0], -next.plane.n.x[1], -next.plane.n.x[2]}}, -next.plane.d};
                if (max_dist(src.w, back) < -0.5)
                    continue;
                set(m, next.to);
                todo.push_back(next.to);
            }
        }
    }

    void walk(int src, int leaf, const Winding &source, const Winding &pass, const Plane &pass_plane,
              const std::vector<uint64_t> &reach, size_t depth)
    {
        std::vector<uint64_t> &found = vis[size_t(src)];
        set(found, leaf);
        // The walk recurses once per leaf on the path; a path this long is
        // abandoned like one that takes too many steps, to bound the stack.
        if (++steps > step_limit || depth > MAX_PATH_LEAVES) {
            abandoned = true;
            return;
        }
        if (stack_bits.size() <= depth) {
            stack_bits.emplace_back(words, 0);
            stack_planes.emplace_back();
        }
        std::vector<uint64_t> &next_reach = stack_bits[depth];
        // Planes separating the source from the pass hold for every part of
        // the source, so they are found once for all the portals below.
        std::vector<Plane> &forward = stack_planes[depth];
        if (depth > 0)
            separators(source, pass, forward);
        on_path[size_t(leaf)] = 1;
        const Plane &source_plane = portals[size_t(src)].plane;
        for (int q : leaf_portals[size_t(leaf)]) {
            const Portal &portal = portals[size_t(q)];
            // A line meets a convex leaf once: never re-enter one on the path.
            if (!test(reach, portal.to) || on_path[size_t(portal.to)])
                continue;
            const std::vector<uint64_t> &bound = done[size_t(q)] ? vis[size_t(q)] : might[size_t(q)];
            next_reach.assign(words, 0);
            bool more = false;
            for (size_t i = 0; i < words; ++i) {
                next_reach[i] = reach[i] & bound[i];
                more |= (next_reach[i] & ~found[i]) != 0;
            }
            if (!more)
                continue;
            // The portal must lie beyond both the source and the pass: a line
            // crosses each portal's plane once.
            if (max_dist(portal.w, source_plane) < -0.5 || max_dist(portal.w, pass_plane) < -0.5)
                continue;
            Winding target = portal.w;
            if (!clip(target, source_plane, 0.0) || !clip(target, pass_plane, 0.0))
                continue;
            // The source must lie behind the new portal.
            Winding new_source = source;
            Plane behind{{{-portal.plane.n.x[0], -portal.plane.n.x[1], -portal.plane.n.x[2]}}, -portal.plane.d};
            if (!clip(new_source, behind, KEEP_MARGIN))
                continue;
            if (depth > 0) {
                bool gone = false;
                for (const Plane &p : forward)
                    if (!clip(target, p, KEEP_MARGIN)) {
                        gone = true;
                        break;
                    }
                if (gone || !clip_separators(target, pass, new_source, scratch))
                    continue;
            }
            // next_reach is this depth's; the walk below uses deeper ones.
            walk(src, portal.to, new_source, target, portal.plane, next_reach, depth + 1);
            if (abandoned)
                break;
        }
        on_path[size_t(leaf)] = 0;
    }
};

} // namespace

void compute_vis(const Grid &grid, const Tree &tree, long portal_steps, long total_steps, long flood_steps,
                 VisResult &vis)
{
    const int leaf_count = int(tree.leaves.size());
    std::vector<Portal> portals;
    std::vector<std::vector<int>> leaf_portals(static_cast<size_t>(leaf_count));

    // Portals: for every empty leaf, its +x, +y and +z sides against the
    // empty leaves beyond; each shared rectangle gives a portal each way.
    for (int l = 1; l < leaf_count; ++l) {
        const CellBox &b = tree.leaves[size_t(l)].box;
        for (int a = 0; a < 3; ++a) {
            if (b.hi[a] >= grid.n[a])
                continue;
            int u = (a + 1) % 3, v = (a + 2) % 3;
            std::vector<int> neighbours;
            for (int jv = b.lo[v]; jv < b.hi[v]; ++jv)
                for (int ju = b.lo[u]; ju < b.hi[u]; ++ju) {
                    int c[3];
                    c[a] = b.hi[a];
                    c[u] = ju;
                    c[v] = jv;
                    int m = tree.cell_leaf[grid.index(c[0], c[1], c[2])];
                    if (m > 0 && std::find(neighbours.begin(), neighbours.end(), m) == neighbours.end())
                        neighbours.push_back(m);
                }
            std::sort(neighbours.begin(), neighbours.end());
            for (int m : neighbours) {
                const CellBox &o = tree.leaves[size_t(m)].box;
                int u0 = std::max(b.lo[u], o.lo[u]), u1 = std::min(b.hi[u], o.hi[u]);
                int v0 = std::max(b.lo[v], o.lo[v]), v1 = std::min(b.hi[v], o.hi[v]);
                double coord = grid.coord[a][size_t(b.hi[a])];
                double cu0 = grid.coord[u][size_t(u0)], cu1 = grid.coord[u][size_t(u1)];
                double cv0 = grid.coord[v][size_t(v0)], cv1 = grid.coord[v][size_t(v1)];
                Winding w;
                w.count = 4;
                double uv[4][2] = {{cu0, cv0}, {cu1, cv0}, {cu1, cv1}, {cu0, cv1}};
                for (int k = 0; k < 4; ++k) {
                    Vec p{};
                    p.x[a] = coord;
                    p.x[u] = uv[k][0];
                    p.x[v] = uv[k][1];
                    w.p[size_t(k)] = p;
                }
                Portal forward{l, m, {{{0, 0, 0}}, coord}, w};
                forward.plane.n.x[a] = 1;
                Portal backward{m, l, {{{0, 0, 0}}, -coord}, w};
                backward.plane.n.x[a] = -1;
                leaf_portals[size_t(l)].push_back(int(portals.size()));
                portals.push_back(forward);
                leaf_portals[size_t(m)].push_back(int(portals.size()));
                portals.push_back(backward);
            }
        }
    }
    vis.portals = int(portals.size() / 2);

    Flow flow(portals, leaf_portals, size_t(leaf_count + 63) / 64);
    flow.on_path.assign(size_t(leaf_count), 0);
    flow.might.resize(portals.size());
    flow.vis.assign(portals.size(), std::vector<uint64_t>(flow.words, 0));
    flow.done.assign(portals.size(), 0);
    flow.flood_budget = flood_steps;
    for (size_t p = 0; p < portals.size(); ++p)
        flow.base_flood(int(p), leaf_count);

    std::vector<int> order(portals.size());
    std::vector<int> weight(portals.size());
    for (size_t p = 0; p < portals.size(); ++p) {
        order[p] = int(p);
        int w = 0;
        for (uint64_t x : flow.might[p])
            w += std::popcount(x);
        weight[p] = w;
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weight[size_t(a)] < weight[size_t(b)]; });
    long budget = std::max(total_steps, 0L);
    for (int p : order) {
        const Portal &portal = portals[size_t(p)];
        flow.steps = 0;
        flow.step_limit = std::min(portal_steps, budget);
        flow.abandoned = false;
        std::fill(flow.on_path.begin(), flow.on_path.end(), 0);
        flow.on_path[size_t(portal.from)] = 1;
        flow.walk(p, portal.to, portal.w, portal.w, portal.plane, flow.might[size_t(p)], 0);
        flow.on_path[size_t(portal.from)] = 0;
        if (flow.abandoned) {
            flow.vis[size_t(p)] = flow.might[size_t(p)];
            ++vis.abandoned;
        }
        budget -= std::min(flow.steps, budget);
        flow.done[size_t(p)] = 1;
    }

    // Rows: the leaf itself and everything its portals reach, made symmetric
    // (a line of sight runs both ways).
    std::vector<std::vector<uint64_t>> sets(size_t(leaf_count), std::vector<uint64_t>(flow.words, 0));
    for (int l = 1; l < leaf_count; ++l) {
        flow.set(sets[size_t(l)], l);
        for (int p : leaf_portals[size_t(l)])
            for (size_t i = 0; i < flow.words; ++i)
                sets[size_t(l)][i] |= flow.vis[size_t(p)][i];
    }
    for (int a = 1; a < leaf_count; ++a)
        for (int b = a + 1; b < leaf_count; ++b)
            if (flow.test(sets[size_t(a)], b) != flow.test(sets[size_t(b)], a)) {
                flow.set(sets[size_t(a)], b);
                flow.set(sets[size_t(b)], a);
            }
    vis.rows.assign(size_t(leaf_count), {});
    size_t row_bytes = size_t(leaf_count - 1 + 7) / 8;
    for (int l = 1; l < leaf_count; ++l) {
        std::vector<uint8_t> &row = vis.rows[size_t(l)];
        row.assign(row_bytes, 0);
        for (int m = 1; m < leaf_count; ++m)
            if (flow.test(sets[size_t(l)], m))
                row[size_t(m - 1) >> 3] |= uint8_t(1 << ((m - 1) & 7));
    }
}

} // namespace levelc
