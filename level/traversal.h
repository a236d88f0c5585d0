// traversal.h - walks over the level's node tree: point location and the
// nearest-first listing of the leaves around the camera.
//
// Both walks share level.node_stack. A recorded find_leaf leaves on it, from
// the bottom, NODE_STACK_BOTTOM and then for every node from the root down the
// pair (side token, node index), the token first. collect_leaves continues from
// that path: every node is entered on the camera's side first and its far side
// is taken only when the near side is done, so leaves come out nearest first.
//
// The stack has exactly the room the deepest path of the tree needs (sized at
// load). Pushing onto a full stack stores nothing and reports it; both walks
// then stop instead of writing past the end. Likewise every node, plane and
// leaf index met on the way is checked against its table.
#pragma once

#include <cstdint>

#include "level/level.h"

void node_stack_reset();
// Stores `entry` on top of the stack; false (and nothing stored) when full.
bool node_stack_push(int32_t entry);
// Takes the top entry off; NODE_STACK_BOTTOM when the stack is empty.
int32_t node_stack_pop();

// The leaf of the current level that contains the point (file coordinates),
// or null when the tree is inconsistent: a node, plane or leaf index outside
// its table, a path longer than there are nodes (a loop), or, when recording,
// a path deeper than the stack. A point exactly on a node's plane goes to the
// back child. With `record` the path is left on node_stack.
const BspLeaf *find_leaf(float qx, float qy, float qz, int record);

// Lists leaves into level.visible_leaves nearest first, entry 0 being
// `camera_leaf`, continuing from the path a recorded find_leaf left.
// The eye is in engine coordinates.
//
// With `use_visibility`, only leaves whose level.leaf_visible byte is non-zero
// are listed, and the walk stops as soon as the list holds *visible_leaf_count
// entries (the number of leaves the camera's visibility row marks). Without
// it, every leaf reached is listed and *visible_leaf_count is increased by one
// per entry (it is 0 on entry).
//
// With `enter`, a node below the camera's path for which it returns false is
// passed over with everything below it, as if it held no leaf to list: the
// caller's way to skip subtrees it knows it would not draw from. Then the
// walk can end with fewer entries listed than *visible_leaf_count.
//
// Never lists more entries than visible_leaves has room for. Returns the
// number of entries listed.
using NodeFilter = bool (*)(int32_t node);
int collect_leaves(const BspLeaf *camera_leaf, float eye_x, float eye_y, float eye_z,
                   bool use_visibility, int32_t *visible_leaf_count, NodeFilter enter = nullptr);
