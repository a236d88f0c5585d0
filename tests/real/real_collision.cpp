// The segment test and the ground probes on every real level.
#include "tests/support/collision_cases.h"

namespace {

INSTANTIATE_TEST_SUITE_P(RealLevels, Collision, ::testing::ValuesIn(real_levels()), level_source_name);

} // namespace
