// The program's command line: options read into their record (no display
// needed), and what the console starts with and reports because of them, or
// the run's settings when the console is skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "platform/headless_console.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/console_lines.h"
#include "support/temp_pak.h"

namespace {

// argv of "quintavel" and the words of `args`, split at blanks.
struct Argv {
    // Starts with the program's name so that, as in a real argv, the options begin at index 1; an
    // empty `args` gives only this word, which parses as a plain start.
    std::vector<std::string> words{"quintavel"};
    // Pointers into the strings of `words`, ending in a null as C's argv does at argv[argc]. They
    // are taken only after every word has been pushed, since a push_back that reallocates `words`
    // can move short strings' characters. A copy of an Argv would keep pointing into the
    // original's strings.
    std::vector<char *> pointers;
    explicit Argv(const std::string &args)
    {
        std::istringstream in(args);
        // `>>` splits at any run of whitespace, so repeated blanks give no empty words.
        for (std::string w; in >> w;)
            words.push_back(w);
        for (std::string &w : words)
            pointers.push_back(w.data());
        pointers.push_back(nullptr);
    }
    // The count passed as argc is the number of words, without the trailing null.
    CommandLine parse() { return command_line_parse(int(words.size()), pointers.data()); }
};

// One row of the option table. When `message` is set, only the outcome and that piece of the
// complaint are checked. The fields after `choices` default to no map, not a file, no --run, no
// --window and no pak, so short rows need not spell them out.
struct ParseCase {
    std::string args;
    int outcome;
    RunSettings choices;
    const char *map = nullptr;
    int map_is_file = 0;
    int run = 0, window = 0;
    const char *pak = nullptr;
    const char *message = nullptr; // part of the complaint
};

// Builds an expected record from a default-constructed RunSettings, overriding only the listed
// fields. For example, with(DRIVER_SOFTWARE, 4, SOUND_ON) is what `--mode 640x480` must yield.
RunSettings with(int driver, int mode, int sound, int clear = 0, int noclip = 0, int nolight = 0, float gamma = 1.0f)
{
    RunSettings r;
    r.driver = driver;
    r.mode = mode;
    r.sound = sound;
    r.buffer_clear = clear;
    r.noclip = noclip;
    r.nolight = nolight;
    r.gamma = gamma;
    return r;
}

// The value-constructed record the rows compare against when no option changes a setting.
// `--driver accelerated --driver software` also matches it, so the later --driver wins.
const RunSettings DEFAULTS;

TEST(CommandLine, OptionsAndTheirValues)
{
    // Each row's args are split at blanks by Argv, so a value can be joined by '=' or given as the
    // next word. Refused rows expect COMMAND_LINE_BAD and a fragment of the complaint.
    const ParseCase cases[] = {
        {"", COMMAND_LINE_START, DEFAULTS},
        {"--help", COMMAND_LINE_HELP, DEFAULTS},
        {"-h", COMMAND_LINE_HELP, DEFAULTS},
        {"--version", COMMAND_LINE_VERSION, DEFAULTS},
        {"--mode 640x480", COMMAND_LINE_START, with(DRIVER_SOFTWARE, 4, SOUND_ON)},
        {"--mode=1600x1200", COMMAND_LINE_START, with(DRIVER_SOFTWARE, 9, SOUND_ON)},
        {"--mode 640x480 --mode 320x200", COMMAND_LINE_START, with(DRIVER_SOFTWARE, 0, SOUND_ON)}, // the last counts
        {"--driver accelerated", COMMAND_LINE_START, with(DRIVER_GLIDE, 1, SOUND_ON)},
        {"--driver accelerated --driver software", COMMAND_LINE_START, DEFAULTS},
        {"--nosound --noclip --nolight --clear", COMMAND_LINE_START, with(DRIVER_SOFTWARE, 1, SOUND_OFF, 1, 1, 1)},
        {"--gamma 1.5", COMMAND_LINE_START, with(DRIVER_SOFTWARE, 1, SOUND_ON, 0, 0, 0, 1.5f)},
        {"--gamma=2e-1", COMMAND_LINE_START, with(DRIVER_SOFTWARE, 1, SOUND_ON, 0, 0, 0, 0.2f)},
        {"--run --window", COMMAND_LINE_START, DEFAULTS, nullptr, 0, 1, 1},
        {"--win --ru", COMMAND_LINE_START, DEFAULTS, nullptr, 0, 1, 1}, // unambiguous abbreviations
        {"--pak other.pak", COMMAND_LINE_START, DEFAULTS, nullptr, 0, 0, 0, "other.pak"},
        {"--map e1m1.bsp", COMMAND_LINE_START, DEFAULTS, "e1m1.bsp"}, // no such file here: a member
        {"--map Start", COMMAND_LINE_START, DEFAULTS, "Start"},
        {"--map maps/e1m1.bsp", COMMAND_LINE_START, DEFAULTS, "maps/e1m1.bsp", 1},
        {"--map ./level", COMMAND_LINE_START, DEFAULTS, "./level", 1},
        // What is refused: exit code 2 with the usage.
        {"--mode 641x480", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "no screen mode 641x480"},
        {"--mode 640*480", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "no screen mode"},
        {"--mode", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "--mode needs a value"},
        {"--driver glide", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "glide"},
        {"--gamma 0", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "positive"},
        {"--gamma -1", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "positive"},
        {"--gamma 1.5x", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "positive"},
        {"--gamma inf", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "positive"},
        {"--gamma nan", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "positive"},
        {"--frobnicate", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "--frobnicate"},
        {"--no", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "--no"}, // ambiguous
        {"--run=now", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "--run=now"},
        {"-x", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "-x"},
        {"level_0.bsp", COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "unexpected argument level_0.bsp"},
        {"--map " + std::string(130, 'a'), COMMAND_LINE_BAD, DEFAULTS, nullptr, 0, 0, 0, nullptr, "too long"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.args);
        Argv argv(c.args);
        const CommandLine line = argv.parse();
        EXPECT_EQ(line.outcome, c.outcome);
        // For a refused line the complaint is searched for the fragment, and the printed message
        // helps when it is missing. Its parsed fields are not compared.
        if (c.message) {
            EXPECT_NE(std::string(line.message).find(c.message), std::string::npos) << line.message;
            continue;
        }
        // An accepted line carries an empty complaint.
        EXPECT_STREQ(line.message, "");
        EXPECT_EQ(line.choices.driver, c.choices.driver);
        EXPECT_EQ(line.choices.mode, c.choices.mode);
        EXPECT_EQ(line.choices.sound, c.choices.sound);
        EXPECT_EQ(line.choices.buffer_clear, c.choices.buffer_clear);
        EXPECT_EQ(line.choices.noclip, c.choices.noclip);
        EXPECT_EQ(line.choices.nolight, c.choices.nolight);
        // Compared exactly, so `--gamma=2e-1` has to parse to the same float as the literal 0.2f.
        EXPECT_EQ(line.choices.gamma, c.choices.gamma);
        // A null map or pak counts as the empty string, so the expected side and the parsed side
        // may each be null.
        EXPECT_STREQ(line.map ? line.map : "", c.map ? c.map : "");
        EXPECT_EQ(line.map_is_file, c.map_is_file);
        EXPECT_EQ(line.run, c.run);
        EXPECT_EQ(line.window, c.window);
        EXPECT_STREQ(line.pak ? line.pak : "", c.pak ? c.pak : "");
    }
}

// A bare name is a level file when a file of that name ending in .bsp is
// there; otherwise it names a member of the archive.
TEST(CommandLine, MapIsAFileWhenItHasASlashOrIsAnExistingBspFile)
{
    // A directory named `folder.bsp` shows that a directory ending in .bsp is not taken for a
    // level file.
    const std::string dir = temp_path("maps");
    std::filesystem::create_directories(dir + "/folder.bsp");
    std::ofstream(dir + "/here.bsp") << "bsp";
    std::ofstream(dir + "/notes.txt") << "text";
    // map_names_file judges bare names against the current directory, so the test moves into the
    // temporary one and keeps the old path to return to.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const struct {
        const char *value;
        bool file;
    } cases[] = {
        {"here.bsp", true},     {"HERE.BSP", false},  // no such file: case counts on disk
        {"there.bsp", false},   {"notes.txt", false}, {"folder.bsp", false},
        {"./notes.txt", true},  {"/tmp/x", true},
    };
    // A name with a slash counts as a file whether or not it exists (`./notes.txt`, `/tmp/x`). A
    // bare name counts only when it exists on disk and ends in .bsp, matching its letter case
    // exactly.
    for (const auto &c : cases)
        EXPECT_EQ(map_names_file(c.value), c.file) << c.value;
    // Restores the directory so that later tests see relative paths as before.
    ASSERT_EQ(chdir(old), 0);
}

