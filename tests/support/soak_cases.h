// soak_cases.h - soaking a level: thousands of frames from random eyes in
// every screen mode, lit and unlit; and qvplay walking the level for
// thousands of frames on random key scripts, with clipping on and off. The
// sanitizer build runs the same cases, so a stray read or write anywhere in
// the frame shows here. Besides not failing, a frame must come out the same
// when drawn twice from the same eye (no state leaks from one frame into the
// next), and the player's position must stay a number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "level/level.h"
#include "raster/bitmap.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/game_archive.h"
#include "tests/support/project_data.h"
#include "tests/support/random_cameras.h"
#include "tests/support/run_program.h"
#include "tests/support/software_frames.h"
#include "tests/support/temp_pak.h"

// ---- The renderer -------------------------------------------------------------

class SoakRender : public SoftwareFrames {};

constexpr int CAMERAS_PER_MODE = 100;

TEST_P(SoakRender, RandomEyesInEveryMode)
{
    RandomCameras cameras(uint32_t(std::hash<std::string>{}(GetParam().name)));
    std::vector<uint8_t> first;
    int frames = 0, frames_with_faces = 0;
    for (int mode = 0; mode < MODE_COUNT; mode++) {
        const int w = mode_table[mode].width, h = mode_table[mode].height;
        Bitmap *frame = frame_for_mode(mode);
        ASSERT_NE(frame, nullptr);
        frame_bitmap = frame;
        const size_t pixels = size_t(w) * size_t(h);
        std::memset(frame->pixels, 0, pixels);
        for (int i = 0; i < CAMERAS_PER_MODE; i++) {
            const RandomCamera c = cameras.next();
            SCOPED_TRACE(testing::Message() << mode_table[mode].text << " #" << i << " " << describe(c));
            // Half the frames lit through the light table, half unlit.
            Settings.nolight = i % 2;
            light_table = i % 2 ? nullptr : table.data();
            Camera = c.camera;
            render_world();
            frames++;
            frames_with_faces += render_stats.faces_drawn > 0;
            if (i % 5 == 0) {
                // Drawn again over itself, the frame must not change.
                first.assign(frame->pixels, frame->pixels + pixels);
                Camera = c.camera;
                render_world();
                ASSERT_EQ(std::memcmp(first.data(), frame->pixels, pixels), 0) << "the same eye drew another frame";
            }
        }
        frame_bitmap = nullptr;
        bitmap_free(frame);
    }
    // The eyes are not all lost in the void: a good part of them see the level.
    EXPECT_GT(frames_with_faces, frames / 5) << frames_with_faces << " of " << frames << " frames drew a face";
}

// ---- Whole runs ---------------------------------------------------------------

// A key script of `frames` frames: stretches of walking, running, turning,
// strafing, looking up and down and firing, each a random mix (forward as
// likely as back, so that the player wanders rather than leaves), with the
// frame-rate and read-out switches and the quit prompt (always answered No)
// dropped in now and then.
inline std::string random_script(std::mt19937 &random, int frames)
{
    static const char *const moves[] = {"up", "down", "left", "right", "alt", "shift", "ctrl", "del", "pgdn", "end"};
    static const char *const taps[] = {"f", "p", "esc", "f12"};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::ostringstream s;
    int at = 1;
    while (at < frames) {
        const int length = pick(1, 60);
        s << at << "-" << at + length - 1;
        bool any = false;
        for (const char *key : moves)
            if (pick(0, 3) == 0) {
                s << " " << key;
                any = true;
            }
        if (!any)
            s << " " << moves[pick(0, 9)];
        s << "\n";
        at += length;
        if (pick(0, 9) == 0) {
            const char *tap = taps[pick(0, 3)];
            s << at << " " << tap << "\n";
            const std::string key = tap;
            if (key == "esc" || key == "f12") // the prompt: wait a little, then No
                s << (at += pick(1, 5)) << " n\n";
            at += 2;
        }
    }
    return s.str();
}

struct PlayCase {
    LevelSource level;
    bool noclip;
};

inline void PrintTo(const PlayCase &c, std::ostream *out)
{
    PrintTo(c.level, out);
    *out << (c.noclip ? ", no clipping" : ", clipping");
}

class SoakPlay : public ::testing::TestWithParam<PlayCase> {};

constexpr int PLAY_FRAMES = 2000;

TEST_P(SoakPlay, RandomKeyScripts)
{
    const PlayCase &p = GetParam();
    std::vector<PakMember> members = game_members(level_source_bytes(p.level));
    const std::string pak = write_temp_file(build_pak(members), "resource.pak");

    std::mt19937 random(uint32_t(std::hash<std::string>{}(p.level.name)) + (p.noclip ? 1 : 0));
    const std::string script = random_script(random, PLAY_FRAMES);
    const std::string keys = write_temp_file(bytes_of(script), "keys.txt");
    const std::string errors = temp_path("stderr.txt");
    // Modes from the smallest to the largest over the runs.
    const char *mode = mode_table[std::uniform_int_distribution<int>(0, MODE_COUNT - 1)(random)].text;
    const std::string command = std::string(QV_BINARY_DIR) + "/qvplay --pak " + pak + " --start --mode " + mode +
                                (p.noclip ? " --noclip" : "") + " --frames " + std::to_string(PLAY_FRAMES) +
                                " --keys " + keys + " 2>" + errors;
    SCOPED_TRACE(command + "\nscript:\n" + script);
    const ProgramRun run = run_command(command);
    const std::vector<uint8_t> stderr_bytes = bsp_read_file(errors);
    const std::string diagnostics(stderr_bytes.begin(), stderr_bytes.end());
    ASSERT_EQ(run.status, 0) << diagnostics;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), size_t(PLAY_FRAMES)) << diagnostics;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string w;
        while (words >> w && w != "pos") {
        }
        float xyz[3];
        ASSERT_TRUE(words >> xyz[0] >> xyz[1] >> xyz[2]) << line;
        for (float v : xyz)
            ASSERT_TRUE(std::isfinite(v)) << line;
    }
}

inline std::vector<PlayCase> play_cases(const std::vector<LevelSource> &levels)
{
    std::vector<PlayCase> out;
    for (const LevelSource &level : levels)
        for (bool noclip : {false, true})
            out.push_back({level, noclip});
    return out;
}

inline std::string play_case_name(const ::testing::TestParamInfo<PlayCase> &info)
{
    return info.param.level.name + (info.param.noclip ? "_noclip" : "_clip");
}
