// Whole frames of every real level (tests/support/world_cases.h).
#include "tests/support/world_cases.h"

namespace {

INSTANTIATE_TEST_SUITE_P(RealLevels, WholeLevel, ::testing::ValuesIn(real_levels()), level_source_name);

} // namespace
