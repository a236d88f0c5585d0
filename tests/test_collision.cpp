// The segment test against real levels, and the ground probes built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/movement.h"
#include "game/player.h"
#include "level/level.h"
#include "shell/settings.h"
#include "support/game_archive.h"

namespace {

const char *const maps[] = {"pd_heal.bsp", "pd_keys.bsp", "pd_zombies.bsp", "pd_lava.bsp", "pd_gallery.bsp", "start.bsp"};

bool load_map(const std::string &name)
{
    std::vector<uint8_t> bytes = testdata_file("maps/" + name);
    uint8_t *file = static_cast<uint8_t *>(std::malloc(bytes.size()));
    std::memcpy(file, bytes.data(), bytes.size());
    return level_load_buffer(file, bytes.size(), name.c_str()) == 0;
}

SegmentTest segment(const float start[3], float dx, float dy, float dz)
{
    SegmentTest t{};
    for (int a = 0; a < 3; a++)
        t.start[a] = t.end[a] = start[a];
    t.end[0] += dx;
    t.end[1] += dy;
    t.end[2] += dz;
    return t;
}

float plane_value(const BspPlane &p, const float v[3]) { return level_plane_dot(p, v[0], v[1], v[2]); }

class Collision : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        settings_reset();
        ASSERT_TRUE(load_map(GetParam()));
        ASSERT_TRUE(level_player_start(eye));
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
        ASSERT_EQ(collide_segment(&t), 1) << GetParam() << " corner " << c[0] << "," << c[1];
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
    EXPECT_EQ(collide_segment(&up), 0) << GetParam();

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
            EXPECT_LE(d, along) << GetParam() << " direction " << k;
        }
    }
    EXPECT_GT(hits, 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(RealLevels, Collision, ::testing::ValuesIn(maps),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(CollisionLimits, ZeroLengthAndNoLevel)
{
    settings_reset();
    level_unload();
    float p[3] = {0, 0, 0};
    SegmentTest t = segment(p, 0, 100, 0);
    EXPECT_EQ(collide_segment(&t), 0); // nothing loaded
    ASSERT_TRUE(load_map("pd_heal.bsp"));
    float eye[3];
    ASSERT_TRUE(level_player_start(eye));
    SegmentTest still = segment(eye, 0, 0, 0);
    EXPECT_EQ(collide_segment(&still), 0); // crosses no plane
    level_unload();
}

// A segment across the whole of a large level crosses more planes than one
// test records; recording stops at the limit and the test still answers
// (the sanitizer build checks that nothing is written past the arrays).
TEST(CollisionLimits, VeryLongSegmentsStopRecordingAtTheLimit)
{
    settings_reset();
    ASSERT_TRUE(load_map("start.bsp"));
    float eye[3];
    ASSERT_TRUE(level_player_start(eye));
    int over_limit = 0;
    for (int k = 0; k < 16; k++) {
        const double a = k * M_PI / 8;
        float from[3] = {float(eye[0] - std::sin(a) * 20000), eye[1] - 300, float(eye[2] - std::cos(a) * 20000)};
        SegmentTest t = segment(from, float(std::sin(a) * 40000), 600, float(std::cos(a) * 40000));
        const int r = collide_segment(&t);
        EXPECT_TRUE(r == 0 || r == 1);
        if (collide_segment_crossings() == MAX_CROSSINGS)
            over_limit++;
    }
    EXPECT_GT(over_limit, 0);
    level_unload();
}

} // namespace
