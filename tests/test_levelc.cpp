// The level compiler: its input errors, the structure of the files it writes,
// its lighting and its visibility sets.
//
// The compiled files are read back with a reader of their own
// (tests/support/bsp_reader.h), so that the checks do not lean on the
// compiler's internal structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/bytes.h"
#include "level/level.h"
#include "levelc/levelc.h"
#include "tests/support/bsp_reader.h"

namespace {

using namespace bsp_reader;

// Reads a whole file byte for byte. A file that cannot be opened gives an empty string, which
// callers below take to mean missing or not written.
std::string read_text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The default level's source is read from the source tree, so SameInputSameBytes compiles the same
// text the build compiled.
std::string level_0_source() { return read_text(std::string(QV_SOURCE_DIR) + "/content/levels/level_0.qvl"); }

// Two rooms joined by a doorway, a window between them, a pillar, steps up
// to a platform, a pit, and a sealed room that nothing can see into.
const char *const small_level = R"(
title small
ambient 8
empty 0 0 0      256 256 160   floor=tiles wall=brick ceiling=plaster
empty 320 0 -32  640 256 192   floor=slate wall=stone ceiling=concrete
empty 256 96 0   320 160 112   all=trim           # doorway
empty 256 192 96 320 240 144   all=trim           # window
solid 96 96 0    128 128 160   all=stone          # pillar
solid 448 160 -32 640 256 32   top=wood side=gold # platform
stairs 384 160 -32 448 256 32  up=+x steps=4
empty 448 16 -400 544 112 -32  all=rock           # pit
empty 0 512 0    128 640 96    all=metal          # sealed room
light 64 64 120   200 400
light 560 64 150  180 400
light 64 576 60   100 200
start 32 32 0
)";

LevelcResult compile(const std::string &source, const char *name = "test.qvl")
{
    // The default name "test.qvl" is the prefix that every error message in the format tests must
    // begin with.
    return levelc_compile(source, name);
}

// --- Errors in the description -------------------------------------------------

TEST(LevelcFormat, ErrorsNameFileLineAndReason)
{
    const std::string room = "empty 0 0 0 256 256 128\n";
    const std::string start = "start 64 64 0\n";
    struct Case {
        std::string text;
        const char *expected; // the whole message starts "test.qvl:<line>: "
        int line;
    };
    // Each case adds one bad line to a valid room and start, so the expected line is 2 unless the
    // fault is the duplicated start or a first-line option. The last case embeds a NUL, appended
    // as a char, so the std::string keeps it.
    const Case cases[] = {
        {room + "emtpy 0 0 0 1 1 1\n" + start, "unknown statement 'emtpy'", 2},
        {room + "solid 0 0 0 64 64\n" + start, "solid takes 6 numbers", 2},
        {room + "solid 0 0 0 64 x 64\n" + start, "'x' is not a whole number", 2},
        {room + "solid 0 0 0 64 64 99999\n" + start, "out of range", 2},
        {room + "solid 0 0 0 0 64 64\n" + start, "no thickness along x", 2},
        {room + "solid 0 0 0 64 64 64 side=brik\n" + start, "unknown texture 'brik'", 2},
        {room + "solid 0 0 0 64 64 64 floor=stone\n" + start, "unknown option 'floor' for solid", 2},
        {room + "solid 0 0 0 64 64 64 =stone\n" + start, "must be written name=value", 2},
        // An option with blanks around its '=', inside a statement or alone on its line.
        {room + "solid 0 0 0 64 64 64 side = stone\n" + start, "option 'side = stone' has blanks around '=': write side=stone", 2},
        {room + "solid 0 0 0 64 64 64 side= stone\n" + start, "write side=stone", 2},
        {room + "solid 0 0 0 64 64 64 side =stone\n" + start, "write side=stone", 2},
        {room + "floor = wood\n" + start, "'floor = wood' is not a statement: an option is written floor=wood", 2},
        {room + "solid 0 0 0 side=stone 64 64 64\n" + start, "numbers come first", 2},
        {room + "stairs 0 0 0 64 64 64 up=+x steps=1\n" + start, "too high to walk up", 2},
        {room + "stairs 0 0 0 64 64 64 steps=4\n" + start, "need a direction", 2},
        {room + "stairs 0 0 0 64 64 64 up=+z\n" + start, "the direction must be", 2},
        {room + "stairs 0 0 0 4 64 64 up=+x steps=8\n" + start, "too short for 8 steps", 2},
        {room + start + "start 32 32 0\n", "a second start (the first is on line 2)", 3},
        {room + "light 64 64 300 100 200\n" + start, "the light is inside solid space", 2},
        {room + "light 64 64 64 -5 200\n" + start, "brightness must be above 0", 2},
        {room + "light 64 64 64 100 0\n" + start, "radius must be from 1", 2},
        {room + "light 64 64 nan 100 200\n" + start, "is not a number", 2},
        {room + "start 64 64 32\n", "is not on a floor", 2},
        {room + "start 64 32 32 facing=+x\n", "the start (64 32 32) is not on a floor", 2},
        {room + "start 64 64 100\n", "puts the eye, 45 units above it, inside solid", 2},
        {room + "solid 0 0 10 256 256 20\nstart 64 64 0\n", "solid space less than 45 units above", 3},
        {room + "start 64 64 0 facing=up\n", "the direction must be +x", 2},
        {room + "ambient 300\n" + start, "from 0 to 255", 2},
        {"empty 0 0 0 256 256 128 baseheight=16\n" + start, "baseheight needs a base texture", 1},
        {"empty 0 0 0 256 256 128 base=wood\n" + start, "needs baseheight", 1},
        {"empty 0 0 0 256 256 128 base=wood baseheight=200\n" + start, "below the box's height", 1},
        {room + "title say \"hi\"\n" + start, "may not contain double quotes", 2},
        {room + "solid 0 0 0 64 64 64" + '\0' + "\n" + start, "NUL byte", 2},
    };
    for (const Case &c : cases) {
        LevelcResult r = compile(c.text);
        ASSERT_FALSE(r.ok) << c.text;
        ASSERT_FALSE(r.errors.empty());
        std::string want = "test.qvl:" + std::to_string(c.line) + ": ";
        // rfind(want, 0) can only match at position 0, so comparing the result with 0 is a
        // starts-with test on "test.qvl:<line>: ".
        EXPECT_EQ(r.errors[0].rfind(want, 0), 0u) << r.errors[0];
        EXPECT_NE(r.errors[0].find(c.expected), std::string::npos) << r.errors[0] << "\nwanted: " << c.expected;
        // A failed compile must produce no bytes at all.
        EXPECT_TRUE(r.bsp.empty());
    }
}

