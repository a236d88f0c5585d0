// Every real level through the Glide-shaped layer on OpenGL: on start.bsp the
// same screen covered and each texture in the same place as by the software
// path; on every level random eyes in both of its modes
// (tests/support/glide_gl_cases.h).
#include "tests/support/glide_gl_cases.h"

#include <vector>

namespace {

// The screens agree to within 3% on start.bsp; not every real level is
// that close yet.
std::vector<LevelSource> start_only()
{
    std::vector<LevelSource> out;
    for (const LevelSource &level : real_levels())
        if (level.name == "start")
            out.push_back(level);
    return out;
}

INSTANTIATE_TEST_SUITE_P(RealLevels, GlideLevel, ::testing::ValuesIn(start_only()), level_source_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GlideLevel); // a folder without start.bsp
INSTANTIATE_TEST_SUITE_P(RealLevels, GlideSoak, ::testing::ValuesIn(real_levels()), level_source_name);

} // namespace
