// The archive writer and checker, and the qvpak tool built on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "tests/support/project_data.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_pak.h"
#include "tools/common/pak_writer.h"

namespace {

namespace fs = std::filesystem;

// Runs the built qvpak with `args` (already quoted), capturing stdout.
ProgramRun qvpak(const std::string &args)
{
    // The tool's path comes from the QV_BINARY_DIR build definition; EXPECT_TRUE only reports a
    // missing binary, so the command below still runs and the failure shows in the caller's status
    // checks.
    std::string tool = std::string(QV_BINARY_DIR) + "/qvpak";
    EXPECT_TRUE(fs::exists(tool)) << "build the qvpak target first: " << tool;
    // The tool's stderr is thrown away, so only stdout lands in the run's output; `args` is pasted
    // into the shell line as it is, so callers must quote every path themselves.
    return run_command(shell_quote(tool) + " " + args + " 2>/dev/null");
}

// Sample files of the project's own data in a fresh folder, by name: a
// level, the palette, a clip, a table and an empty file.
std::map<std::string, std::string> sample_files()
{
    const std::string dir = temp_path("samples");
    fs::create_directories(dir);
    // A std::map iterates in byte order of its keys, so the files come back sorted: "empty",
    // "level_0.bsp", "palette.lmp", "random table.bin", "shotgn2.wav"; callers rely on that order
    // and on begin() being "empty".
    const std::map<std::string, std::vector<uint8_t>> contents = {
        {"level_0.bsp", project_level_0()},
        {"palette.lmp", project_palette()},
        {"shotgn2.wav", project_member("shotgn2.wav")},
        {"random table.bin", project_member("random table.bin")},
        {"empty", {}},
    };
    std::map<std::string, std::string> files;
    for (const auto &[name, bytes] : contents) {
        files[name] = dir + "/" + name;
        // The file is opened in binary mode, so the bytes land exactly as given; opening alone
        // creates the zero-byte "empty" file.
        std::FILE *f = std::fopen(files[name].c_str(), "wb");
        // A failed open is only reported: the path stays in the map and the loop goes on to the
        // next file.
        EXPECT_NE(f, nullptr) << files[name];
        if (f) {
            if (!bytes.empty()) {
                EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            }
            std::fclose(f);
        }
    }
    return files;
}

TEST(PakWriter, BuildsWhatTheReaderReads)
{
    // The names are deliberately out of order and include an empty member and one with a space and
    // parentheses, so the test shows the directory keeps the given order rather than sorting it.
    const std::vector<PakMember> members = {{"b.bin", bytes_of("bee")}, {"Empty", {}}, {"a (1).bsh", bytes_of("A")}};
    std::vector<uint8_t> bytes = build_pak(members);
    std::string error;
    // The archive is checked before it is installed, so a fault in the writer is reported on its
    // own and not as a reader failure.
    EXPECT_TRUE(pak_check(bytes, error)) << error;
    ASSERT_EQ(install_pak_bytes(bytes), 0);
    // Installing fills the shared globals pak_entry_count and pak_directory, which the loop reads;
    // each member must come back in its original slot.
    ASSERT_EQ(pak_entry_count, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(pak_directory[i].name, members[size_t(i)].name.c_str()); // directory order kept
        uint32_t size = 0;
        uint8_t *data = pak_load_entry(i, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(data, data + size), members[size_t(i)].bytes) << i;
        // Each loaded member is a buffer the caller owns and releases with std::free.
        std::free(data);
    }
}

TEST(PakWriter, RejectsNamesTheReaderCouldNotServe)
{
    struct Case { const char *what; std::vector<PakMember> members; };
    // Each case is a single bad name, except the pair that differs only in case: names must be
    // unique regardless of case. The NUL case is built with an explicit length of 3, or the string
    // would stop at "a".
    const Case cases[] = {
        {"empty name", {{"", {}}}},
        {"256-byte name", {{std::string(256, 'n'), {}}}},
        {"NUL inside a name", {{std::string("a\0b", 3), {}}}},
        {"name repeated in another case", {{"Level_0.bsp", {}}, {"level_0.BSP", {}}}},
        {"..", {{"..", {}}}},
        {".", {{".", {}}}},
        {"a slash", {{"a/b", {}}}},
        {"climbing out", {{"../up", {}}}},
        {"a backslash", {{"a\\b", {}}}},
        {"a newline", {{"a\nforged\t1", {}}}},
        {"a terminal escape", {{"\x1b[31mred", {}}}},
        {"a byte above ASCII", {{"caf\xc3\xa9", {}}}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        // A rejected build must both return false and leave a message; an empty message counts as
        // a failure.
        EXPECT_FALSE(pak_build(c.members, out, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::vector<uint8_t> out;
    std::string error;
    // The accepted set marks the edges of the rules: 255 bytes is allowed where 256 was refused,
    // and spaces, parentheses and punctuation such as ~ + = ! pass.
    EXPECT_TRUE(pak_build({{{std::string(255, 'n'), {}}, {"window (quit).bsh", {}}, {"~ a-b_c+d=e!", {}}}}, out,
                          error))
        << error;
}

TEST(PakCheck, ReportsTheFirstFault)
{
    const std::vector<uint8_t> good = build_pak({{"a", bytes_of("aaaa")}, {"b", bytes_of("bb")}});
    struct Case { const char *what; size_t offset; uint32_t value; size_t keep; };
    // The cases treat this as the place of the second member's offset, with its size four bytes
    // further on.
    const size_t entry1 = 264 * 2 + PAK_NAME_SIZE;
    // `keep` is the length the bytes are cut to after patching; all the cases except "truncated
    // header" (200 bytes) and "directory past the end" (264 * 2 + 5) keep the full archive.
    const Case cases[] = {
        {"truncated header", 0, 0, 200},
        {"bad signature", 0, 'R', good.size()},
        {"directory size mismatch", 260, 264 * 2, good.size()},
        {"directory past the end", 0, 'r', 264 * 2 + 5},
        {"member past the end", entry1 + 4, 3, good.size()},
        {"offset past the end", entry1, 100000, good.size()},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        // Offset 0 means only the first byte is replaced with `value`; any other offset takes a
        // 32-bit little-endian word.
        if (c.offset == 0)
            bytes[0] = uint8_t(c.value);
        else
            write_u32le(bytes.data() + c.offset, c.value);
        bytes.resize(c.keep);
        std::string error;
        EXPECT_FALSE(pak_check(bytes, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::vector<uint8_t> unterminated = good;
    // Filling the first name field with 'n' leaves it without any NUL terminator; the expected
    // message is matched on "terminat", so either "terminated" or "unterminated" passes.
    std::memset(unterminated.data() + 264, 'n', PAK_NAME_SIZE);
    std::string error;
    EXPECT_FALSE(pak_check(unterminated, error));
    EXPECT_NE(error.find("terminat"), std::string::npos) << error;
}

TEST(Qvpak, CreateListExtractRoundTripsTheSampleFiles)
{
    const auto files = sample_files();
    ASSERT_FALSE(files.empty());
    const std::string archive = temp_path("samples.pak");
    std::string args = "create " + shell_quote(archive);
    // A plain path stores the file under its own base name, which is what the listing below
    // expects.
    for (const auto &[name, path] : files)
        args += " " + shell_quote(path);
    // One more under a chosen name with spaces and parentheses.
    args += " " + shell_quote("window (quit).bsh=" + files.begin()->second);
    ASSERT_EQ(qvpak(args).status, 0);

    EXPECT_EQ(qvpak("verify " + shell_quote(archive)).status, 0);

    std::string expect_list;
    // The expected listing is one "name TAB size" line per member, in command-line order: map
    // order first ("empty\t0" leads), then the extra member, "window (quit).bsh\t0".
    for (const auto &[name, path] : files)
        expect_list += name + "\t" + std::to_string(fs::file_size(path)) + "\n";
    expect_list += "window (quit).bsh\t" + std::to_string(fs::file_size(files.begin()->second)) + "\n";
    ProgramRun list = qvpak("list " + shell_quote(archive));
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, expect_list);

    const std::string all = temp_path("all");
    // Here -C comes after the archive; the next extraction puts it first.
    ASSERT_EQ(qvpak("extract " + shell_quote(archive) + " -C " + shell_quote(all)).status, 0);
    for (const auto &[name, path] : files)
        EXPECT_EQ(file_bytes(all + "/" + name), file_bytes(path)) << name;
    EXPECT_EQ(file_bytes(all + "/window (quit).bsh"), file_bytes(files.begin()->second));

    // Named members only, looked up ignoring case; -C may come first.
    const std::string some = temp_path("some");
    // The member is asked for in upper case but is written under the name the archive stores,
    // "palette.lmp".
    ASSERT_EQ(qvpak("extract -C " + shell_quote(some) + " " + shell_quote(archive) + " PALETTE.LMP").status, 0);
    EXPECT_EQ(file_bytes(some + "/palette.lmp"), file_bytes(files.at("palette.lmp")));
    // Exactly one entry in the folder shows that naming a member limits extraction to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(some), fs::directory_iterator()), 1);
}

TEST(Qvpak, FaultsAndUsage)
{
    std::vector<uint8_t> bytes = build_pak({{"a", bytes_of("aaaa")}, {"b", bytes_of("bb")}});
    const std::string good = write_temp_file(bytes, "good.pak");
    // The size of "b" is patched from 2 to 3, while the archive on disk at `good` keeps the valid
    // bytes.
    write_u32le(bytes.data() + 264 * 2 + PAK_NAME_SIZE + 4, 3); // "b" now runs one byte past the end
    const std::string past_end = write_temp_file(bytes, "past.pak");
    const std::string dir = temp_path("out");

    struct Case { const char *what; std::string args; int status; };
    // Exit statuses: 0 for success, 2 for misuse of the command line (no command, unknown command,
    // -C without a folder, create without files), 1 for faults in files, names or data.
    const Case cases[] = {
        {"help", "--help", 0},
        {"no command", "", 2},
        {"unknown command", "frobnicate", 2},
        {"verify good", "verify " + shell_quote(good), 0},
        {"verify member past the end", "verify " + shell_quote(past_end), 1},
        {"verify missing file", "verify " + shell_quote(temp_path("none.pak")), 1},
        {"list missing file", "list " + shell_quote(temp_path("none.pak")), 1},
        {"extract unknown member", "extract " + shell_quote(good) + " zzz -C " + shell_quote(dir), 1},
        {"extract member past the end", "extract " + shell_quote(past_end) + " b -C " + shell_quote(dir), 1},
        {"extract without -C argument", "extract " + shell_quote(good) + " -C", 2},
        {"create without files", "create " + shell_quote(temp_path("x.pak")), 2},
        {"create from missing file", "create " + shell_quote(temp_path("x.pak")) + " " + shell_quote(temp_path("nope")), 1},
        {"create with repeated names", "create " + shell_quote(temp_path("x.pak")) + " a=" + shell_quote(good) + " A=" +
                                           shell_quote(good), 1},
        {"create with a name climbing out", "create " + shell_quote(temp_path("x.pak")) + " ../up=" + shell_quote(good), 1},
        {"create with a name of a folder", "create " + shell_quote(temp_path("x.pak")) + " a/b=" + shell_quote(good), 1},
        {"verify to a full disk", "verify " + shell_quote(good) + " >/dev/full", 1},
    };
    // "verify to a full disk" works because `args` is pasted before the helper's own redirection,
    // so stdout goes to /dev/full and a failed write must give status 1.
    for (const Case &c : cases)
        EXPECT_EQ(qvpak(c.args).status, c.status) << c.what;
    // The help text goes to stdout, since the helper discards stderr.
    EXPECT_NE(qvpak("--help").out.find("usage"), std::string::npos);
}

TEST(Qvpak, ExtractRefusesNamesThatLeaveTheDirectory)
{
    std::vector<uint8_t> bytes = build_pak({{"xx", bytes_of("x")}});
    // The stored name "xx" becomes "..", a name pak_build itself refuses, so the bytes are patched
    // after building.
    std::memcpy(bytes.data() + 264, "..", 2);
    const std::string archive = write_temp_file(bytes, "dots.pak");
    const std::string dir = temp_path("dots");
    EXPECT_EQ(qvpak("extract " + shell_quote(archive) + " -C " + shell_quote(dir)).status, 1);

    // raw_pak stores "sub/evil" as given, a name the writer refuses, so the extractor's own check
    // is what is tested.
    std::vector<uint8_t> slash = raw_pak({{"sub/evil", bytes_of("x")}});
    const std::string archive2 = write_temp_file(slash, "slash.pak");
    EXPECT_EQ(qvpak("extract " + shell_quote(archive2) + " -C " + shell_quote(dir)).status, 1);
    // Refusing the member must not leave even its subfolder behind.
    EXPECT_FALSE(fs::exists(dir + "/sub"));
}

// Names that are not valid print escaped, one member a line: none can forge
// a line or drive the terminal.
TEST(Qvpak, ListShowsEveryOtherByteEscaped)
{
    const std::string archive = write_temp_file(
        raw_pak({{"plain name.bsh", bytes_of("ab")}, {"two\nlines\t9", bytes_of("c")}, {"\x1b[31mred\\", {}}}),
        "odd.pak");
    const ProgramRun list = qvpak("list " + shell_quote(archive));
    EXPECT_EQ(list.status, 0);
    // The worked output: newline prints as \x0a, tab as \x09, ESC as \x1b and the backslash itself
    // as \x5c, so an escape can never be mistaken for literal text; the space and '[' stay as they
    // are, and the sizes are 2, 1 and 0.
    EXPECT_EQ(list.out, "plain name.bsh\t2\ntwo\\x0alines\\x099\t1\n\\x1b[31mred\\x5c\t0\n");
}

} // namespace