TEST(LevelcFormat, ProblemsOfTheWholeLevel)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    // Problems of the whole level carry the file name but no line number, as the expected prefixes
    // show.
    const Case cases[] = {
        {"empty 0 0 0 256 256 128\n", "test.qvl: no start"},
        {"solid 0 0 0 64 64 64\nstart 0 0 0\n", "test.qvl: the level has no empty space"},
        {"", "test.qvl: no start"},
        // Work that would take too long is refused at once.
        {"empty -16000 -16000 0 16000 16000 4000\nstart 0 0 0\n", "test.qvl: the level is too complex: more than 65535 faces"},
    };
    for (const Case &c : cases) {
        LevelcResult r = compile(c.text);
        ASSERT_FALSE(r.ok);
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors[0].rfind(c.expected, 0), 0u) << r.errors[0];
    }
    std::string lights = "empty -4000 -4000 0 4000 4000 1000\nstart 0 0 0\n";
    // 300 lights of radius 8000 in a room 8000 units across each reach nearly all of it, which
    // must be refused as too much lighting work.
    for (int i = 0; i < 300; ++i)
        lights += "light " + std::to_string(i * 20 - 3000) + " 0 500 200 8000\n";
    LevelcResult r = compile(lights);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.errors[0].rfind("test.qvl: too much lighting work", 0), 0u) << r.errors[0];

    // Boxes that cover the same millions of cells again and again: 88 tiny
    // boxes cut space into 5.6 million cells, which 20 large ones then cover.
    std::string overlaps;
    // Tiny box i spans 10i to 10i + 1 on all three axes, so each box adds new coordinates along
    // every axis.
    for (int i = 0; i < 88; ++i) {
        const std::string a = std::to_string(10 * i), b = std::to_string(10 * i + 1);
        overlaps += "solid " + a + " " + a + " " + a + " " + b + " " + b + " " + b + "\n";
    }
    for (int i = 0; i < 20; ++i)
        overlaps += "empty 0 0 0 880 880 880\n";
    overlaps += "start 440 440 0\n";
    r = compile(overlaps);
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.errors[0].find("cells one after another"), std::string::npos) << r.errors[0];
    // The 20 empty lines are adjacent and of equal length, so erasing 19 of them from the first
    // leaves exactly one. With one large box the cells are covered once, and that refusal must not
    // appear, though the compile may still fail for another reason.
    overlaps.erase(overlaps.find("empty"), std::string("empty 0 0 0 880 880 880\n").size() * 19);
    r = compile(overlaps);
    EXPECT_TRUE(r.errors.empty() || r.errors[0].find("cells one after another") == std::string::npos) << r.errors[0];

    // Light rays that visit more cells than allowed: the lighting stops there.
    LevelcOptions tight;
    // light_steps caps the cells that all light rays together may cross; this room with its pillar
    // and one light crosses more than 1000, and the message must say so.
    tight.light_steps = 1000;
    r = levelc_compile("empty 0 0 0 512 512 256\nsolid 200 200 0 300 300 100\nlight 100 100 128 200 600\nstart 64 64 0\n",
                       "test.qvl", tight);
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.errors[0].find("too much lighting work: the light rays crossed more than 1000 cells"),
              std::string::npos)
        << r.errors[0];
}

TEST(LevelcFormat, ReportsEveryBadLineInOneRun)
{
    LevelcResult r = compile("empty 0 0 0 256 256 128\nbogus\nstart 64 64 0\nsolid 1 2 3\n");
    ASSERT_EQ(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[0].rfind("test.qvl:2: ", 0), 0u);
    EXPECT_EQ(r.errors[1].rfind("test.qvl:4: ", 0), 0u);
}

TEST(LevelcFormat, CommentsBlankLinesAndFacing)
{
    // The same room described facing +x: the level is turned so that the
    // facing direction becomes +y, the way the player looks at the start.
    LevelcResult a = compile("# a room\n\n  empty 0 0 0 512 128 128   # long along x\nstart 64 64 0 facing=+x\n");
    ASSERT_TRUE(a.ok) << (a.errors.empty() ? "" : a.errors[0]);
    Bsp b;
    ASSERT_TRUE(read_bsp(a.bsp, b));
    // Along +y (file) the room now runs 448 units ahead of the eye.
    EXPECT_FLOAT_EQ(b.model_maxs[1] - 16, 448.0f);
    EXPECT_FLOAT_EQ(b.model_mins[0] + 16, -64.0f);
}

