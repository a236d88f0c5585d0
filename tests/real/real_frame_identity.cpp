// Frame identity: every real level from random eyes in every mode, the
// renderer's frames against the plain path's
// (tests/support/frame_identity_cases.h).
#include "tests/support/frame_identity_cases.h"

namespace {

INSTANTIATE_TEST_SUITE_P(RealLevels, FrameIdentity, ::testing::ValuesIn(real_levels()), level_source_name);

} // namespace
