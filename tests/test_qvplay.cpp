// qvplay: whole runs, scripted, on the default level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets/bytes.h"
#include "support/game_archive.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/qvplay_run.h"
#include "support/png_read.h"
#include "support/run_program.h"
#include "support/temp_pak.h"

namespace {

std::string archive(const std::string &drop = "")
{
    std::vector<PakMember> members = game_members();
    if (!drop.empty())
        drop_member(members, drop);
    return write_temp_file(build_pak(members), "resource.pak");
}

TEST(Qvplay, StandsOnTheFloorAtTheStart)
{
    const std::string pak = archive();
    PlayRun run = qvplay("--pak " + pak + " --start --frames 40");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 40u);
    for (const std::string &line : run.lines) {
        EXPECT_EQ(field(line, "ground"), "1") << line;
        EXPECT_EQ(eye_y(line), eye_y(run.lines[0])) << line;
        EXPECT_EQ(field(line, "fall"), "0.0000") << line;
    }
    // The first frame starts the ambience and shows the first splash with its clip.
    EXPECT_EQ(field(run.lines[0], "sounds"), "2,6");
}

// The default level, as the build compiles it: from the origin, straight on
// up the atrium's four steps, over the platform's edge into the north hall
// (a short, silent fall) and into the pit (a long fall, heard on landing).
TEST(Qvplay, DefaultLevelStairsLedgeAndPit)
{
    const std::string pak = archive();
    const std::string wav = temp_path("pit.wav");
    PlayRun run = qvplay("--pak " + pak + " --frames 300 --wav " + wav + " --keys " + script("1-200 up\n"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 300u);

    // Standing on the atrium floor at the origin before walking.
    EXPECT_EQ(pos(run.lines[0]), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(field(run.lines[0], "ground"), "1");

    int steps_up = 0, silent_landings = 0, loud_landings = 0;
    std::string landing_time;
    float lowest = 0;
    for (size_t i = 1; i < run.lines.size(); i++) {
        const bool ground = field(run.lines[i], "ground") == "1";
        const bool was_ground = field(run.lines[i - 1], "ground") == "1";
        const float rise = pos(run.lines[i - 1])[1] - pos(run.lines[i])[1];
        if (ground && was_ground && rise > 8 && rise < 45)
            steps_up++; // lifted onto a higher floor in one frame
        if (ground && !was_ground) {
            const bool loud = field(run.lines[i], "sounds") == "4";
            (loud ? loud_landings : silent_landings)++;
            if (loud)
                landing_time = field(run.lines[i], "t");
        }
        lowest = std::max(lowest, pos(run.lines[i])[1]);
    }
    EXPECT_EQ(steps_up, 4);
    EXPECT_EQ(silent_landings, 1);
    EXPECT_EQ(loud_landings, 1);
    EXPECT_GT(lowest, 700.0f); // the bottom of the pit

    // The mixed sound: the thud of the landing stands out of the ambience.
    ASSERT_FALSE(landing_time.empty());
    std::vector<uint8_t> bytes = file_bytes(wav);
    ASSERT_GT(bytes.size(), 44u);
    const size_t samples = (bytes.size() - 44) / 2;
    auto rms = [&](double from_s, double to_s) {
        double sum = 0;
        size_t n = 0;
        for (size_t k = size_t(from_s * 22050); k < size_t(to_s * 22050) && k < samples; k++, n++) {
            const double v = int16_t(read_u16le(bytes.data() + 44 + 2 * k));
            sum += v * v;
        }
        return n ? std::sqrt(sum / double(n)) : 0.0;
    };
    const double t = std::stod(landing_time) / 1000.0;
    EXPECT_GT(rms(t, t + 0.1), 2 * rms(t - 0.4, t - 0.3));
}

// The build's own archive holds every member the run asks for, at every
// screen mode's pair of weapon frames.
TEST(Qvplay, DefaultArchiveRunsThroughSplashShotAndPrompt)
{
    const std::string pak = project_archive_path();
    ASSERT_TRUE(std::filesystem::exists(pak)) << "the build makes " << pak;
    for (const char *mode : {"320x200", "640x480"}) {
        PlayRun run = qvplay("--pak " + pak + " --mode " + mode + " --frames 215 --keys " +
                             script("1-5 up\n200 ctrl\n202 p\n205 esc\n208 n\n210 f\n"));
        ASSERT_EQ(run.exit_code, 0) << mode << ": " << run.err;
        ASSERT_EQ(run.lines.size(), 215u) << mode;
        EXPECT_EQ(field(run.lines[0], "sounds"), "2,6") << mode;
        EXPECT_EQ(field(run.lines[200], "shots"), "1") << mode;
        EXPECT_NE(run.lines[206].find("paused"), std::string::npos) << mode;
    }
}

TEST(Qvplay, EscapeThenNResumes)
{
    const std::string pak = archive();
    PlayRun run = qvplay("--pak " + pak + " --start --frames 40 --keys " + script("5-30 up\n10 esc\n20 n\n"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 40u);
    // The prompt shows from frame 10; frames 11..19 wait, 20 answers.
    for (int f = 11; f < 20; f++) {
        EXPECT_NE(run.lines[f].find("paused"), std::string::npos) << run.lines[f];
        EXPECT_EQ(pos(run.lines[f]), pos(run.lines[10]));
    }
    EXPECT_EQ(run.lines[20].find("paused"), std::string::npos);
    EXPECT_NE(field(run.lines[10], "sounds").find('3'), std::string::npos); // the prompt's click
    // Walking resumes with the step of one frame: the pause is not walked.
    const float step_before = pos(run.lines[9])[2] - pos(run.lines[8])[2];
    const float step_after = pos(run.lines[21])[2] - pos(run.lines[20])[2];
    EXPECT_NEAR(step_after, step_before, 1e-3f);
}

TEST(Qvplay, EscapeThenYEndsWithCodeZero)
{
    const std::string pak = archive();
    const std::string wav = temp_path("run.wav");
    PlayRun run = qvplay("--pak " + pak + " --start --frames 40 --wav " + wav + " --keys " + script("10 esc\n15 y\n"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.lines.size(), 15u); // frames 0..14; Y at 15 ends the run
    EXPECT_TRUE(std::filesystem::exists(wav));
}

TEST(Qvplay, MissingMembersAreFatal)
{
    struct Case {
        const char *member;
        const char *message;
        const char *keys;
        int frames;
    };
    const std::vector<Case> cases = {
        {"level_0.bsp", "Unable to read map file!", "", 1},
        {"shotgun1.bsh", "Unable to load double barrelled shotgun frames!", "", 1},
        {"belquarine software.bsh", "Unable to load belquarine software logo!", "", 1},
        {"graphics and sounds from quake.bsh", "Unable to load graphics and sounds from Quake logo!", "", 120},
        {"window (quit).bsh", "Unable to load quit window!", "2 esc\n", 5},
        {"window (framerate).bsh", "Unable to load framerate window!", "", 1},
    };
    for (const Case &c : cases) {
        const std::string pak = archive(c.member);
        std::string args = "--pak " + pak + " --start --frames " + std::to_string(c.frames);
        if (*c.keys)
            args += " --keys " + script(c.keys);
        PlayRun run = qvplay(args);
        EXPECT_EQ(run.exit_code, 1) << c.member;
        EXPECT_NE(run.err.find(std::string("fatal: ") + c.message), std::string::npos) << c.member << ": " << run.err;
    }
    // Files that are not there: the fatal error, after a line naming the file.
    for (const std::string &args : {std::string("--pak /nonexistent/resource.pak --frames 1"),
                                    "--pak /nonexistent/resource.pak --bsp " + project_level_0_path() + " --frames 1",
                                    "--pak " + archive() + " --bsp /nonexistent/level.bsp --frames 1"}) {
        PlayRun run = qvplay(args);
        EXPECT_EQ(run.exit_code, 1) << args;
        EXPECT_NE(run.err.find("qvplay: fatal: Unable to read"), std::string::npos) << args << ": " << run.err;
        EXPECT_NE(run.err.find("/nonexistent/"), std::string::npos) << args << ": " << run.err;
    }
}

// A level file runs with the archive's other members, from its own start;
// the palette and light table may come from files as qvrender takes them.
TEST(Qvplay, RunsALevelFileFromItsStart)
{
    const std::string level = write_temp_file(fixture_features_level().build(), "features.bsp");
    std::vector<uint8_t> palette = project_palette();
    for (uint8_t &v : palette)
        v = uint8_t(v * 4);
    const std::string palette_lmp = write_temp_file(palette, "palette.lmp");
    for (const std::string &colours : {std::string(), " --palette " + palette_lmp,
                                       " --palette " + palette_lmp + " --light-table " +
                                           write_temp_file(project_light_table(), "light.raw")}) {
        SCOPED_TRACE(colours);
        const std::string png = temp_path("frames");
        std::filesystem::create_directories(png);
        PlayRun run = qvplay("--pak " + archive() + " --bsp " + level + colours + " --frames 30 --png " + png +
                             " --every 29");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_EQ(run.lines.size(), 30u);
        // The start is at (512, 384, 24): the eye above it, on the floor.
        const std::vector<float> p = pos(run.lines[29]);
        EXPECT_EQ(p[0], 512.0f);
        EXPECT_EQ(p[1], -45.0f);
        EXPECT_EQ(p[2], 384.0f);
        EXPECT_EQ(field(run.lines[29], "ground"), "1");
        EXPECT_TRUE(std::filesystem::exists(png + "/frame_00029.png"));
    }
}

// Frames go only into a folder that is there and writable: anything else is
// refused before the run, with one line naming it.
TEST(Qvplay, PngFolderThatCannotTakeFramesIsRefusedAtOnce)
{
    const std::string file = write_temp_file(bytes_of("x"), "a_file");
    const std::string read_only = temp_path("read_only");
    std::filesystem::create_directories(read_only);
    std::filesystem::permissions(read_only, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::vector<std::string> folders = {"/nonexistent/frames", file};
    if (geteuid() != 0) // root writes anywhere
        folders.push_back(read_only);
    for (const std::string &dir : folders) {
        PlayRun run = qvplay("--pak " + archive() + " --frames 5 --png " + dir);
        EXPECT_EQ(run.exit_code, 2) << dir;
        EXPECT_TRUE(run.lines.empty()) << dir;
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(dir), std::string::npos) << run.err;
    }
}

// F11 writes the frame of its pass, as presented, into the working directory
// under the first free number: the pixels of the frame qvplay writes for that
// pass, a palette image of the frame's size. A number a file already has is
// skipped, and that file is left alone.
TEST(Qvplay, ScreenshotKeyWritesThePresentedFrameUnderTheNextFreeNumber)
{
    const std::string dir = temp_path("shots");
    std::filesystem::create_directories(dir + "/frames");
    std::ofstream(dir + "/quintavel-0001.png") << "taken";
    const std::string keys = script("10 f11\n14-16 left\n20 f11\n");
    const std::string err = temp_path("stderr.txt");
    const ProgramRun r = run_command("cd " + shell_quote(dir) + " && " + std::string(QV_BINARY_DIR) +
                                     "/qvplay --pak " + archive() + " --gamma 1.4 --mode 400x300 --frames 25 --png frames --keys " +
                                     keys + " > /dev/null 2>" + err);
    ASSERT_EQ(r.status, 0);
    auto decoded = [&](const std::string &path) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(pak_file_read(dir + "/" + path, bytes, error)) << error;
        return decode_png(bytes);
    };
    const struct {
        const char *shot, *frame;
    } cases[] = {{"quintavel-0000.png", "frames/frame_00010.png"}, {"quintavel-0002.png", "frames/frame_00020.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shot);
        const DecodedPng shot = decoded(c.shot), frame = decoded(c.frame);
        ASSERT_TRUE(shot.ok) << shot.error;
        EXPECT_TRUE(shot.palette);
        EXPECT_EQ(shot.width, 400u);
        EXPECT_EQ(shot.height, 300u);
        EXPECT_EQ(shot.rgb, frame.rgb);
    }
    EXPECT_NE(decoded("quintavel-0000.png").rgb, decoded("quintavel-0002.png").rgb) << "the view turned between";
    std::ifstream taken(dir + "/quintavel-0001.png");
    std::string text;
    taken >> text;
    EXPECT_EQ(text, "taken");
    EXPECT_FALSE(std::filesystem::exists(dir + "/quintavel-0003.png"));
}

TEST(Qvplay, SameScriptSameOutput)
{
    const std::string pak = archive();
    const std::string keys = script("3-20 up\n8 ctrl\n12-16 left alt\n18 p\n");
    std::vector<std::string> runs[2];
    std::vector<uint8_t> pngs[2], wavs[2];
    for (int r = 0; r < 2; r++) {
        const std::string dir = temp_path("frames");
        std::filesystem::create_directories(dir);
        const std::string wav = temp_path("run.wav");
        PlayRun run = qvplay("--pak " + pak + " --start --frames 24 --every 23 --png " + dir + " --wav " + wav +
                         " --keys " + keys);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        runs[r] = run.lines;
        std::string error;
        EXPECT_TRUE(pak_file_read(dir + "/frame_00023.png", pngs[r], error)) << error;
        EXPECT_TRUE(pak_file_read(wav, wavs[r], error)) << error;
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(pngs[0], pngs[1]);
    EXPECT_EQ(wavs[0], wavs[1]);
    EXPECT_FALSE(pngs[0].empty());
    EXPECT_GT(wavs[0].size(), 44u);
    EXPECT_EQ(field(runs[0][8], "shots"), "1");
}

// The sound of a long run goes to its file a block at a time; a run whose
// sound a WAV file cannot hold is refused before it starts.
TEST(Qvplay, WavOfALongRunAndBeyondWhatAWavHolds)
{
    const std::string wav = temp_path("long.wav");
    PlayRun run = qvplay("--pak " + archive() + " --frames 40 --frame-ms 25000 --wav " + wav);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const uint64_t samples = uint64_t(40) * 25000 * 22050 / 1000;
    EXPECT_EQ(std::filesystem::file_size(wav), 44 + 2 * samples);
    std::vector<uint8_t> head(44);
    std::FILE *f = std::fopen(wav.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(head.data(), 1, 44, f), 44u);
    std::fclose(f);
    EXPECT_EQ(read_u32le(&head[40]), 2 * samples);

    PlayRun too_long = qvplay("--pak " + archive() + " --frames 1000 --frame-ms 100000 --wav " + temp_path("x.wav"));
    EXPECT_EQ(too_long.exit_code, 2);
    EXPECT_TRUE(too_long.lines.empty());
    EXPECT_NE(too_long.err.find("more sound than a WAV file can hold"), std::string::npos) << too_long.err;
}

TEST(Qvplay, RejectsBadOptionsAndScripts)
{
    for (const std::string &args : std::vector<std::string>{"--mode 300x200", "--frames x", "--bogus", "--gamma 0",
                                   "--level a.bsp --bsp b.bsp", "--light-table a --colormap b",
                                   "--keys " + script("1-x up\n"), "--keys " + script("4 jump\n"),
                                   "--keys " + script("5-2 up\n"), "--keys /no/such/script",
                                   // Not a regular file: it could stream for ever.
                                   "--keys /dev/zero"}) {
        PlayRun run = qvplay(args);
        EXPECT_EQ(run.exit_code, 2) << args;
        EXPECT_TRUE(run.lines.empty()) << args;
    }
}

} // namespace