// A UTF-8 byte-order mark, as some editors write one, is no part of the text:
// whatever the first line holds, the level is the one without the mark.
TEST(LevelcFormat, ByteOrderMarkIsNotPartOfTheText)
{
    // EF BB BF is the UTF-8 encoding of the byte-order mark.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string rest = "empty 0 0 0 256 256 128\nstart 64 64 0\n";
    for (const std::string &first : {std::string(""), std::string("# a comment\n"), std::string("title Marked\n"),
                                      std::string("  \n"), std::string(" ambient 20\n")}) {
        // Each first line is compiled with and without the mark. The bytes must match whether the
        // mark precedes nothing, a comment, a statement, blanks or an indented statement.
        LevelcResult plain = compile(first + rest);
        LevelcResult marked = compile(bom + first + rest);
        ASSERT_TRUE(marked.ok) << first << (marked.errors.empty() ? "" : marked.errors[0]);
        EXPECT_EQ(marked.bsp, plain.bsp) << first;
    }
    // Only at the very start: elsewhere it is an unknown word as before.
    LevelcResult later = compile(rest + bom + "ambient 20\n");
    ASSERT_FALSE(later.ok);
    EXPECT_NE(later.errors[0].find("test.qvl:3: unknown statement"), std::string::npos) << later.errors[0];
}

TEST(LevelcFormat, NeverCrashesOnMangledInput)
{
    const std::string base = small_level;
    // With a fixed seed, the 150 rounds make the same edits on every run, so a failure repeats
    // exactly.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // A 32-bit linear congruential step wraps mod 2^32. The low 8 bits are dropped and the
        // upper 24 returned.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const char *junk[] = {"-", "=", "999999", "0", "#", "\n", " ", "up=+x", "steps=0", "all=", "1e400", "-0"};
    for (int round = 0; round < 150; ++round) {
        std::string s = base;
        // Each round makes 1 to 4 edits, and each edit removes at most 11 characters. The long
        // base text therefore never empties, and next() % s.size() below never divides by zero.
        int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // `at` may equal s.size(), since an insertion at the end is allowed; the byte
            // replacement in case 2 checks for this first.
            size_t at = next() % (s.size() + 1);
            switch (next() % 4) {
            case 0:
                s.insert(at, junk[next() % (sizeof junk / sizeof junk[0])]);
                break;
            case 1:
                s.erase(at, next() % 12);
                break;
            case 2:
                if (at < s.size())
                    s[at] = char(next() % 256);
                break;
            default:
                // substr clamps a length that runs past the end, so copying up to 39 characters
                // from any position stays in range.
                s.insert(at, s.substr(next() % s.size(), next() % 40));
                break;
            }
        }
        LevelcResult r = levelc_compile(s, "fuzz.qvl");
        // Anything that compiles must pass both the independent reader and the engine loader.
        // Anything refused must give at least one message, and each message must start with the
        // file name.
        if (r.ok) {
            // Whatever compiles is a level the loader takes.
            Bsp b;
            EXPECT_TRUE(read_bsp(r.bsp, b));
            // level_load_buffer is given a heap copy made with malloc, as in LoaderAcceptsIt, and
            // the level is unloaded before the next round.
            uint8_t *copy = static_cast<uint8_t *>(std::malloc(r.bsp.size()));
            ASSERT_NE(copy, nullptr);
            std::memcpy(copy, r.bsp.data(), r.bsp.size());
            EXPECT_EQ(level_load_buffer(copy, r.bsp.size(), "fuzz.qvl"), 0) << s;
            level_unload();
        } else {
            ASSERT_FALSE(r.errors.empty());
            for (const std::string &m : r.errors)
                EXPECT_EQ(m.rfind("fuzz.qvl", 0), 0u) << m;
        }
    }
}

TEST(LevelcFormat, WorkedExampleOfTheGuideCompiles)
{
    // The example in docs/levels.md: its indented lines after the heading.
    std::istringstream doc(read_text(std::string(QV_SOURCE_DIR) + "/docs/levels.md"));
    std::string line, example;
    bool inside = false;
    // Each "## " heading switches the flag, so lines are kept only inside the worked-example
    // section. Lines indented by four spaces are kept with the indent cut off.
    while (std::getline(doc, line)) {
        if (line.rfind("## ", 0) == 0)
            inside = line == "## A worked example";
        else if (inside && line.rfind("    ", 0) == 0)
            example += line.substr(4) + "\n";
    }
    // An empty extraction would only fail later as "no start", so checking for "start" first makes
    // a missing section fail here with a clear cause.
    ASSERT_NE(example.find("start"), std::string::npos);
    LevelcResult r = compile(example, "two_rooms.qvl");
    EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
}

// --- The command ---------------------------------------------------------------

struct CommandRun {
    // status is the command's exit code, or -1 if it did not exit normally.
    int status;
    std::string out, err;
};

