// Frame identity: level_0 and the fixture levels from random eyes in every
// mode, the renderer's frames against the plain path's
// (tests/support/frame_identity_cases.h).
#include "tests/support/frame_identity_cases.h"

namespace {

INSTANTIATE_TEST_SUITE_P(ProjectLevels, FrameIdentity, ::testing::ValuesIn(project_levels()), level_source_name);

} // namespace
