// faces.cpp - the visible surfaces of a box world.
//
// A face is put wherever an empty leaf touches a solid cell: on each of the
// leaf's six sides the solid cells beyond it are merged into rectangles of one
// texture, which are then cut where a coordinate is a multiple of 64. The
// engine lights a face by one sample per vertex, so the cuts are what lets
// light pools and shadows show; cutting on a lattice shared by the whole level
// also keeps neighbouring faces' vertices in line.
//
// Each face belongs to exactly one leaf (the empty leaf in front of it) and
// lies on the plane of the node that bounds that leaf's side, so drawing a
// leaf's faces in the order of the leaves is exact, and a segment test finds
// the face at the node whose plane it crosses.
//
// Where the corner of one face lies on the edge of another (a T-junction), the
// scan converter can leave a crack of single pixels between them, so every
// such point is added to the longer edge as an extra, collinear vertex. A face
// that would get too many vertices is cut in two and the search repeated.
#include <algorithm>
#include <map>
#include <set>

#include "levelc/levelc_internal.h"

namespace levelc {

namespace {

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int texture_for(const LevelDesc &desc, int empty_op, int solid_op, Surface surface, int cell_top)
{
    if (solid_op >= 0 && desc.ops[size_t(solid_op)].kind == OP_SOLID)
        return desc.ops[size_t(solid_op)].texture[surface];
    const Op &e = desc.ops[size_t(empty_op)];
    if (surface == SURF_WALL && e.base_height > 0 && e.texture[SURF_BASE] >= 0 && cell_top <= e.box.lo[2] + e.base_height)
        return e.texture[SURF_BASE];
    return e.texture[surface];
}

// Cuts [a, b) at the multiples of FACE_LATTICE inside it.
std::vector<int> lattice_cuts(int a, int b)
{
    std::vector<int> out{a};
    for (int m = (floor_div(a, FACE_LATTICE) + 1) * FACE_LATTICE; m < b; m += FACE_LATTICE)
        out.push_back(m);
    out.push_back(b);
    return out;
}

void corners(const Face &f, std::array<int, 3> out[4])
{
    int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
    // Counter-clockwise about +axis; a face looking along +axis is wound the
    // other way, clockwise as seen from its front.
    int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        int k = f.side == 0 ? (4 - i) % 4 : i;
        std::array<int, 3> p{};
        p[size_t(f.axis)] = f.coord;
        p[size_t(u)] = order[k][0] ? f.hi[0] : f.lo[0];
        p[size_t(v)] = order[k][1] ? f.hi[1] : f.lo[1];
        out[i] = p;
    }
}

// The points of all faces on each axis-parallel line, by (axis, other two coordinates).
using LineKey = std::array<int, 3>;

void close_t_junctions(std::vector<Face> &faces)
{
    for (;;) {
        std::map<LineKey, std::vector<int>> lines;
        for (const Face &f : faces) {
            std::array<int, 3> c[4];
            corners(f, c);
            for (const auto &p : c)
                for (int e = 0; e < 3; ++e)
                    lines[{e, p[size_t((e + 1) % 3)], p[size_t((e + 2) % 3)]}].push_back(p[size_t(e)]);
        }
        for (auto &entry : lines) {
            std::vector<int> &v = entry.second;
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
        }
        bool split = false;
        std::vector<Face> extra;
        for (Face &f : faces) {
            std::array<int, 3> c[4];
            corners(f, c);
            f.points.clear();
            int longest_edge = -1;
            size_t longest_count = 0;
            for (int i = 0; i < 4; ++i) {
                const auto &a = c[i];
                const auto &b = c[(i + 1) % 4];
                f.points.push_back(a);
                int e = a[0] != b[0] ? 0 : (a[1] != b[1] ? 1 : 2);
                const std::vector<int> &on = lines[{e, a[size_t((e + 1) % 3)], a[size_t((e + 2) % 3)]}];
                int from = a[size_t(e)], to = b[size_t(e)];
                size_t before = f.points.size();
                if (from < to) {
                    for (auto it = std::upper_bound(on.begin(), on.end(), from); it != on.end() && *it < to; ++it) {
                        auto p = a;
                        p[size_t(e)] = *it;
                        f.points.push_back(p);
                    }
                } else {
                    auto it = std::lower_bound(on.begin(), on.end(), from);
                    while (it != on.begin()) {
                        --it;
                        if (*it <= to)
                            break;
                        auto p = a;
                        p[size_t(e)] = *it;
                        f.points.push_back(p);
                    }
                }
                if (f.points.size() - before > longest_count) {
                    longest_count = f.points.size() - before;
                    longest_edge = i;
                }
            }
            if (f.points.size() <= size_t(MAX_FACE_VERTICES))
                continue;
            // Too many vertices: cut the face across its most crowded edge,
            // at the extra point nearest that edge's middle.
            const auto &a = c[longest_edge];
            const auto &b = c[(longest_edge + 1) % 4];
            int e = a[0] != b[0] ? 0 : (a[1] != b[1] ? 1 : 2);
            int mid2 = a[size_t(e)] + b[size_t(e)];
            const std::vector<int> &on = lines[{e, a[size_t((e + 1) % 3)], a[size_t((e + 2) % 3)]}];
            int lo = std::min(a[size_t(e)], b[size_t(e)]), hi = std::max(a[size_t(e)], b[size_t(e)]);
            int cut = lo;
            for (int x : on)
                if (x > lo && x < hi && (cut == lo || std::abs(2 * x - mid2) < std::abs(2 * cut - mid2)))
                    cut = x;
            if (cut == lo)
                cut = lo + (hi - lo) / 2;
            if (cut == lo)
                continue; // a sliver one unit wide: keep its vertices
            int slot = e == (f.axis + 1) % 3 ? 0 : 1;
            split = true;
            Face second = f;
            f.hi[slot] = cut;
            second.lo[slot] = cut;
            second.points.clear();
            extra.push_back(second);
        }
        if (!split)
            return;
        faces.insert(faces.end(), extra.begin(), extra.end());
    }
}

} // namespace