CommandRun run_qvlevel(const std::string &args)
{
    std::string dir = ::testing::TempDir();
    std::string out = dir + "qvlevel_out.txt", err = dir + "qvlevel_err.txt";
    // The command runs through the shell with stdout and stderr sent to temp files, which are read
    // back and removed before returning.
    std::string cmd = std::string(QV_BINARY_DIR) + "/qvlevel " + args + " >" + out + " 2>" + err;
    int status = std::system(cmd.c_str());
    CommandRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

TEST(QvlevelCommand, ExitStatusAndMessages)
{
    std::string dir = ::testing::TempDir();
    std::string good = dir + "qvlevel_good.qvl", bad = dir + "qvlevel_bad.qvl";
    std::ofstream(good) << "empty 0 0 0 256 256 128\nstart 64 64 0\n";
    std::ofstream(bad) << "empty 0 0 0 256 256 128\nsolid 1 2\nstart 64 64 0\n";

    CommandRun help = run_qvlevel("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: qvlevel IN"), std::string::npos);

    CommandRun ok = run_qvlevel(good + " -o " + dir + "qvlevel_x.bsp");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(ok.err.empty());
    std::string written = read_text(dir + "qvlevel_x.bsp");
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written[0], 29);

    // Without -o the output sits beside the input, with .bsp for its extension.
    EXPECT_EQ(run_qvlevel(good).status, 0);
    EXPECT_FALSE(read_text(dir + "qvlevel_good.bsp").empty());

    CommandRun errors = run_qvlevel(bad + " -o " + dir + "qvlevel_y.bsp");
    EXPECT_EQ(errors.status, 1);
    EXPECT_NE(errors.err.find(bad + ":2: solid takes 6 numbers"), std::string::npos) << errors.err;
    EXPECT_TRUE(read_text(dir + "qvlevel_y.bsp").empty()) << "nothing is written for a level with errors";

    // Exit status 1 means a file problem: an unreadable input or an output in a missing directory.
    // Exit status 2 means a bad command line: no input, an unknown option, -o without a name, or
    // two inputs.
    EXPECT_EQ(run_qvlevel(dir + "no_such_file.qvl").status, 1);
    EXPECT_EQ(run_qvlevel(good + " -o " + dir + "no_such_dir/x.bsp").status, 1);
    EXPECT_EQ(run_qvlevel("").status, 2);
    EXPECT_EQ(run_qvlevel("--frobnicate " + good).status, 2);
    EXPECT_EQ(run_qvlevel(good + " -o").status, 2);
    EXPECT_EQ(run_qvlevel(good + " " + bad).status, 2);
    // The inputs and both written outputs are removed; the erroneous run wrote nothing.
    for (const char *f : {"qvlevel_good.qvl", "qvlevel_bad.qvl", "qvlevel_x.bsp", "qvlevel_good.bsp"})
        std::remove((dir + f).c_str());
}

// --- The compiled file --------------------------------------------------------

struct Compiled {
    std::string name;
    LevelcResult result;
    Bsp bsp;
};

// The levels the file checks run on: the default level, the small one, and
// the small one with the visibility floods and walks cut short almost at once
// (its portals then keep looser bounds, which must still hide nothing).
std::string source_of(const std::string &which) { return which == "level_0" ? level_0_source() : small_level; }

LevelcOptions options_of(const std::string &which)
{
    LevelcOptions o;
    // Only small_limited changes options. Its per-portal, total and flood step limits are so low
    // that the visibility work stops almost at once.
    if (which == "small_limited") {
        o.vis_portal_steps = 3;
        o.vis_total_steps = 40;
        o.vis_flood_steps = 30;
    }
    return o;
}

