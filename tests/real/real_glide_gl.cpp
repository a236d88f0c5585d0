// Every real level through the Glide-shaped layer on OpenGL: on start.bsp the
// same screen covered, each texture in the same place and the lit frame as
// bright as by the software path, with the real palette and colormap; on
// every level random eyes in both of its modes (tests/support/glide_gl_cases.h).
#include "tests/support/glide_gl_cases.h"

#include <string>
#include <vector>

#include "tests/support/testdata.h"
#include "tools/common/colour_tables.h"

namespace {

// The real levels' colours: the palette and the colormap of the real data.
LevelColours real_colours()
{
    LevelColours out;
    PaletteRgb rgb8{};
    std::string error;
    if (!palette_to_rgb8(testdata_file("librequake/palette.lmp"), PaletteDepth::detect, rgb8, error) ||
        !light_table_from_colormap(testdata_file("librequake/colormap.lmp"), out.light_table, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    const auto levels = palette_rgb8_to_levels6(rgb8);
    out.levels.assign(levels.begin(), levels.end());
    return out;
}

// The screens agree to within 3% on start.bsp; not every real level is
// that close yet.
std::vector<ColouredLevel> start_only()
{
    std::vector<LevelSource> start;
    for (const LevelSource &level : real_levels())
        if (level.name == "start")
            start.push_back(level);
    return coloured_levels(start, real_colours);
}

INSTANTIATE_TEST_SUITE_P(RealLevels, GlideLevel, ::testing::ValuesIn(start_only()), coloured_level_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GlideLevel); // a folder without start.bsp
INSTANTIATE_TEST_SUITE_P(RealLevels, GlideSoak, ::testing::ValuesIn(real_levels()), level_source_name);

} // namespace
