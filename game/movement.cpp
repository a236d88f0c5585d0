#include "game/movement.h"

#include <algorithm>
#include <cmath>

#include "game/player.h"
#include "level/traversal.h"
#include "math/matrix.h"
#include "shell/settings.h"
#include "sound/sound.h"

namespace {

struct Crossing {
    int32_t node;
    int32_t side; // 0: the start lies in front of the plane
    float point[3];
    float distance; // squared distance from the start
};

// Fixed storage: a test allocates nothing.
Crossing crossings[MAX_CROSSINGS];
int32_t crossing_order[MAX_CROSSINGS];
int last_crossing_count = 0;

// The plane's value at an engine point, as the node tree tests it.
float plane_value(const BspPlane &plane, const float p[3])
{
    return level_plane_dot(plane, p[0], p[1], p[2]);
}

// Walks the tree from the root along the segment, recording every node plane
// it crosses; the far side of a node is visited only when the segment crosses
// its plane. Returns the number of crossings recorded.
int record_crossings(const SegmentTest &test)
{
    int count = 0;
    node_stack_reset();
    node_stack_push(NODE_STACK_BOTTOM);
    int32_t child = level.root;
    // A consistent tree visits each node at most once per test.
    int32_t visits_left = level.node_count + 1;
    for (;;) {
        while (child >= 0) {
            const BspNode *node_at = level_node(child);
            const BspPlane *plane_at = node_at ? level_plane(node_at->plane) : nullptr;
            if (!plane_at || visits_left-- <= 0)
                return count;
            const BspNode &node = *node_at;
            const BspPlane &plane = *plane_at;
            const float ds = plane_value(plane, test.start);
            const float de = plane_value(plane, test.end);
            const float d = plane.dist;
            int near;
            bool crosses;
            if (ds > d) {
                near = 0;
                crosses = de < d;
            } else {
                near = 1;
                crosses = de > d;
            }
            if (crosses) {
                if (count == MAX_CROSSINGS)
                    return count; // full: stop recording
                Crossing &c = crossings[count];
                const float t = (d - ds) / (de - ds);
                double key = 0;
                for (int a = 0; a < 3; a++) {
                    c.point[a] = test.start[a] + (test.end[a] - test.start[a]) * t;
                    const double delta = double(test.start[a] - c.point[a]);
                    key += delta * delta;
                }
                c.node = child;
                c.side = near;
                c.distance = float(key);
                count++;
                if (!node_stack_push(near == 0 ? SIDE_FRONT : SIDE_BACK) || !node_stack_push(child))
                    return count;
            }
            child = node.children[near];
        }
        const BspNode *node = level_node(node_stack_pop());
        if (!node) // the bottom marker: the walk is done
            return count;
        const int32_t token = node_stack_pop();
        child = node->children[token == SIDE_FRONT ? 1 : 0];
    }
}

// True when `p` lies inside the face (edges included), tested in the plane
// of the axis that the plane type chooses. The face is a valid one
// (level_face_valid).
bool point_in_face(const FaceRecord &face, int plane_type, const float p[3])
{
    const int n = face.vertex_count;
    if (n < 3)
        return false;
    // Component of the cross product: x for planes along the file's x, z for
    // the file's y (the engine's z), y otherwise.
    const int axis = (plane_type == 0 || plane_type == 3) ? 0 : (plane_type == 1 || plane_type == 4) ? 2 : 1;
    const PolyVertex *v = &level.face_vertices[size_t(face.first_vertex)];
    bool first_negative = false;
    for (int j = 0; j < n; j++) {
        const PolyVertex &vj = v[j];
        const PolyVertex &vk = v[j + 1 < n ? j + 1 : 0];
        const float ax = p[0] - vj.x, ay = p[1] - vj.y, az = p[2] - vj.z;
        const float bx = p[0] - vk.x, by = p[1] - vk.y, bz = p[2] - vk.z;
        float c;
        if (axis == 0)
            c = ay * bz - az * by;
        else if (axis == 1)
            c = az * bx - ax * bz;
        else
            c = ax * by - ay * bx;
        if (j == 0)
            first_negative = c < 0;
        else if ((c < 0 && !first_negative) || (c > 0 && first_negative))
            return false;
    }
    return true;
}

} // namespace

int collide_segment_crossings() { return last_crossing_count; }

