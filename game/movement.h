// movement.h - the movement rules around the key impulses, and the one level
// query of the game: where a line segment first meets a face of the level.
//
// There is no horizontal collision: walls do not stop the player. Five
// downward probes hold the player on the floor; gravity pulls otherwise.
#pragma once

#include <cstdint>

#include "level/level.h"

// At most this many plane crossings are recorded per segment test; a segment
// that crosses more planes is examined on the first ones recorded.
constexpr int MAX_CROSSINGS = 300;

struct SegmentTest {
    float start[3]; // in: its side of a plane decides which faces can be hit
    float end[3];   // in
    // Out, written only on a hit:
    float hit_point[3];
    const BspPlane *hit_plane;
    const FaceRecord *hit_face; // in level.face_records
};

// 1 and the outputs filled when the segment meets a face of the current
// level seen from its start, else 0. Resets level.node_stack.
int collide_segment(SegmentTest *test);

// Number of plane crossings the last test recorded (at most MAX_CROSSINGS).
int collide_segment_crossings();

// Index of the hit face in the faces lump (and in face_records).
inline int32_t segment_hit_face_index(const SegmentTest &test)
{
    return int32_t(test.hit_face - level.face_records.data());
}

// The steps of the game frame:
// walking (a movement key held on the ground) or coasting with friction;
void movement_walk_or_coast(bool walking);
// the forward wall probe, which sets wall_cosine (-1 when nothing is hit);
void movement_wall_probe();
// position += velocity, with the fall on y;
void movement_move();
// the five ground probes, landing and gravity (clipping on only); true when
// the floor's read-out (floor_cosine) is due, with the debug read-outs on.
bool movement_ground_test();
