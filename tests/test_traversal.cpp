// Point location and the nearest-first leaf walk over the node tree.
#include <gtest/gtest.h>

#include <vector>

#include "level/traversal.h"
#include "support/synthetic_level.h"

namespace {

using S = SyntheticLevel;

std::vector<int> stack_contents()
{
    return std::vector<int>(level.node_stack.begin(), level.node_stack.begin() + level.node_stack_top);
}

std::vector<int> listed(int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; i++)
        out.push_back(S::leaf_index(level.visible_leaves[size_t(i)]));
    return out;
}

// Root on the plane qx = 0 with leaf 1 in front and leaf 2 behind.
void two_leaf_level(S &s)
{
    int p = s.plane(1, 0, 0, 0);
    s.leaf();
    int front = s.leaf(), back = s.leaf();
    s.node(p, S::leaf_child(front), S::leaf_child(back));
    s.finish();
}

// A chain of `n` nodes across qx: node i splits at qx = 100 (i + 1), its back
// side is leaf i + 1 and its front the next node (the last one's front is
// leaf n + 1). Leaf 0 is solid and unused. Leaves run 1, 2, ... along +qx.
void corridor_level(S &s, int n)
{
    s.leaf();
    for (int i = 0; i <= n; i++)
        s.leaf();
    for (int i = 0; i < n; i++) {
        int p = s.plane(1, 0, 0, 100.0f * float(i + 1));
        int32_t front = i + 1 < n ? i + 1 : S::leaf_child(n + 1);
        s.node(p, front, S::leaf_child(i + 1));
    }
    s.finish();
}

TEST(FindLeaf, PointOnPlaneGoesBack)
{
    S s;
    two_leaf_level(s);
    struct Case {
        float qx;
        int leaf;
    };
    for (Case c : {Case{1, 1}, Case{0.0001f, 1}, Case{0, 2}, Case{-0.0f, 2}, Case{-5, 2}}) {
        const BspLeaf *leaf = find_leaf(c.qx, 7, -3, 0);
        ASSERT_NE(leaf, nullptr) << c.qx;
        EXPECT_EQ(S::leaf_index(leaf), c.leaf) << c.qx;
    }
}

TEST(FindLeaf, EnginePointsAreTestedInFileAxes)
{
    // root: qx = 0, front node 1, back leaf 3; node 1: qz = 10 (up in the
    // file), front leaf 1, back leaf 2. find_leaf takes file coordinates;
    // collect_leaves takes the engine eye, whose Y is -qz.
    S s;
    int px = s.plane(1, 0, 0, 0), pz = s.plane(0, 0, 1, 10, 2);
    s.leaf();
    int above = s.leaf(), below = s.leaf(), behind = s.leaf();
    s.node(px, 1, S::leaf_child(behind));
    s.node(pz, S::leaf_child(above), S::leaf_child(below));
    s.finish();
    EXPECT_EQ(S::leaf_index(find_leaf(5, 0, 11, 0)), above);
    EXPECT_EQ(S::leaf_index(find_leaf(5, 0, 9, 0)), below);

    struct Case {
        float qz;
        std::vector<int> order;
    };
    for (const Case &c : {Case{11, {behind, above, below}}, Case{9, {behind, below, above}}}) {
        const BspLeaf *camera = find_leaf(-5, 0, c.qz, 1);
        ASSERT_EQ(S::leaf_index(camera), behind);
        int32_t count = 0;
        int n = collect_leaves(camera, -5, -c.qz, 0, false, &count);
        EXPECT_EQ(listed(n), c.order) << c.qz;
    }
}

TEST(FindLeaf, RecordsThePathAndCollectListsTheOtherLeaf)
{
    S s;
    two_leaf_level(s);
    struct Case {
        float qx;
        int token, camera, other;
    };
    for (Case c : {Case{5, SIDE_FRONT, 1, 2}, Case{-5, SIDE_BACK, 2, 1}}) {
        const BspLeaf *leaf = find_leaf(c.qx, 0, 0, 1);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(stack_contents(), (std::vector<int>{NODE_STACK_BOTTOM, c.token, 0}));
        int32_t count = 0;
        int n = collect_leaves(leaf, c.qx, 0, 0, false, &count);
        EXPECT_EQ(listed(n), (std::vector<int>{c.camera, c.other}));
        EXPECT_EQ(count, 2);
    }
}