std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::string text = read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The default level as the build compiled it (SameInputSameBytes checks that
// it is what the compiler makes of the source now); the others compiled here.
const Compiled &compiled(const std::string &which)
{
    // Each level is compiled or read once per process and shared by every parameterized test.
    // References into a std::map stay valid as later entries are inserted, so the returned
    // reference can be kept.
    static std::map<std::string, Compiled> cache;
    auto it = cache.find(which);
    if (it != cache.end())
        return it->second;
    Compiled c;
    c.name = which;
    // level_0 is not compiled here but read from the build's output. An empty read marks it as
    // missing and the result as failed.
    if (which == "level_0") {
        c.result.bsp = read_bytes(std::string(QV_BINARY_DIR) + "/level_0.bsp");
        c.result.ok = !c.result.bsp.empty();
        if (!c.result.ok)
            c.result.errors.push_back("the build's level_0.bsp is missing");
    } else {
        c.result = levelc_compile(source_of(which), "x.qvl", options_of(which));
    }
    // A failed compile is reported but still cached with an empty Bsp. Later tests on that level
    // then fail on their own checks instead of compiling again.
    EXPECT_TRUE(c.result.ok) << (c.result.errors.empty() ? "" : c.result.errors[0]);
    if (c.result.ok) {
        EXPECT_TRUE(read_bsp(c.result.bsp, c.bsp));
    }
    return cache.emplace(which, std::move(c)).first->second;
}

class LevelcFile : public ::testing::TestWithParam<const char *> {};

TEST_P(LevelcFile, TreeLeavesAndPlanes)
{
    const Bsp &b = compiled(GetParam()).bsp;
    ASSERT_FALSE(b.nodes.empty());
    EXPECT_EQ(b.root, 0);
    // Every plane must be axial: type 0, 1 or 2, with a unit normal along that axis and zeros
    // elsewhere.
    for (const Plane &p : b.planes) {
        ASSERT_TRUE(p.type >= 0 && p.type <= 2);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.n[k], k == p.type ? 1.0f : 0.0f);
    }
    ASSERT_GE(b.leaves.size(), 2u);
    // Leaf 0 is the shared solid leaf: contents -2, no visibility row and no listed faces.
    EXPECT_EQ(b.leaves[0].contents, -2);
    EXPECT_EQ(b.leaves[0].vis_offset, -1);
    EXPECT_EQ(b.leaves[0].mark_count, 0);
    // Every node and leaf is reached exactly once from the root; solid space is
    // always the shared leaf 0.
    std::vector<int> node_seen(b.nodes.size(), 0), leaf_seen(b.leaves.size(), 0);
    // Child values of 0 and up are nodes. A negative child c is leaf -1 - c, so -1 is leaf 0 and
    // -3 is leaf 2.
    std::vector<int> todo{b.root};
    while (!todo.empty()) {
        int n = todo.back();
        todo.pop_back();
        ASSERT_TRUE(n >= 0 && size_t(n) < b.nodes.size());
        // The post-increment reads 0 only on a first visit, so any second arrival, including one
        // through a cycle, stops the walk here.
        ASSERT_EQ(node_seen[size_t(n)]++, 0) << "node " << n << " reached twice";
        ASSERT_LT(size_t(b.nodes[size_t(n)].plane), b.planes.size());
        for (int c : b.nodes[size_t(n)].child) {
            if (c >= 0) {
                todo.push_back(c);
            } else {
                ASSERT_LT(size_t(-1 - c), b.leaves.size());
                ++leaf_seen[size_t(-1 - c)];
            }
        }
    }
    for (size_t n = 0; n < b.nodes.size(); ++n)
        EXPECT_EQ(node_seen[n], 1) << "node " << n;
    // Leaf 0 is left out because many children point at it by design. Every other leaf must be
    // empty space with a visibility row and be reached exactly once.
    for (size_t l = 1; l < b.leaves.size(); ++l) {
        EXPECT_EQ(leaf_seen[l], 1) << "leaf " << l;
        EXPECT_EQ(b.leaves[l].contents, -1) << "leaf " << l;
        EXPECT_GE(b.leaves[l].vis_offset, 0);
        // The leaf's box lies where the tree sends its centre.
        float c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = 0.5f * float(b.leaves[l].mins[k] + b.leaves[l].maxs[k]);
        // Leaves are boxes cut by axial planes, so the centre of a leaf's box must lead back to
        // that same leaf.
        EXPECT_EQ(find_leaf(b, c), int(l));
    }
    // The largest leaf index allowed is then 32767, whose child value -1 - 32767 is -32768.
    EXPECT_LT(b.leaves.size(), 32768u);
}

TEST_P(LevelcFile, FacesLieOnTheirNodesAndBoundTheirLeaves)
{
    const Bsp &b = compiled(GetParam()).bsp;
    ASSERT_FALSE(b.faces.empty());
    // face_owners gives each face the one leaf that lists it, or -2 when two leaves list it, as
    // the message below reads it.
    std::vector<int> owner = face_owners(b);
    std::vector<int> node_of(b.faces.size(), -1);
    // A face's node is the node whose face range covers it; a face covered by two ranges keeps the
    // later node.
    for (size_t n = 0; n < b.nodes.size(); ++n)
        for (int k = 0; k < b.nodes[n].face_count; ++k) {
            size_t f = size_t(b.nodes[n].first_face + k);
            ASSERT_LT(f, b.faces.size());
            node_of[f] = int(n);
        }
    for (size_t f = 0; f < b.faces.size(); ++f) {
        const Face &face = b.faces[f];
        ASSERT_LT(size_t(face.plane), b.planes.size());
        const Plane &p = b.planes[size_t(face.plane)];
        for (const auto &q : face.points)
            ASSERT_EQ(plane_dist(p, q.data()), 0.0f) << "face " << f << " has a vertex off its plane";
        ASSERT_GE(node_of[f], 0) << "face " << f << " belongs to no node";
        EXPECT_EQ(b.nodes[size_t(node_of[f])].plane, face.plane) << "face " << f;
        ASSERT_GE(owner[f], 1) << "face " << f << " is listed by " << (owner[f] == -2 ? "two leaves" : "no leaf");
        // The face looks into its leaf: the leaf lies on its front side.
        const Leaf &l = b.leaves[size_t(owner[f])];
        float centre[3];
        for (int k = 0; k < 3; ++k)
            centre[k] = 0.5f * float(l.mins[k] + l.maxs[k]);
        float d = plane_dist(p, centre);
        // Side 0 puts the face's front on the plane's positive side, so its leaf's centre must
        // have d > 0; side 1 is the reverse.
        EXPECT_TRUE(face.side == 0 ? d > 0 : d < 0) << "face " << f << " side " << face.side;
        // And it lies on the leaf's boundary, within its box.
        for (const auto &q : face.points)
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(q[size_t(k)], float(l.mins[k]));
                EXPECT_LE(q[size_t(k)], float(l.maxs[k]));
            }
        // Quads cut on the lattice: no side longer than 64 units.
        for (int k = 0; k < 3; ++k) {
            float lo = 1e9f, hi = -1e9f;
            for (const auto &q : face.points) {
                lo = std::min(lo, q[size_t(k)]);
                hi = std::max(hi, q[size_t(k)]);
            }
            EXPECT_LE(hi - lo, 64.0f);
        }
        ASSERT_LE(face.points.size(), 12u);
        ASSERT_LT(size_t(face.texinfo), b.texinfo.size());
        ASSERT_LT(size_t(b.texinfo[size_t(face.texinfo)].texture), b.textures.size());
    }
}

