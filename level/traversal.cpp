/*
 * Keeps a stack in level.node_stack with level.node_stack_top as its height. find_leaf walks down
 * from the root in file coordinates and, when recording, leaves the marker and then a (side token,
 * node) pair per node. collect_leaves pops those pairs, deepest first, and takes each node's far
 * child. Below that, it walks down toward the eye in engine coordinates, pushing pairs of its own,
 * until the bottom marker comes back.
 */
#include "level/traversal.h"

void node_stack_reset() { level.node_stack_top = 0; }

bool node_stack_push(int32_t entry)
{
    if (level.node_stack_top < 0 || size_t(level.node_stack_top) >= level.node_stack.size())
        return false;
    level.node_stack[size_t(level.node_stack_top)] = entry;
    level.node_stack_top++;
    return true;
}

int32_t node_stack_pop()
{
    // An empty stack, or a height beyond the table, reads as the bottom marker, so callers end
    // their walk just as at the real marker.
    if (level.node_stack_top <= 0 || size_t(level.node_stack_top) > level.node_stack.size())
        return NODE_STACK_BOTTOM;
    level.node_stack_top--;
    return level.node_stack[size_t(level.node_stack_top)];
}

// Room for a (token, node) pair.
static bool node_stack_has_pair_room()
{
    // Both entries of a pair are checked at once, so a token is never stored without its node.
    return level.node_stack_top >= 0 && size_t(level.node_stack_top) + 2 <= level.node_stack.size();
}

const BspLeaf *find_leaf(float qx, float qy, float qz, int record)
{
    if (record) {
        node_stack_reset();
        if (!node_stack_push(NODE_STACK_BOTTOM))
            return nullptr;
    }
    int32_t index = level.root;
    // A path through more nodes than the tree has must revisit one: a loop.
    for (int32_t steps = 0; steps < level.node_count; steps++) {
        const BspNode *node = level_node(index);
        const BspPlane *plane = node ? level_plane(node->plane) : nullptr;
        if (!plane)
            return nullptr;
        float dot = plane->normal[0] * qx + plane->normal[1] * qy + plane->normal[2] * qz;
        // A point exactly on the plane (dot equal to dist) fails the strict test and takes the
        // back child.
        bool front = dot > plane->dist;
        int32_t child = node->children[front ? 0 : 1];
        if (record) {
            if (!node_stack_has_pair_room())
                return nullptr;
            // The token goes first so that popping yields the node, then its token.
            node_stack_push(front ? SIDE_FRONT : SIDE_BACK);
            node_stack_push(index);
        }
        if (child >= 0) {
            index = child;
            continue;
        }
        // A child of -1 names leaf 0, -2 names leaf 1.
        return level_leaf(-1 - child);
    }
    return nullptr;
}

// The child of `node` on the side opposite to the one the walk took.
static int32_t other_child(int32_t node, int32_t token)
{
    // The index is not checked here; callers pass only nodes level_node accepted.
    const BspNode &n = level.nodes[size_t(node)];
    return token == SIDE_FRONT ? n.children[1] : n.children[0];
}

int collect_leaves(const BspLeaf *camera_leaf, float eye_x, float eye_y, float eye_z,
                   bool use_visibility, int32_t *visible_leaf_count, NodeFilter enter)
{
    const size_t capacity = level.visible_leaves.size();
    if (capacity == 0)
        return 0;
    // The camera leaf is always entry 0 and counts toward *visible_leaf_count.
    level.visible_leaves[0] = camera_leaf;
    int32_t count = 1;
    if (!use_visibility)
        (*visible_leaf_count)++;

    // The deepest recorded node is popped first: its near side holds the camera leaf, so the walk
    // starts at its far child.
    int32_t node = node_stack_pop();
    if (!level_node(node))
        return count;
    int32_t token = node_stack_pop();
    if (token != SIDE_FRONT && token != SIDE_BACK)
        return count;
    int32_t child = other_child(node, token);

    // In a tree the walk enters every node at most once; more entries mean
    // a malformed graph (shared subtrees or loops) that could run on for ever.
    int32_t entered = 0;
    for (;;) {
        if (use_visibility && count == *visible_leaf_count)
            break;
        if (child >= 0 && (!enter || enter(child))) {
            const BspNode *n = level_node(child);
            const BspPlane *plane = n ? level_plane(n->plane) : nullptr;
            // entered caps the descents at the node count, which stops loops and shared subtrees.
            if (!plane || ++entered > level.node_count || !node_stack_has_pair_room())
                break;
            bool front = level_plane_dot(*plane, eye_x, eye_y, eye_z) > plane->dist;
            node_stack_push(front ? SIDE_FRONT : SIDE_BACK);
            node_stack_push(child);
            child = n->children[front ? 0 : 1];
            continue;
        }

        // A filtered node maps to index -1, which level_leaf rejects, so nothing is listed and the
        // walk pops on.
        const int32_t leaf = child >= 0 ? -1 : -1 - child; // a node passed over lists nothing
        if (const BspLeaf *reached = level_leaf(leaf)) {
            bool listed = !use_visibility ||
                          (size_t(leaf) < level.leaf_visible.size() && level.leaf_visible[size_t(leaf)]);
            if (listed) {
                if (size_t(count) >= capacity)
                    break;
                level.visible_leaves[size_t(count)] = reached;
                count++;
                if (!use_visibility)
                    (*visible_leaf_count)++;
            }
        }
        node = node_stack_pop();
        if (!level_node(node)) // the bottom marker: the walk is done
            break;
        token = node_stack_pop();
        if (token != SIDE_FRONT && token != SIDE_BACK)
            break;
        child = other_child(node, token);
    }
    return count;
}