// Fixture for what the console does with parsed options. Each case calls SetUp again to get a
// fresh console over the same archive.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `e1m1.bsp` is in the archive, so `--map e1m1.bsp` draws no warning, while `nowhere.bsp`
        // does.
        ASSERT_EQ(console_fresh({"level_0.bsp", "e1m1.bsp", "game palette.pal"}), 0);
    }
    // startup_options is global; resetting it keeps one test's options out of the next.
    void TearDown() override { startup_options = StartupOptions{}; }

    // The console's lines from the banner's end to the prompt.
    std::vector<std::string> report(const std::string &args)
    {
        // Parses `args`, hands the choices and map to startup_options, then runs the console's
        // first phase with no typed input.
        Argv argv(args);
        const CommandLine line = argv.parse();
        EXPECT_EQ(line.outcome, COMMAND_LINE_START);
        startup_options.choices = line.choices;
        startup_options.level = line.map;
        int code = 0;
        EXPECT_EQ(console_phase(&code), 0);
        std::vector<std::string> lines;
        for (int i = 3; i <= console_line; i++)
            lines.push_back(console_line_text(i));
        return lines;
    }
};

// The console starts with the options' settings and says so; without options
// it starts as it always has.
TEST_F(Startup, TheConsoleReportsTheOptions)
{
    // Each expected line starts with its colour code. The console, not the parser, fits the mode
    // to the Glide driver: the default mode shows as 640x480 and 1600x1200 as 800x600. A level,
    // clear, clip, lighting or gamma option each get a line before the settings line.
    const struct {
        const char *args;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {"hCurrent system settings: DirectDraw 320x240, DirectSound.", "d>_"}},
        {"--mode 1024x768 --nosound", {"hCurrent system settings: DirectDraw 1024x768, no sound.", "d>_"}},
        {"--driver accelerated", {"hCurrent system settings: Glide 640x480, DirectSound.", "d>_"}},
        {"--driver accelerated --mode 1600x1200", {"hCurrent system settings: Glide 800x600, DirectSound.", "d>_"}},
        {"--clear --noclip --nolight --gamma 1.5 --map e1m1.bsp",
         {"hLevel e1m1.bsp", "hClear ON", "hClip OFF", "hLighting OFF", "hGamma 1.5",
          "hCurrent system settings: DirectDraw 320x240, DirectSound.", "d>_"}},
        {"--map nowhere.bsp",
         {"hLevel nowhere.bsp", "c!!!!!!!!!! Warning !!!!!!!!!! Specified BSP level unreachable.",
          "hCurrent system settings: DirectDraw 320x240, DirectSound.", "d>_"}},
    };
    // The fixture has already run SetUp once, and each case calls it again so that no console
    // state carries over from the previous case.
    for (const auto &c : cases) {
        SetUp();
        SCOPED_TRACE(c.args);
        EXPECT_EQ(report(c.args), c.lines);
    }
}