TEST(FindLeaf, InconsistentTreesGiveNull)
{
    struct Case {
        const char *what;
        void (*spoil)();
    };
    const Case cases[] = {
        {"plane index past the table", [] { level.nodes[1].plane = 99; }},
        {"negative plane index", [] { level.nodes[0].plane = -1; }},
        {"child node past the table", [] { level.nodes[0].children[0] = 7; }},
        {"leaf past the table", [] { level.nodes[1].children[0] = S::leaf_child(40); }},
        {"root past the table", [] { level.root = 2; }},
        {"a loop back to the root", [] { level.nodes[1].children[0] = 0; }},
    };
    for (const Case &c : cases) {
        S s;
        corridor_level(s, 2);
        c.spoil();
        EXPECT_EQ(find_leaf(500, 0, 0, 1), nullptr) << c.what;
        EXPECT_EQ(find_leaf(500, 0, 0, 0), nullptr) << c.what;
    }
}

TEST(FindLeaf, StackTooSmallForThePathStopsSafely)
{
    S s;
    corridor_level(s, 3);
    ASSERT_EQ(level.node_stack.size(), 8u); // 2 * depth 3 + 2
    ASSERT_NE(find_leaf(1000, 0, 0, 1), nullptr);
    EXPECT_EQ(level.node_stack_top, 7);

    level.node_stack.assign(6, 0x5a5a);
    EXPECT_EQ(find_leaf(1000, 0, 0, 1), nullptr);
    EXPECT_LE(level.node_stack_top, 6);
    // Without recording the stack is not needed.
    EXPECT_EQ(S::leaf_index(find_leaf(1000, 0, 0, 0)), 4);
}

TEST(NodeStack, PushStopsWhenFullAndPopStopsWhenEmpty)
{
    S s;
    two_leaf_level(s);
    level.node_stack.assign(2, 0);
    node_stack_reset();
    EXPECT_TRUE(node_stack_push(5));
    EXPECT_TRUE(node_stack_push(6));
    EXPECT_FALSE(node_stack_push(7));
    EXPECT_EQ(node_stack_pop(), 6);
    EXPECT_EQ(node_stack_pop(), 5);
    EXPECT_EQ(node_stack_pop(), NODE_STACK_BOTTOM);
    EXPECT_EQ(level.node_stack_top, 0);
}

TEST(CollectLeaves, WithoutVisibilityListsEveryLeafReachedIncludingLeafZero)
{
    // root (qx = 0): front node 1, back node 2; node 1 (qy = 0): leaf 1 / leaf 0;
    // node 2 (qy = 0): leaf 2 / leaf 0. Leaf 0 is met twice.
    S s;
    int px = s.plane(1, 0, 0, 0), py = s.plane(0, 1, 0, 0);
    s.leaf();
    int l1 = s.leaf(), l2 = s.leaf();
    s.node(px, 1, 2);
    s.node(py, S::leaf_child(l1), S::leaf_child(0));
    s.node(py, S::leaf_child(l2), S::leaf_child(0));
    s.finish();

    const BspLeaf *camera = find_leaf(5, 5, 0, 1);
    ASSERT_EQ(S::leaf_index(camera), l1);
    int32_t count = 0;
    int n = collect_leaves(camera, 5, 0, 5, false, &count);
    // Nearest first: the camera leaf, the other side of node 1, then node 2
    // entered on the camera's side (qy > 0: leaf 2 first).
    EXPECT_EQ(listed(n), (std::vector<int>{l1, 0, l2, 0}));
    EXPECT_EQ(count, n);
}

