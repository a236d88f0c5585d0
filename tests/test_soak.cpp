// Soak: level_0 and the fixture levels, thousands of frames from random eyes
// in every mode and qvplay on random key scripts (tests/support/soak_cases.h).
#include "tests/support/soak_cases.h"

namespace {

INSTANTIATE_TEST_SUITE_P(ProjectLevels, SoakRender, ::testing::ValuesIn(project_levels()), level_source_name);
INSTANTIATE_TEST_SUITE_P(ProjectLevels, SoakPlay, ::testing::ValuesIn(play_cases(project_levels())), play_case_name);

} // namespace
