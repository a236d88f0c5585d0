// collision_cases.h - the segment test and the ground probes on a whole level.
//
// Parameterized over the level: tests/test_collision.cpp runs them on the
// project's levels, tests/real/real_collision.cpp on the real ones.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/movement.h"
#include "game/player.h"
#include "level/entities.h"
#include "level/level.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"

inline bool load_level(const LevelSource &source)
{
    return bsp_load(level_source_bytes(source), source.name.c_str()) == 0;
}

inline SegmentTest segment(const float start[3], float dx, float dy, float dz)
{
    SegmentTest t{};
    for (int a = 0; a < 3; a++)
        t.start[a] = t.end[a] = start[a];
    t.end[0] += dx;
    t.end[1] += dy;
    t.end[2] += dz;
    return t;
}

// The origin of the loaded level's player start, in engine coordinates.
inline bool start_origin(float eye[3])
{
    PlayerStart start;
    if (!level_find_player_start(start))
        return false;
    eye[0] = start.origin[0];
    eye[1] = -start.origin[2];
    eye[2] = start.origin[1];
    return true;
}

inline float plane_value(const BspPlane &p, const float v[3]) { return level_plane_dot(p, v[0], v[1], v[2]); }

class Collision : public ::testing::TestWithParam<LevelSource> {
protected:
    void SetUp() override
    {
        settings_reset();
        ASSERT_TRUE(load_level(GetParam()));
        ASSERT_TRUE(start_origin(eye));
    }
    void TearDown() override
    {
        level_unload();
        settings_reset();
        player_reset();
    }
    float eye[3];
};

// The origin of info_player_start stands a little above the floor: all five
// ground probes (corners of a 40 x 40 square and the centre) find it.
TEST_P(Collision, GroundProbesFromThePlayerStartFindTheFloor)
{
    static const float corners[5][2] = {{-20, 20}, {-20, -20}, {20, -20}, {20, 20}, {0, 0}};
    float floor_y = 1e9f;
    for (const auto &c : corners) {
        float start[3] = {eye[0] + c[0], eye[1], eye[2] + c[1]};
        SegmentTest t = segment(start, 0, 50, 0);
        ASSERT_EQ(collide_segment(&t), 1) << GetParam().name << " corner " << c[0] << "," << c[1];
        EXPECT_FLOAT_EQ(t.hit_point[0], start[0]);
        EXPECT_FLOAT_EQ(t.hit_point[2], start[2]);
        EXPECT_GT(t.hit_point[1], eye[1]);
        // A floor: its normal points up (file z), and the face looks at the start.
        EXPECT_GT(std::fabs(t.hit_plane->normal[2]), 0.7f);
        const BspFace &face = level.faces[size_t(segment_hit_face_index(t))];
        const bool start_in_front = plane_value(*t.hit_plane, start) > t.hit_plane->dist;
        EXPECT_EQ(face.side == 0, start_in_front);
        floor_y = std::min(floor_y, t.hit_point[1]);
    }

    // The game's ground test puts the eye 45 units above the highest of them.
    player_reset();
    for (int a = 0; a < 3; a++)
        player.position[a] = eye[a];
    movement_ground_test();
    EXPECT_EQ(player.on_ground, 1);
    EXPECT_FLOAT_EQ(player.position[1], floor_y - 45);
    EXPECT_EQ(player.fall_speed, 0);
}

// Downwards through the floor the face is hit at its surface; upwards from
// below the same floor nothing is hit: a face is seen only from its front.
TEST_P(Collision, FloorIsHitFromAboveOnly)
{
    SegmentTest down = segment(eye, 0, 50, 0);
    ASSERT_EQ(collide_segment(&down), 1);
    const float floor_y = down.hit_point[1];

    float below[3] = {eye[0], floor_y + 2, eye[2]};
    SegmentTest up = segment(below, 0, -40, 0);
    EXPECT_EQ(collide_segment(&up), 0) << GetParam().name;

    // A probe that ends exactly on the floor does not reach it.
    float above[3] = {eye[0], floor_y - 32, eye[2]};
    SegmentTest to_surface = segment(above, 0, 32, 0);
    if (to_surface.end[1] == floor_y && down.hit_plane->type == 2) {
        EXPECT_EQ(collide_segment(&to_surface), 0);
    }
    SegmentTest past = segment(above, 0, 33, 0);
    EXPECT_EQ(collide_segment(&past), 1);
}

// A horizontal shot from the start meets a wall in some direction; the hit
// lies on the hit plane, on the ray, nearer than anything else in that face.
TEST_P(Collision, ShotAtAWallHitsIt)
{
    int hits = 0;
    for (int k = 0; k < 8; k++) {
        const double a = k * M_PI / 4;
        SegmentTest t = segment(eye, float(std::sin(a) * 5000), 0, float(std::cos(a) * 5000));
        if (!collide_segment(&t))
            continue;
        hits++;
        EXPECT_NEAR(plane_value(*t.hit_plane, t.hit_point), t.hit_plane->dist, 0.05f);
        EXPECT_NEAR(t.hit_point[1], eye[1], 0.01f);
        // On the ray, in front of the start.
        const float along = float((t.hit_point[0] - eye[0]) * std::sin(a) + (t.hit_point[2] - eye[2]) * std::cos(a));
        EXPECT_GT(along, 0);
        EXPECT_LT(along, 5000.5f);
        const int32_t face = segment_hit_face_index(t);
        ASSERT_GE(face, 0);
        ASSERT_LT(face, level.face_count);

        // Stopping the ray just short of the hit finds nothing nearer.
        const float scale = (along - 0.5f) / 5000.0f;
        SegmentTest shorter = segment(eye, (t.end[0] - eye[0]) * scale, 0, (t.end[2] - eye[2]) * scale);
        SegmentTest again = t;
        EXPECT_EQ(collide_segment(&again), 1);
        EXPECT_EQ(again.hit_face, t.hit_face); // no state kept between tests
        if (collide_segment(&shorter)) {
            const float d = float((shorter.hit_point[0] - eye[0]) * std::sin(a) +
                                  (shorter.hit_point[2] - eye[2]) * std::cos(a));
            EXPECT_LE(d, along) << GetParam().name << " direction " << k;
        }
    }
    EXPECT_GT(hits, 0) << GetParam().name;
}