// The console's settings and commands go on from the options: `clip` after
// --noclip turns clipping back on.
TEST_F(Startup, TheConsoleGoesOnFromTheOptions)
{
    // The typed `clip` is queued before report runs the console, so it runs after the options are
    // applied and turns --noclip's setting back off.
    headless_console_type("clip\r");
    report("--noclip --gamma 2 --map e1m1.bsp --mode 800x600");
    EXPECT_EQ(Settings.noclip, 0);
    EXPECT_EQ(Settings.gamma, 2.0f);
    EXPECT_STREQ(Settings.level_name, "e1m1.bsp");
    EXPECT_EQ(Settings.screen_width, 800);
}

// --run: no console, the settings as the console would have made them.
TEST_F(Startup, WithoutTheConsoleTheRunHasTheOptionsSettings)
{
    // The mode is fitted to Glide here too: 320x200 becomes MODE_640X480 and 1280x960 becomes
    // MODE_800X600. Without --map the level is the default level_0.bsp.
    const struct {
        const char *args;
        int driver, mode, sound;
        const char *level;
    } cases[] = {
        {"--run", DRIVER_SOFTWARE, 1, SOUND_ON, "level_0.bsp"},
        {"--run --driver accelerated --mode 320x200 --nosound", DRIVER_GLIDE, MODE_640X480, SOUND_OFF, "level_0.bsp"},
        {"--run --driver accelerated --mode 1280x960", DRIVER_GLIDE, MODE_800X600, SOUND_ON, "level_0.bsp"},
        {"--run --mode 1600x1200 --map e1m1.bsp --clear --nolight", DRIVER_SOFTWARE, 9, SOUND_ON, "e1m1.bsp"},
    };
    for (const auto &c : cases) {
        SetUp();
        SCOPED_TRACE(c.args);
        Argv argv(c.args);
        const CommandLine line = argv.parse();
        startup_options.choices = line.choices;
        startup_options.level = line.map;
        // Applies startup_options to Settings without opening the console, and asks for the run.
        startup_without_console();
        EXPECT_EQ(Settings.run_requested, 1);
        EXPECT_EQ(Settings.driver, c.driver);
        EXPECT_EQ(Settings.mode, c.mode);
        // The screen width is looked up from the expected mode, so a mode and its size cannot
        // disagree.
        EXPECT_EQ(Settings.screen_width, mode_table[c.mode].width);
        EXPECT_EQ(Settings.sound, c.sound);
        EXPECT_EQ(Settings.buffer_clear, line.choices.buffer_clear);
        EXPECT_EQ(Settings.nolight, line.choices.nolight);
        EXPECT_STREQ(Settings.level_name, c.level);
        EXPECT_EQ(console_line_text(3), "") << "nothing was written on the console";
    }
}

} // namespace
