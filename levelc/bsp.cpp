// bsp.cpp - the node tree of a box world.
//
// Space is split recursively by axial planes on grid lines until every region
// is all solid (the shared solid leaf 0) or all empty (a new empty leaf, a
// box). A split plane that cuts through empty space divides a room into more
// leaves and adds portals, so the plane chosen is the one that cuts the least
// empty-to-empty area; among equal cuts the most even division of cells wins,
// which keeps the tree shallow. A plane along a wall that no opening crosses
// cuts nothing, so rooms separate first and are then cut around their pillars,
// platforms and steps.
#include <algorithm>
#include <cstdlib>

#include "levelc/levelc_internal.h"

namespace levelc {

namespace {

struct Builder {
    const Grid &grid;
    Tree &tree;

    // Returns the child value for the region: a node index, or -1 - leaf.
    int build(const CellBox &r, const int bound[6], int depth)
    {
        tree.depth = std::max(tree.depth, depth);
        int dim[3];
        for (int a = 0; a < 3; ++a)
            dim[a] = r.hi[a] - r.lo[a];
        // Empty-to-empty contact area across every grid line inside the region.
        std::vector<long long> cut[3];
        for (int a = 0; a < 3; ++a)
            cut[a].assign(size_t(dim[a]) + 1, 0);
        long long solid = 0;
        const std::vector<int> *c = grid.coord;
        for (int k = r.lo[2]; k < r.hi[2]; ++k) {
            long long dz = c[2][size_t(k) + 1] - c[2][size_t(k)];
            for (int j = r.lo[1]; j < r.hi[1]; ++j) {
                long long dy = c[1][size_t(j) + 1] - c[1][size_t(j)];
                for (int i = r.lo[0]; i < r.hi[0]; ++i) {
                    size_t x = grid.index(i, j, k);
                    if (grid.solid[x]) {
                        ++solid;
                        continue;
                    }
                    long long dx = c[0][size_t(i) + 1] - c[0][size_t(i)];
                    if (i > r.lo[0] && !grid.solid[grid.index(i - 1, j, k)])
                        cut[0][size_t(i - r.lo[0])] += dy * dz;
                    if (j > r.lo[1] && !grid.solid[grid.index(i, j - 1, k)])
                        cut[1][size_t(j - r.lo[1])] += dx * dz;
                    if (k > r.lo[2] && !grid.solid[grid.index(i, j, k - 1)])
                        cut[2][size_t(k - r.lo[2])] += dx * dy;
                }
            }
        }
        long long volume = static_cast<long long>(dim[0]) * dim[1] * dim[2];
        if (solid == volume)
            return -1;
        if (solid == 0) {
            TreeLeaf leaf{};
            leaf.solid = false;
            leaf.box = r;
            std::copy(bound, bound + 6, leaf.bound_node);
            tree.leaves.push_back(leaf);
            return -1 - int(tree.leaves.size() - 1);
        }

        int best_axis = -1, best_split = 0;
        long long best_cut = 0, best_imbalance = 0;
        for (int a = 0; a < 3; ++a) {
            for (int s = 1; s < dim[a]; ++s) {
                long long imbalance = std::llabs(2LL * s - dim[a]) * (volume / dim[a]);
                long long cu = cut[a][size_t(s)];
                if (best_axis < 0 || cu < best_cut || (cu == best_cut && imbalance < best_imbalance)) {
                    best_axis = a;
                    best_split = s;
                    best_cut = cu;
                    best_imbalance = imbalance;
                }
            }
        }

        int node_index = int(tree.nodes.size());
        TreeNode node{};
        node.axis = best_axis;
        node.coord = c[best_axis][size_t(r.lo[best_axis] + best_split)];
        node.region = r;
        tree.nodes.push_back(node);

        CellBox front = r, back = r;
        front.lo[best_axis] = r.lo[best_axis] + best_split;
        back.hi[best_axis] = r.lo[best_axis] + best_split;
        int front_bound[6], back_bound[6];
        std::copy(bound, bound + 6, front_bound);
        std::copy(bound, bound + 6, back_bound);
        front_bound[best_axis * 2] = node_index;    // the front region's low side
        back_bound[best_axis * 2 + 1] = node_index; // the back region's high side
        int child0 = build(front, front_bound, depth + 1);
        int child1 = build(back, back_bound, depth + 1);
        tree.nodes[size_t(node_index)].children[0] = child0;
        tree.nodes[size_t(node_index)].children[1] = child1;
        return node_index;
    }
};

} // namespace

void build_tree(const Grid &grid, Tree &tree)
{
    tree.nodes.clear();
    tree.leaves.clear();
    tree.depth = 0;
    TreeLeaf solid_leaf{};
    solid_leaf.solid = true;
    for (int &b : solid_leaf.bound_node)
        b = -1;
    tree.leaves.push_back(solid_leaf);

    CellBox all{};
    for (int a = 0; a < 3; ++a) {
        all.lo[a] = 0;
        all.hi[a] = grid.n[a];
    }
    int bound[6] = {-1, -1, -1, -1, -1, -1};
    Builder builder{grid, tree};
    builder.build(all, bound, 0);
    // The margin of solid around the level guarantees that the whole world is
    // never one empty leaf: the root is always a node.

    tree.cell_leaf.assign(grid.solid.size(), 0);
    for (size_t l = 1; l < tree.leaves.size(); ++l) {
        const CellBox &b = tree.leaves[l].box;
        for (int k = b.lo[2]; k < b.hi[2]; ++k)
            for (int j = b.lo[1]; j < b.hi[1]; ++j)
                for (int i = b.lo[0]; i < b.hi[0]; ++i)
                    tree.cell_leaf[grid.index(i, j, k)] = int32_t(l);
    }
}

} // namespace levelc