TEST(CollectLeaves, ListNeverOutgrowsItsRoom)
{
    // A full tree lists node count + 1 leaves without visibility data.
    S s;
    corridor_level(s, 6);
    const BspLeaf *camera = find_leaf(50, 0, 0, 1);
    int32_t count = 0;
    int n = collect_leaves(camera, 50, 0, 0, false, &count);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(listed(n), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

    level.visible_leaves.assign(4, nullptr);
    camera = find_leaf(50, 0, 0, 1);
    count = 0;
    n = collect_leaves(camera, 50, 0, 0, false, &count);
    EXPECT_EQ(listed(n), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(count, 4);
}

TEST(CollectLeaves, WithVisibilityStopsAtTheMarkedCount)
{
    struct Case {
        const char *what;
        std::vector<int> marked;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {"only the camera leaf", {1}, {1}},
        {"camera and K others, nearest first", {1, 5, 3, 6}, {1, 3, 5, 6}},
        {"camera leaf not marked: the farthest is dropped", {3, 5, 6}, {1, 3, 5}},
    };
    for (const Case &c : cases) {
        S s;
        corridor_level(s, 6);
        for (int leaf : c.marked)
            level.leaf_visible[size_t(leaf)] = 255;
        const BspLeaf *camera = find_leaf(50, 0, 0, 1);
        int32_t count = int32_t(c.marked.size());
        int n = collect_leaves(camera, 50, 0, 0, true, &count);
        EXPECT_EQ(listed(n), c.expect) << c.what;
        EXPECT_EQ(count, int32_t(c.marked.size())) << c.what;
    }
}

TEST(CollectLeaves, RowMarkingOnlyTheCameraLeafStopsAtOnce)
{
    S s;
    corridor_level(s, 6);
    level.leaf_visible[1] = 255;
    const BspLeaf *camera = find_leaf(50, 0, 0, 1);
    int32_t count = 1;
    EXPECT_EQ(collect_leaves(camera, 50, 0, 0, true, &count), 1);
    // The walk took the camera leaf's node off the path and went no further.
    EXPECT_EQ(stack_contents(), (std::vector<int>{NODE_STACK_BOTTOM}));
}

// The node the filter below refuses (-1: none).
int32_t refused_node = -1;
bool enter_unless_refused(int32_t node) { return node != refused_node; }

TEST(CollectLeaves, PassesOverTheSubtreesItsFilterRefuses)
{
    // Corridor of 6 nodes, camera in leaf 1: node i holds leaves i + 1 ... 7.
    struct Case {
        int32_t refused;
        std::vector<int> marked; // empty: no visibility
        std::vector<int> expect;
    };
    const Case cases[] = {
        {-1, {}, {1, 2, 3, 4, 5, 6, 7}},
        {1, {}, {1}},
        {3, {}, {1, 2, 3}},
        {5, {}, {1, 2, 3, 4, 5}},
        // Marked leaves below a refused node are not listed, and the walk
        // ends with fewer entries than the row marks.
        {3, {1, 2, 5, 6}, {1, 2}},
        {4, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        S s;
        corridor_level(s, 6);
        for (int leaf : c.marked)
            level.leaf_visible[size_t(leaf)] = 255;
        refused_node = c.refused;
        const BspLeaf *camera = find_leaf(50, 0, 0, 1);
        int32_t count = int32_t(c.marked.size());
        int n = collect_leaves(camera, 50, 0, 0, !c.marked.empty(), &count, enter_unless_refused);
        EXPECT_EQ(listed(n), c.expect) << "refused node " << c.refused;
        if (c.marked.empty()) {
            EXPECT_EQ(count, n);
        }
    }
    refused_node = -1;
}

TEST(TreeTables, ParentsAndBoxesFromTheRootDown)
{
    // Corridor of 3 nodes: node i's back is leaf i + 1, node 2's front leaf 4.
    // Leaf 2 holds a face at x 10..20, leaf 4 one at x 300..310.
    S s;
    corridor_level(s, 3);
    auto square = [](float x) {
        return std::vector<PolyVertex>{{x, 0, 5, 0, 0, 0}, {x + 10, 0, 5, 0, 0, 0}, {x + 10, 10, 7, 0, 0, 0}};
    };
    s.leaf_holds(2, {s.face(0, 0, square(10))});
    s.leaf_holds(4, {s.face(0, 0, square(300))});
    s.finish();
    level_build_bounds(level);
    EXPECT_EQ(level.node_parent, (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_EQ(level.leaf_parent, (std::vector<int32_t>{-1, 0, 1, 2, 2}));
    ASSERT_EQ(level.node_bounds.size(), 3u);
    // Node 0 holds both faces, node 1 both, node 2 only leaf 4's.
    const float expect_min_x[] = {10, 10, 300}, expect_max_x[] = {310, 310, 310};
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(level.node_bounds[size_t(n)].mins[0], expect_min_x[n]) << n;
        EXPECT_EQ(level.node_bounds[size_t(n)].maxs[0], expect_max_x[n]) << n;
        EXPECT_EQ(level.node_bounds[size_t(n)].maxs[2], 7.0f) << n;
    }

    // A leaf (other than leaf 0) that hangs from two nodes has no one parent:
    // no tables, and walks enter every node.
    S shared;
    int p = shared.plane(1, 0, 0, 0);
    shared.leaf();
    int a = shared.leaf(), b = shared.leaf();
    shared.node(p, 1, S::leaf_child(a));
    shared.node(p, S::leaf_child(b), S::leaf_child(a));
    shared.finish();
    level_build_bounds(level);
    EXPECT_TRUE(level.node_parent.empty());
    EXPECT_TRUE(level.leaf_parent.empty());
    EXPECT_TRUE(level.node_bounds.empty());
}

TEST(CollectLeaves, CameraInTheMiddleListsFrontToBack)
{
    S s;
    corridor_level(s, 4);
    const BspLeaf *camera = find_leaf(250, 0, 0, 1);
    ASSERT_EQ(S::leaf_index(camera), 3);
    int32_t count = 0;
    int n = collect_leaves(camera, 250, 0, 0, false, &count);
    // Everything beyond the camera's node side first, then back towards leaf 1.
    EXPECT_EQ(listed(n), (std::vector<int>{3, 4, 5, 2, 1}));
}

} // namespace