TEST_P(LevelcFile, EdgesCloseTJunctions)
{
    // No vertex of any face lies inside an edge of another face: a crack of
    // single pixels could open there.
    const Bsp &b = compiled(GetParam()).bsp;
    std::set<std::array<float, 3>> points;
    for (const Face &f : b.faces)
        for (const auto &q : f.points)
            points.insert(q);
    // lines[e] groups points by the axis-e line through them. The key is the point with coordinate
    // e set to 0, and the value holds the points' coordinates along e, sorted below.
    std::map<std::array<float, 3>, std::vector<float>> lines[3];
    for (const auto &q : points)
        for (int e = 0; e < 3; ++e) {
            std::array<float, 3> key = q;
            key[size_t(e)] = 0;
            lines[e][key].push_back(q[size_t(e)]);
        }
    for (auto &l : lines)
        for (auto &entry : l)
            std::sort(entry.second.begin(), entry.second.end());
    for (size_t f = 0; f < b.faces.size(); ++f) {
        const auto &pts = b.faces[f].points;
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto &a = pts[i], &c = pts[(i + 1) % pts.size()];
            // Edges are axis-aligned, so the one axis where the two ends differ names the line;
            // when x and y both match, the edge runs along z.
            int e = a[0] != c[0] ? 0 : (a[1] != c[1] ? 1 : 2);
            std::array<float, 3> key = a;
            key[size_t(e)] = 0;
            const std::vector<float> &on = lines[e][key];
            float lo = std::min(a[size_t(e)], c[size_t(e)]), hi = std::max(a[size_t(e)], c[size_t(e)]);
            // upper_bound finds the first vertex strictly above the edge's lower end; if that
            // vertex is still below the upper end, it sits inside the edge. For example, an edge
            // from x = 0 to 64 on a line holding 0, 32 and 64 finds 32 and fails.
            auto it = std::upper_bound(on.begin(), on.end(), lo);
            EXPECT_FALSE(it != on.end() && *it < hi) << "face " << f << " edge " << i << " passes a vertex at " << *it;
        }
    }
}

TEST_P(LevelcFile, TexturesAndLightmapsAreWhereTheLoaderLooks)
{
    const Bsp &b = compiled(GetParam()).bsp;
    for (const Texture &t : b.textures) {
        // w & (w - 1) clears the lowest set bit, so it is 0 only for powers of two; 8 is the
        // smallest size accepted.
        EXPECT_TRUE(t.width >= 8 && (t.width & (t.width - 1)) == 0);
        EXPECT_TRUE(t.height >= 8 && (t.height & (t.height - 1)) == 0);
    }
    size_t lighting = b.lump_length[LUMP_LIGHTING];
    ASSERT_GT(lighting, 0u);
    for (size_t f = 0; f < b.faces.size(); ++f) {
        const Face &face = b.faces[f];
        std::vector<float> engine;
        // File (x, y, z) becomes engine (x, -z, y), the order in which light_grid_compute takes
        // positions.
        for (const auto &q : face.points) {
            engine.push_back(q[0]);
            engine.push_back(-q[2]);
            engine.push_back(q[1]);
        }
        std::vector<int32_t> samples(face.points.size());
        LightGrid g = light_grid_compute(b.planes[size_t(face.plane)].type, engine.data(), int(face.points.size()),
                                         samples.data());
        ASSERT_GE(face.light_offset, 0);
        // The whole grid, width times height samples starting at the face's offset, must lie
        // inside the lighting lump. The product is taken in 64 bits so it cannot overflow.
        ASSERT_TRUE(range_inside(uint64_t(face.light_offset), uint64_t(g.width) * uint64_t(g.height), lighting))
            << "face " << f;
    }
}

TEST_P(LevelcFile, StartAndEntities)
{
    const Bsp &b = compiled(GetParam()).bsp;
    // The player's eye is the origin; it lies in empty space, 45 units above a floor.
    float origin[3] = {0, 0, 0};
    int leaf = find_leaf(b, origin);
    ASSERT_GT(leaf, 0);
    // The floor is 45 units below the eye: half a unit above it is empty, and half a unit below it
    // is solid leaf 0.
    float floor_point[3] = {0, 0, -44.5f}, below[3] = {0, 0, -45.5f};
    EXPECT_GT(find_leaf(b, floor_point), 0);
    EXPECT_EQ(find_leaf(b, below), 0);
    EXPECT_NE(b.entities.find("\"classname\" \"worldspawn\""), std::string::npos);
    // The start's origin stands the usual eye height (22) below the eye.
    EXPECT_NE(b.entities.find("\"classname\" \"info_player_start\"\n\"origin\" \"0 0 -22\"\n\"angle\" \"90\""),
              std::string::npos)
        << b.entities;
    EXPECT_NE(b.entities.find("\"classname\" \"light\""), std::string::npos);
    // The entity text must end with its NUL terminator inside the lump.
    EXPECT_EQ(b.entities.back(), '\0');
}

TEST_P(LevelcFile, LoaderAcceptsIt)
{
    const std::vector<uint8_t> &file = compiled(GetParam()).result.bsp;
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(file.size()));
    ASSERT_NE(copy, nullptr);
    std::memcpy(copy, file.data(), file.size());
    ASSERT_EQ(level_load_buffer(copy, file.size(), GetParam()), 0);
    EXPECT_EQ(level.face_count, int32_t(compiled(GetParam()).bsp.faces.size()));
    // The compiled file must carry visibility rows rather than leave the loader with none.
    EXPECT_GT(level.visibility_length, 0);
    level_unload();
}