int collide_segment(SegmentTest *test)
{
    last_crossing_count = 0;
    if (!level.loaded)
        return 0;
    const int count = record_crossings(*test);
    last_crossing_count = count;
    if (count == 0)
        return 0;
    for (int i = 0; i < count; i++)
        crossing_order[i] = i;
    // Nearest first; crossings at the same distance in the order recorded.
    std::sort(crossing_order, crossing_order + count, [](int32_t a, int32_t b) {
        if (crossings[a].distance != crossings[b].distance)
            return crossings[a].distance < crossings[b].distance;
        return a < b;
    });
    for (int i = 0; i < count; i++) {
        const Crossing &c = crossings[crossing_order[i]];
        // Recorded crossings are of nodes the walk has just followed.
        const BspNode &node = level.nodes[size_t(c.node)];
        const BspPlane &plane = level.planes[size_t(node.plane)];
        const int32_t end = int32_t(node.first_face) + node.face_count;
        for (int32_t f = node.first_face; f < end && level_face_valid(f); f++) {
            if (int32_t(level.faces[size_t(f)].side) != c.side)
                continue;
            const FaceRecord &face = level.face_records[size_t(f)];
            if (!point_in_face(face, plane.type, c.point))
                continue;
            for (int a = 0; a < 3; a++)
                test->hit_point[a] = c.point[a];
            test->hit_plane = &plane;
            test->hit_face = &face;
            return 1;
        }
    }
    return 0;
}

void movement_walk_or_coast(bool walking)
{
    PlayerState &p = player;
    if (walking) {
        p.velocity[0] = 0;
        p.velocity[2] = 0;
        if (Settings.noclip)
            p.velocity[1] = 0;
        p.walk_frames++;
        p.centre_count++;
        return;
    }
    if (!p.on_ground)
        p.friction = 2.5f;
    else if (p.walk_frames > 0)
        p.friction = p.walk_frames > 5 ? 1.5f : 3.0f;
    p.velocity[0] /= p.friction;
    p.velocity[2] /= p.friction;
    if (Settings.noclip)
        p.velocity[1] /= p.friction;
    p.walk_frames = 0;
}

void movement_wall_probe()
{
    wall_cosine = -1;
    const double yaw = angle_to_radians(player.yaw);
    const double s = std::sin(yaw), c = std::cos(yaw);
    SegmentTest t{};
    for (int a = 0; a < 3; a++)
        t.start[a] = t.end[a] = player.position[a];
    t.end[0] = float(double(t.start[0]) + s * 60);
    t.end[2] = float(double(t.start[2]) + c * 60);
    if (!collide_segment(&t))
        return;
    // The hit face's own plane, its normal in engine axes (nx, -nz, ny),
    // turned to face the way the face does.
    const BspFace &face = level.faces[size_t(segment_hit_face_index(t))];
    const BspPlane *face_plane = level_plane(face.plane);
    const BspPlane &plane = face_plane ? *face_plane : *t.hit_plane;
    float nx = plane.normal[0];
    float nz = plane.normal[1];
    if (face.side == 0) {
        nx = -nx;
        nz = -nz;
    }
    wall_cosine = float(-c * nx + s * nz);
}

void movement_move()
{
    PlayerState &p = player;
    p.position[0] += p.velocity[0];
    p.position[1] += p.velocity[1] + p.fall_speed;
    p.position[2] += p.velocity[2];
    if (!Settings.noclip)
        p.velocity[1] = 0;
}

bool movement_ground_test()
{
    PlayerState &p = player;
    bool readout = false;
    if (p.on_ground)
        p.fall_start = p.frame_start;
    else if (p.paused_ms != 0)
        p.fall_start += p.paused_ms;
    p.on_ground = 0;

    static const float corners[5][2] = {{-20, 20}, {-20, -20}, {20, -20}, {20, 20}, {0, 0}};
    float floor_y = 0;
    const BspPlane *floor_plane = nullptr;
    for (const auto &corner : corners) {
        SegmentTest t{};
        t.start[0] = t.end[0] = p.position[0] + corner[0];
        t.start[2] = t.end[2] = p.position[2] + corner[1];
        t.start[1] = p.position[1];
        t.end[1] = p.position[1] + 50;
        if (!collide_segment(&t))
            continue;
        if (!p.on_ground || t.hit_point[1] < floor_y) {
            floor_y = t.hit_point[1];
            floor_plane = t.hit_plane;
        }
        p.on_ground = 1;
    }

    const int32_t fallen = int32_t(p.frame_start - p.fall_start);
    if (p.on_ground) {
        if (Settings.show_debug_info) {
            floor_cosine = std::fabs(floor_plane->normal[2]);
            readout = true;
        }
        if (p.fall_speed != 0 && fallen > 600)
            sound_play(clip_table[CLIP_LAND]);
        p.fall_speed = 0;
        p.position[1] = floor_y - 45;
    } else {
        const double t = fallen / 1000.0;
        p.fall_speed = float(t * t * (0.5 * double(p.gravity)) * 15 - double(p.fall_speed));
    }
    return readout;
}
