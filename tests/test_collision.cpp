// The segment test against the project's levels, and the ground probes
// built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/collision_cases.h"

namespace {

const LevelSource &level_0() { static const LevelSource source = project_levels()[0]; return source; }

INSTANTIATE_TEST_SUITE_P(ProjectLevels, Collision, ::testing::ValuesIn(project_levels()), level_source_name);

TEST(CollisionLimits, ZeroLengthAndNoLevel)
{
    settings_reset();
    level_unload();
    float p[3] = {0, 0, 0};
    SegmentTest t = segment(p, 0, 100, 0);
    EXPECT_EQ(collide_segment(&t), 0); // nothing loaded
    ASSERT_TRUE(load_level(level_0()));
    float eye[3];
    ASSERT_TRUE(start_origin(eye));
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
    ASSERT_TRUE(load_level(level_0()));
    float eye[3];
    ASSERT_TRUE(start_origin(eye));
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