TEST_P(LevelcFile, SameInputSameBytes)
{
    const Compiled &c = compiled(GetParam());
    LevelcResult again = levelc_compile(source_of(c.name), "x.qvl", options_of(c.name));
    ASSERT_TRUE(again.ok);
    // Compiling again with the same options must give identical bytes. For level_0 this also
    // checks that the build's file matches what the present compiler makes.
    EXPECT_TRUE(again.bsp == c.result.bsp);
}

// --- Visibility --------------------------------------------------------------

struct Rng {
    uint64_t s;
    double next()
    {
        // A 64-bit linear congruential step; the top 53 bits divided by 2^53 give a double in [0,
        // 1).
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(s >> 11) * (1.0 / 9007199254740992.0);
    }
};

// Faces as axis-aligned rectangles, for casting rays by brute force.
struct FaceRect {
    // axis is the plane's type, d its distance, and lo and hi the face's bounding box, against
    // which a ray's hit point is tested.
    int axis, side;
    double d, lo[3], hi[3];
};

std::vector<FaceRect> face_rects(const Bsp &b)
{
    std::vector<FaceRect> out;
    for (const Face &face : b.faces) {
        const Plane &p = b.planes[size_t(face.plane)];
        // The bounds start at ±1e30 so that the first point sets both.
        FaceRect r{p.type, face.side, p.d, {1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
        for (const auto &q : face.points)
            for (int k = 0; k < 3; ++k) {
                r.lo[k] = std::min(r.lo[k], double(q[size_t(k)]));
                r.hi[k] = std::max(r.hi[k], double(q[size_t(k)]));
            }
        out.push_back(r);
    }
    return out;
}

// The nearest face a ray meets from its front.
int first_hit(const std::vector<FaceRect> &faces, const double *o, const double *d)
{
    double best = 1e30;
    int hit = -1;
    for (size_t f = 0; f < faces.size(); ++f) {
        const FaceRect &r = faces[f];
        int a = r.axis;
        // A ray parallel to the plane never meets it, and a face counts only when hit from its
        // front. For side 0 the origin must lie above d on that axis; for side 1, at or below it.
        if (d[a] == 0 || (r.side == 0) != (o[a] > r.d))
            continue;
        // t is the distance along the ray to the plane: with the origin at x = 10, the face at x =
        // 0 and direction -1, t = 10.
        double t = (r.d - o[a]) / d[a];
        if (t <= 0 || t >= best)
            continue;
        int u = (a + 1) % 3, v = (a + 2) % 3;
        double hu = o[u] + d[u] * t, hv = o[v] + d[v] * t;
        // The bounds test is inclusive, so a ray through an edge shared by two faces counts as a
        // hit on either.
        if (hu < r.lo[u] || hu > r.hi[u] || hv < r.lo[v] || hv > r.hi[v])
            continue;
        best = t;
        hit = int(f);
    }
    return hit;
}

TEST_P(LevelcFile, EveryFaceSeenIsInTheVisibleSet)
{
    const Bsp &b = compiled(GetParam()).bsp;
    std::vector<int> owner = face_owners(b);
    std::vector<FaceRect> rects = face_rects(b);
    Rng rng{7};
    const int eyes = std::string(GetParam()) == "level_0" ? 120 : 150;
    const int rays = 60;
    int checked = 0;
    for (int e = 0; e < eyes; ++e) {
        // The eye leaf is chosen at random from every leaf but solid leaf 0. The eye sits inside
        // its box, kept 0.25 units from every side, so find_leaf cannot land in a neighbour.
        int leaf = 1 + int(rng.next() * double(b.leaves.size() - 1));
        const Leaf &l = b.leaves[size_t(leaf)];
        double eye[3];
        for (int k = 0; k < 3; ++k)
            eye[k] = l.mins[k] + 0.25 + rng.next() * (l.maxs[k] - l.mins[k] - 0.5);
        float feye[3] = {float(eye[0]), float(eye[1]), float(eye[2])};
        ASSERT_EQ(find_leaf(b, feye), leaf);
        std::vector<bool> visible = visible_set(b, leaf);
        ASSERT_TRUE(visible[size_t(leaf)]) << "leaf " << leaf << " does not mark itself";
        for (int r = 0; r < rays; ++r) {
            // Taking z uniform in [-1, 1] and phi uniform over the circle spreads the directions
            // evenly over the sphere.
            double z = rng.next() * 2 - 1, phi = rng.next() * 6.283185307179586;
            double s = std::sqrt(1 - z * z);
            double d[3] = {s * std::cos(phi), s * std::sin(phi), z};
            int f = first_hit(rects, eye, d);
            // Every ray from empty space must meet a face, or the level has a gap to the outside.
            ASSERT_GE(f, 0) << "a ray leaves the level: it has a hole";
            int seen = owner[size_t(f)];
            EXPECT_TRUE(visible[size_t(seen)]) << "leaf " << leaf << " sees face " << f << " of leaf " << seen
                                               << " but does not list it";
            ++checked;
        }
    }
    EXPECT_EQ(checked, eyes * rays);
}

// Each of the three levels runs every LevelcFile test.
INSTANTIATE_TEST_SUITE_P(Levels, LevelcFile, ::testing::Values("small", "level_0", "small_limited"));

TEST(LevelcVis, WorkLimitsLeaveLooserSets)
{
    const LevelcStats &limited = compiled("small_limited").result.stats;
    const LevelcStats &full = compiled("small").result.stats;
    // small_limited stopped some portal work and kept looser bounds, while the unlimited small
    // level stopped none. Looser bounds may only widen what is visible, never narrow it.
    EXPECT_GT(limited.portals_bounded, 0);
    EXPECT_EQ(full.portals_bounded, 0);
    EXPECT_GE(limited.visible_fraction, full.visible_fraction);
}

TEST(LevelcVis, DefaultLevelHidesMostOfItselfFromEachLeaf)
{
    const Bsp &b = compiled("level_0").bsp;
    size_t marked = 0, total = 0;
    for (size_t l = 1; l < b.leaves.size(); ++l) {
        std::vector<bool> v = visible_set(b, int(l));
        // v.begin() + 1 skips leaf 0, and each leaf counts against all non-solid leaves, so the
        // ratio is the average share of the level that a leaf can see.
        marked += size_t(std::count(v.begin() + 1, v.end(), true));
        total += b.leaves.size() - 1;
    }
    EXPECT_LT(double(marked) / double(total), 0.5);
}

TEST(LevelcVis, SealedRoomAndRoomsBehindWallsAreHidden)
{
    const Bsp &b = compiled("small").bsp;
    float start[3] = {0, 0, 0};                         // in the first room
    // Points are in file coordinates: the author's coordinates minus the start's 32, 32, and minus
    // the eye's 45 on z. For example, the sealed room's (64, 576, 48) becomes (32, 544, 3).
    float sealed[3] = {64 - 32, 576 - 32, 48 - 45};     // the sealed room, in file coordinates
    float second_room[3] = {480 - 32, 64 - 32, 60 - 45}; // beyond the doorway
    int a = find_leaf(b, start), s = find_leaf(b, sealed), c = find_leaf(b, second_room);
    ASSERT_GT(a, 0);
    ASSERT_GT(s, 0);
    ASSERT_GT(c, 0);
    std::vector<bool> from_start = visible_set(b, a);
    EXPECT_FALSE(from_start[size_t(s)]);
    EXPECT_TRUE(from_start[size_t(c)]);
    std::vector<bool> from_sealed = visible_set(b, s);
    // From the sealed room only its own leaf is marked.
    EXPECT_EQ(std::count(from_sealed.begin(), from_sealed.end(), true), 1);
}

// --- Light ---------------------------------------------------------------------

// Light of the floor vertex at file (x, y) (z = -45: the start room's floor).
int floor_light(const Bsp &b, float x, float y)
{
    for (const Face &f : b.faces) {
        // Only upward floors are searched: plane type 2 with side 0.
        if (b.planes[size_t(f.plane)].type != 2 || f.side != 0)
            continue;
        for (size_t i = 0; i < f.points.size(); ++i) {
            const auto &q = f.points[i];
            if (q[0] != x || q[1] != y || q[2] != -45)
                continue;
            std::vector<float> engine;
            for (const auto &p : f.points) {
                engine.push_back(p[0]);
                engine.push_back(-p[2]);
                engine.push_back(p[1]);
            }
            std::vector<int32_t> samples(f.points.size());
            light_grid_compute(2, engine.data(), int(f.points.size()), samples.data());
            // The vertex's byte is the face's lightmap offset plus its grid sample index, computed
            // with the same function the loader's light check uses.
            return b.lump(LUMP_LIGHTING)[size_t(f.light_offset + samples[i])];
        }
    }
    ADD_FAILURE() << "no floor vertex at " << x << " " << y;
    return -1;
}

TEST(LevelcLight, FallsOffCastsShadowsAndKeepsAmbient)
{
    // A long hall lit from one end, with a wall segment that shades part of
    // the floor; the start at the hall's west end is the origin.
    LevelcResult r = compile("ambient 20\n"
                             "empty 0 0 0 1024 256 256\n"
                             "solid 448 0 0 512 128 256\n" // a wall from the south side, half across
                             "light 128 64 128 300 900\n"
                             "start 64 192 0\n");
    ASSERT_TRUE(r.ok) << r.errors[0];
    Bsp b;
    ASSERT_TRUE(read_bsp(r.bsp, b));
    // File x = author x - 64, y = author y - 192.
    int near = floor_light(b, 128 - 64, 64 - 192);
    int far_lit = floor_light(b, 640 - 64, 192 - 192);   // past the wall, in its line of sight
    int shadowed = floor_light(b, 640 - 64, 64 - 192);   // behind the wall
    int far_end = floor_light(b, 1024 - 64, 256 - 192);  // the corner farthest away
    EXPECT_GT(near, far_lit);
    // The lit point past the wall must outshine the shadowed one by more than the ambient 20, and
    // no point may fall below the ambient.
    EXPECT_GT(far_lit, shadowed + 20);
    EXPECT_GE(shadowed, 20);
    EXPECT_GE(far_end, 20); // ambient, at least
    LevelcResult dark = compile("ambient 7\nempty 0 0 0 256 256 128\nstart 64 64 0\n");
    ASSERT_TRUE(dark.ok);
    Bsp db;
    ASSERT_TRUE(read_bsp(dark.bsp, db));
    // With no lights, every lighting byte is exactly the ambient 7.
    for (size_t i = 0; i < db.lump_length[LUMP_LIGHTING]; ++i)
        ASSERT_EQ(db.lump(LUMP_LIGHTING)[i], 7);
}

} // namespace