bool build_faces(const LevelDesc &desc, const Grid &grid, const Tree &tree, std::vector<Face> &faces)
{
    faces.clear();
    std::vector<int> texture;
    std::vector<uint8_t> used;
    for (size_t l = 1; l < tree.leaves.size(); ++l) {
        const TreeLeaf &leaf = tree.leaves[l];
        const CellBox &b = leaf.box;
        for (int a = 0; a < 3; ++a) {
            int u = (a + 1) % 3, v = (a + 2) % 3;
            int nu = b.hi[u] - b.lo[u], nv = b.hi[v] - b.lo[v];
            for (int side = 0; side < 2; ++side) {
                // side 0: the leaf's low side, the face looks towards +a.
                int inside = side == 0 ? b.lo[a] : b.hi[a] - 1;
                int outside = side == 0 ? b.lo[a] - 1 : b.hi[a];
                if (outside < 0 || outside >= grid.n[a])
                    continue; // cannot happen: the margin is solid
                Surface surface = a != 2 ? SURF_WALL : (side == 0 ? SURF_FLOOR : SURF_CEILING);
                texture.assign(size_t(nu) * size_t(nv), -1);
                bool any = false;
                for (int jv = 0; jv < nv; ++jv)
                    for (int ju = 0; ju < nu; ++ju) {
                        int in[3], out[3];
                        in[a] = inside;
                        out[a] = outside;
                        in[u] = out[u] = b.lo[u] + ju;
                        in[v] = out[v] = b.lo[v] + jv;
                        size_t xo = grid.index(out[0], out[1], out[2]);
                        if (!grid.solid[xo])
                            continue;
                        size_t xi = grid.index(in[0], in[1], in[2]);
                        int top = grid.coord[2][size_t(in[2]) + 1];
                        texture[size_t(jv) * size_t(nu) + size_t(ju)] =
                            texture_for(desc, grid.op[xi], grid.op[xo], surface, top);
                        any = true;
                    }
                if (!any)
                    continue;
                // Greedy rectangles of one texture.
                used.assign(texture.size(), 0);
                for (int jv = 0; jv < nv; ++jv)
                    for (int ju = 0; ju < nu; ++ju) {
                        size_t x0 = size_t(jv) * size_t(nu) + size_t(ju);
                        int t = texture[x0];
                        if (t < 0 || used[x0])
                            continue;
                        int eu = ju + 1;
                        while (eu < nu && texture[size_t(jv) * size_t(nu) + size_t(eu)] == t &&
                               !used[size_t(jv) * size_t(nu) + size_t(eu)])
                            ++eu;
                        int ev = jv + 1;
                        for (; ev < nv; ++ev) {
                            bool row = true;
                            for (int k = ju; k < eu && row; ++k) {
                                size_t x = size_t(ev) * size_t(nu) + size_t(k);
                                row = texture[x] == t && !used[x];
                            }
                            if (!row)
                                break;
                        }
                        for (int r = jv; r < ev; ++r)
                            for (int k = ju; k < eu; ++k)
                                used[size_t(r) * size_t(nu) + size_t(k)] = 1;
                        int u0 = grid.coord[u][size_t(b.lo[u] + ju)], u1 = grid.coord[u][size_t(b.lo[u] + eu)];
                        int v0 = grid.coord[v][size_t(b.lo[v] + jv)], v1 = grid.coord[v][size_t(b.lo[v] + ev)];
                        std::vector<int> cu = lattice_cuts(u0, u1), cv = lattice_cuts(v0, v1);
                        for (size_t pv = 0; pv + 1 < cv.size(); ++pv)
                            for (size_t pu = 0; pu + 1 < cu.size(); ++pu) {
                                Face f{};
                                f.axis = a;
                                f.coord = grid.coord[a][size_t(side == 0 ? b.lo[a] : b.hi[a])];
                                f.side = side;
                                f.lo[0] = cu[pu];
                                f.hi[0] = cu[pu + 1];
                                f.lo[1] = cv[pv];
                                f.hi[1] = cv[pv + 1];
                                f.texture = t;
                                f.leaf = int(l);
                                f.node = leaf.bound_node[a * 2 + side];
                                if (faces.size() >= MAX_FACES) {
                                    faces.clear();
                                    return false;
                                }
                                faces.push_back(f);
                            }
                    }
            }
        }
    }
    close_t_junctions(faces);
    if (faces.size() > MAX_FACES) {
        faces.clear();
        return false;
    }
    return true;
}

} // namespace levelc
