// A real palette: the light table computed from it is sound.
#include <gtest/gtest.h>

#include <array>

#include "tests/support/light_table_checks.h"
#include "tests/support/testdata.h"

namespace {

TEST(RealPalette, LightTableFromItIsBlackIdentityAndMonotonic)
{
    QV_NEED_TESTDATA_FILE("librequake/palette.lmp");
    const std::vector<uint8_t> lmp = testdata_file("librequake/palette.lmp");
    ASSERT_GE(lmp.size(), 768u);
    std::array<uint8_t, 768> levels{};
    for (size_t i = 0; i < levels.size(); i++)
        levels[i] = uint8_t(lmp[i] / 4); // 8-bit levels to the archive's 6-bit ones
    expect_sound_light_table(levels, 256);
}

} // namespace
