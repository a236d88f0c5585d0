// grid.cpp - the cells of a box world.
//
// Every coordinate at which some box begins or ends becomes a grid line; the
// lines cut the world into cells that no box partly covers, so replaying the
// boxes in order decides each cell exactly: solid or empty, and which box set
// it last (that box's textures dress the faces around the cell). Space outside
// the bounding box of the empty boxes, plus a margin, is solid.
#include <algorithm>

#include "levelc/levelc_internal.h"

namespace levelc {

namespace {
constexpr int MARGIN = 16;
}

int Grid::cell_of(int axis, double v) const
{
    const std::vector<int> &c = coord[axis];
    auto it = std::lower_bound(c.begin(), c.end(), v, [](int a, double b) { return double(a) < b; });
    long i = long(it - c.begin()) - 1;
    return i >= 0 && i < n[axis] ? int(i) : -1;
}

bool build_grid(const LevelDesc &desc, Grid &grid, Diagnostics &diag)
{
    int lo[3], hi[3];
    bool any = false;
    for (const Op &op : desc.ops) {
        if (op.kind != OP_EMPTY)
            continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = any ? std::min(lo[a], op.box.lo[a]) : op.box.lo[a];
            hi[a] = any ? std::max(hi[a], op.box.hi[a]) : op.box.hi[a];
        }
        any = true;
    }
    if (!any) {
        diag.error("the level has no empty space: carve some with 'empty' boxes");
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        lo[a] -= MARGIN;
        hi[a] += MARGIN;
        std::vector<int> &c = grid.coord[a];
        c.clear();
        c.push_back(lo[a]);
        c.push_back(hi[a]);
        for (const Op &op : desc.ops) {
            for (int v : {op.box.lo[a], op.box.hi[a]})
                if (v > lo[a] && v < hi[a])
                    c.push_back(v);
            if (a == 2 && op.kind == OP_EMPTY && op.base_height > 0) {
                int v = op.box.lo[2] + op.base_height;
                if (v > lo[a] && v < hi[a])
                    c.push_back(v);
            }
        }
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
        grid.n[a] = int(c.size()) - 1;
    }
    long long cells = static_cast<long long>(grid.n[0]) * grid.n[1] * grid.n[2];
    if (cells > MAX_CELLS) {
        diag.error("the level is too complex: its boxes cut space into " + std::to_string(cells) +
                   " cells (at most " + std::to_string(MAX_CELLS) + "); align more boxes on shared coordinates");
        return false;
    }
    // Each box's cells, then what replaying them all costs.
    struct Span {
        int c0[3], c1[3];
    };
    std::vector<Span> spans(desc.ops.size());
    long long writes = 0;
    for (size_t o = 0; o < desc.ops.size(); ++o) {
        const Op &op = desc.ops[o];
        Span &sp = spans[o];
        long long covered = 1;
        for (int a = 0; a < 3; ++a) {
            const std::vector<int> &c = grid.coord[a];
            int l = std::clamp(op.box.lo[a], lo[a], hi[a]), h = std::clamp(op.box.hi[a], lo[a], hi[a]);
            sp.c0[a] = int(std::lower_bound(c.begin(), c.end(), l) - c.begin());
            sp.c1[a] = int(std::lower_bound(c.begin(), c.end(), h) - c.begin());
            covered *= std::max(sp.c1[a] - sp.c0[a], 0);
        }
        writes += covered;
    }
    if (writes > MAX_CELL_WRITES) {
        diag.error("the level is too complex: its boxes cover " + std::to_string(writes) +
                   " cells one after another (at most " + std::to_string(MAX_CELL_WRITES) +
                   "); use fewer large boxes that overlap");
        return false;
    }
    grid.solid.assign(size_t(cells), 1);
    grid.op.assign(size_t(cells), -1);
    for (size_t o = 0; o < desc.ops.size(); ++o) {
        const Op &op = desc.ops[o];
        const int *c0 = spans[o].c0, *c1 = spans[o].c1;
        if (c0[0] >= c1[0] || c0[1] >= c1[1] || c0[2] >= c1[2])
            continue;
        uint8_t s = op.kind == OP_SOLID ? 1 : 0;
        for (int k = c0[2]; k < c1[2]; ++k)
            for (int j = c0[1]; j < c1[1]; ++j)
                for (int i = c0[0]; i < c1[0]; ++i) {
                    size_t x = grid.index(i, j, k);
                    grid.solid[x] = s;
                    grid.op[x] = int32_t(o);
                }
    }
    return true;
}

} // namespace levelc
