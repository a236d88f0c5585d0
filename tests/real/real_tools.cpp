// The tools on real data: qvrender draws every real level from its start
// with the real palette and colour map, and qvplay walks off start.bsp's
// ledges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture_levels.h"
#include "tests/support/game_archive.h"
#include "tests/support/project_data.h"
#include "tests/support/qvplay_run.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_pak.h"
#include "tests/support/testdata.h"

namespace {

class RealLevelTools : public ::testing::TestWithParam<LevelSource> {};

TEST_P(RealLevelTools, DrawsTheLevelFromItsStartWithTheRealPalette)
{
    QV_NEED_TESTDATA_FILE("librequake/palette.lmp");
    QV_NEED_TESTDATA_FILE("librequake/colormap.lmp");
    const std::string png = temp_path("start.png");
    const ProgramRun r = run_command(shell_quote(std::string(QV_BINARY_DIR) + "/qvrender") + " --bsp " +
                                     shell_quote(GetParam().path) + " --palette " +
                                     shell_quote(testdata_path("librequake/palette.lmp")) + " --colormap " +
                                     shell_quote(testdata_path("librequake/colormap.lmp")) +
                                     " --start --mode 320x240 --out " + shell_quote(png) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("faces"), std::string::npos) << r.out;
    const std::vector<uint8_t> bytes = file_bytes(png);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[1], 'P');
}

INSTANTIATE_TEST_SUITE_P(RealLevels, RealLevelTools, ::testing::ValuesIn(real_levels()), level_source_name);

// From the start of start.bsp (which faces -y), turned round to +y and
// walking straight on, the player steps off two ledges: the first fall is
// short and lands silently, the second lasts over 600 ms and lands with the
// sound.
TEST(RealQvplay, WalksOffLedgesFallsAndLandsWithTheSoundOnlyAfterLongFalls)
{
    QV_NEED_TESTDATA_FILE("maps/start.bsp");
    const std::string pak = write_temp_file(build_pak(game_members(testdata_file("maps/start.bsp"))), "resource.pak");
    PlayRun run = qvplay("--pak " + pak + " --frames 380 --keys " + script("1-78 right\n79-379 up\n"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    struct Fall {
        int first_air, landing;
        bool loud;
    };
    std::vector<Fall> falls;
    for (size_t i = 1; i < run.lines.size(); i++) {
        const bool ground = field(run.lines[i], "ground") == "1";
        const bool was_ground = field(run.lines[i - 1], "ground") == "1";
        if (!ground && was_ground)
            falls.push_back({int(i), -1, false});
        if (ground && !was_ground && !falls.empty()) {
            falls.back().landing = int(i);
            falls.back().loud = field(run.lines[i], "sounds") == "4";
            // The eye went down on the way (engine y grows downwards).
            EXPECT_GT(pos(run.lines[i])[1], pos(run.lines[falls.back().first_air])[1]);
        }
    }
    ASSERT_EQ(falls.size(), 2u);
    for (const Fall &f : falls) {
        ASSERT_GT(f.landing, f.first_air);
        // The fall is timed from the first ground test that found no floor.
        const int fall_ms = (f.landing - f.first_air) * 16;
        EXPECT_EQ(f.loud, fall_ms > 600) << fall_ms << " ms";
    }
    EXPECT_FALSE(falls[0].loud);
    EXPECT_TRUE(falls[1].loud);
}

// Every real level run straight from its file with the project's archive:
// the player starts at the level's start and stands on its floor.
TEST_P(RealLevelTools, QvplayRunsTheLevelFileAndStandsOnItsFloor)
{
    const PlayRun run = qvplay("--pak " + project_archive_path() + " --bsp " + shell_quote(GetParam().path) +
                               " --frames 300");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 300u);
    EXPECT_EQ(field(run.lines[299], "ground"), "1") << run.lines[299];
}

} // namespace
