// Soak: every real level, thousands of frames from random eyes in every mode
// and qvplay on random key scripts (tests/support/soak_cases.h).
#include "tests/support/soak_cases.h"

namespace {

INSTANTIATE_TEST_SUITE_P(RealLevels, SoakRender, ::testing::ValuesIn(real_levels()), level_source_name);
INSTANTIATE_TEST_SUITE_P(RealLevels, SoakPlay, ::testing::ValuesIn(play_cases(real_levels())), play_case_name);

} // namespace
