// How the tools put files on disk: whole or not at all, beside the target
// under a name nobody can plant, never through a symlink, never over a device
// or a folder, never outside an extraction folder, never over the archive
// being read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/project_data.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_pak.h"
#include "tools/common/file_write.h"

namespace {

namespace fs = std::filesystem;

// Read failures come back as the error text in angle brackets rather than as an assertion, so a
// comparison with expected text fails and prints why.
std::string read_text(const std::string &path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!pak_file_read(path, bytes, error))
        return "<" + error + ">";
    return std::string(bytes.begin(), bytes.end());
}

// The ASSERT_TRUE only returns from this helper, so a failed setup write is reported but the
// calling test keeps running.
void write_text(const std::string &path, const std::string &text)
{
    std::string error;
    ASSERT_TRUE(file_write_whole(path, std::vector<uint8_t>(text.begin(), text.end()), error)) << error;
}

// Only the named entries are in the folder (no temporary left behind).
std::vector<std::string> entries(const std::string &dir)
{
    // The names are sorted, so two listings of the same folder compare equal whatever order the
    // directory iterator yields them in.
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

ProgramRun tool(const std::string &name, const std::string &args)
{
    // Only the binary path is quoted here, so callers must quote any paths inside args. The 2>&1
    // puts the tool's error messages into the captured output so tests can search them.
    return run_command(shell_quote(std::string(QV_BINARY_DIR) + "/" + name) + " " + args + " 2>&1");
}

TEST(FileWrite, TargetsAndWhatBecomesOfThem)
{
    const std::string dir = temp_path("targets");
    fs::create_directories(dir);
    write_text(dir + "/victim", "victim");
    struct Case {
        const char *what;
        void (*make)(const std::string &target, const std::string &dir);
        bool written;
    };
    // Each case prepares the target and says whether file_write_whole must succeed on it. In the
    // last case, links are planted at common suffixed names beside a new target and the write must
    // still succeed without touching the victim.
    const Case cases[] = {
        {"a new file", [](const std::string &, const std::string &) {}, true},
        {"an existing file", [](const std::string &t, const std::string &) { write_text(t, "old"); }, true},
        {"a symlink to another file", [](const std::string &t, const std::string &d) { fs::create_symlink(d + "/victim", t); }, false},
        {"a dangling symlink", [](const std::string &t, const std::string &d) { fs::create_symlink(d + "/elsewhere", t); }, false},
        {"a fifo", [](const std::string &t, const std::string &) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); }, false},
        {"a folder", [](const std::string &t, const std::string &) { fs::create_directories(t); }, false},
        {"symlinks at the usual temporary names",
         [](const std::string &t, const std::string &d) {
             for (const char *suffix : {".tmp", ".part", ".new", "~"})
                 fs::create_symlink(d + "/victim", t + suffix);
         },
         true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own target (target0, target1, ...), so links or folders left by one
        // case cannot affect the next.
        const std::string target = dir + "/target" + std::to_string(n++);
        c.make(target, dir);
        // The folder is listed before the write so a refused write can be shown to replace nothing
        // and to leave no temporary file behind.
        const auto before = entries(dir);
        std::string error;
        const std::string text = "new content";
        EXPECT_EQ(file_write_whole(target, std::vector<uint8_t>(text.begin(), text.end()), error), c.written)
            << error;
        if (c.written) {
            // symlink_status does not follow links, so this shows the target itself is now a
            // regular file and not a link to one.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(read_text(target), text);
        } else {
            // A refusal must name the target path in its message.
            EXPECT_NE(error.find(target), std::string::npos) << error;
            EXPECT_EQ(entries(dir), before) << "nothing replaced, nothing left behind";
        }
        EXPECT_EQ(read_text(dir + "/victim"), "victim");
        // "elsewhere" is where the dangling link points; it would exist if the write had followed
        // that link.
        EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
    }
}

TEST(FileWrite, KeepsTheModeOfAReplacedFileAndGivesANewOneTheUsualOne)
{
    const std::string dir = temp_path("modes");
    fs::create_directories(dir);
    write_text(dir + "/kept", "a");
    // The file is set to 0640 and then rewritten, so the replacement must carry that mode over
    // instead of getting a fresh one.
    ASSERT_EQ(chmod((dir + "/kept").c_str(), 0640), 0);
    write_text(dir + "/kept", "b");
    write_text(dir + "/new", "c");
    struct stat kept {}, fresh {};
    ASSERT_EQ(stat((dir + "/kept").c_str(), &kept), 0);
    ASSERT_EQ(stat((dir + "/new").c_str(), &fresh), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    // umask can only be read by setting it, so it is set to 0 and restored at once. With a mask of
    // 022 the new file must be 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fresh.st_mode & 07777, 0666u & ~mask);
}

// A write that fails half-way (here: the file size limit) leaves the old
// file whole and no temporary behind.
TEST(FileWrite, AFailedWriteLeavesTheOldFile)
{
    const std::string dir = temp_path("limit");
    fs::create_directories(dir);
    write_text(dir + "/file", "the old content");
    // The file size limit and the ignored signal are applied only in a forked child, so the test
    // process can still write files afterwards.
    const pid_t child = fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so file_write_whole can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // A limit of 4096 bytes against a 100000-byte write makes the write fail part of the way
        // through.
        struct rlimit limit {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool ok = file_write_whole(dir + "/file", std::vector<uint8_t>(100000, 'x'), error);
        // The child reports through its exit code: 0 only if the write failed and the error named
        // the path. _exit ends it without running exit handlers inherited from the test process.
        _exit(!ok && error.find(dir + "/file") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED rules out a child killed by a signal, whose status would carry no exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_text(dir + "/file"), "the old content");
    // A single entry shows that no temporary survived the failed write.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"file"});
}

// The tools that write files: every target that is not a regular file is
// refused with a message and left as it was.
TEST(ToolFiles, OutputsThatAreNotRegularFilesAreRefused)
{
    const std::string dir = temp_path("outputs");
    fs::create_directories(dir);
    const std::string qvl = dir + "/room.qvl";
    // A minimal level source so that qvlevel has valid input to compile.
    write_text(qvl, "empty 0 0 0 256 256 128\nstart 128 128 0\n");
    write_text(dir + "/victim", "victim");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(dir + "/victim", dir + "/link");
    for (const char *target : {"fifo", "link"}) {
        for (const std::string &command :
             {"qvlevel " + shell_quote(qvl) + " -o " + shell_quote(dir + "/" + target),
              "qvassets --quiet -o " + shell_quote(dir + "/" + target),
              "qvpak create " + shell_quote(dir + "/" + target) + " " + shell_quote(qvl)}) {
            SCOPED_TRACE(command);
            // The program name is the text before the first space and the rest becomes its
            // arguments, as tool expects.
            const std::string program = command.substr(0, command.find(' '));
            const ProgramRun r = tool(program, command.substr(command.find(' ') + 1));
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
        }
    }
    struct stat st {};
    // lstat does not follow links; it shows the fifo is still a fifo and was not replaced.
    ASSERT_EQ(lstat((dir + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_symlink(dir + "/link"));
    EXPECT_EQ(read_text(dir + "/victim"), "victim");
    // Planted symlinks at the names the tools once used are never followed.
    fs::create_symlink(dir + "/victim", dir + "/out.bsp.tmp");
    fs::create_symlink(dir + "/victim", dir + "/out.pak.part");
    EXPECT_EQ(tool("qvlevel", shell_quote(qvl) + " -o " + shell_quote(dir + "/out.bsp")).status, 0);
    EXPECT_EQ(tool("qvassets", "--quiet -o " + shell_quote(dir + "/out.pak")).status, 0);
    EXPECT_EQ(read_text(dir + "/victim"), "victim");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/out.bsp")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/out.pak")));
}

// Extraction never writes through a symlink in the folder, never outside it,
// and never over the archive it reads.
TEST(ToolFiles, ExtractionStaysInItsFolder)
{
    const std::string root = temp_path("extract");
    const std::string ex = root + "/ex";
    fs::create_directories(ex);
    write_text(root + "/victim", "victim");
    // The archive holds palette.lmp, and each case puts a symlink of that name in the extraction
    // folder.
    const std::string archive = write_temp_file(build_pak({{"palette.lmp", bytes_of("member")}}), "a.pak");
    struct Case {
        const char *what;
        std::string link_to;
    };
    for (const Case &c : {Case{"a symlink to a file outside", root + "/victim"},
                          Case{"a dangling symlink", root + "/created-outside"}}) {
        SCOPED_TRACE(c.what);
        // fs::remove deletes the link itself, not what it points to, clearing the previous case's
        // link.
        fs::remove(ex + "/palette.lmp");
        fs::create_symlink(c.link_to, ex + "/palette.lmp");
        const ProgramRun r = tool("qvpak", "extract " + shell_quote(archive) + " -C " + shell_quote(ex));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(read_text(root + "/victim"), "victim");
        // created-outside would exist only if extraction had written through the dangling link.
        EXPECT_FALSE(fs::exists(root + "/created-outside"));
    }
    // An archive holding a member of its own name, extracted beside itself.
    const std::string self_dir = root + "/self";
    fs::create_directories(self_dir);
    // The member named self.pak matches the archive's own file name, so extracting beside it would
    // overwrite the archive being read.
    const std::vector<uint8_t> self = build_pak({{"first", bytes_of("1")}, {"self.pak", bytes_of("xxxx")}});
    std::string error;
    ASSERT_TRUE(file_write_whole(self_dir + "/self.pak", self, error)) << error;
    const ProgramRun r = tool("qvpak", "extract " + shell_quote(self_dir + "/self.pak") + " -C " + shell_quote(self_dir));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("archive itself"), std::string::npos) << r.out;
    // The refused extraction must leave the archive byte for byte as it was.
    EXPECT_EQ(file_bytes(self_dir + "/self.pak"), self);
}

// An archive rewritten by a create that fails half-way stays as it was.
TEST(ToolFiles, ACreateThatFailsLeavesTheOldArchive)
{
    const std::string dir = temp_path("create");
    fs::create_directories(dir);
    const std::string archive = dir + "/a.pak";
    // A valid archive is created first, so the failed create has something to overwrite.
    ASSERT_EQ(tool("qvpak", "create " + shell_quote(archive) + " " + shell_quote(project_level_0_path())).status, 0);
    const std::vector<uint8_t> before = file_bytes(archive);
    const std::string big = write_temp_file(std::vector<uint8_t>(1 << 20, 7), "big");
    // The shell sets a file size limit far below the 1 MiB input and ignores SIGXFSZ, so qvpak's
    // write fails with an error part of the way through.
    const ProgramRun r = run_command("ulimit -f 64; trap '' XFSZ; " +
                                     shell_quote(std::string(QV_BINARY_DIR) + "/qvpak") + " create " +
                                     shell_quote(archive) + " " + shell_quote(big) + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(file_bytes(archive), before);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"a.pak"});
    // The untouched archive must still pass qvpak's own verify.
    EXPECT_EQ(tool("qvpak", "verify " + shell_quote(archive)).status, 0);
}

// Every tool's exit status says whether all its output got out: its lines on
// a full disk, or a file it was asked for.
TEST(ToolFiles, LostOutputIsAFailure)
{
    const std::string pak = project_archive_path();
    struct Case {
        const char *program;
        std::string args;
        const char *out; // where its standard output goes
    };
    // /dev/full makes every write fail with no space. The --wav case sends standard output to
    // /dev/null, so only the requested wav file is lost.
    const Case cases[] = {
        {"qvpak", "verify " + shell_quote(pak), "/dev/full"},
        {"qvpak", "list " + shell_quote(pak), "/dev/full"},
        {"qvplay", "--pak " + shell_quote(pak) + " --frames 3", "/dev/full"},
        {"qvplay", "--pak " + shell_quote(pak) + " --frames 3 --wav /dev/full", "/dev/null"},
        {"qvrender", "--pak " + shell_quote(pak) + " --start --out " + shell_quote(temp_path("x.png")), "/dev/full"},
        {"qvlevel", shell_quote(std::string(QV_SOURCE_DIR) + "/content/levels/level_0.qvl") + " -o " +
                        shell_quote(temp_path("l.bsp")) + " --stats",
         "/dev/full"},
    };
    for (const Case &c : cases) {
        const std::string command =
            shell_quote(std::string(QV_BINARY_DIR) + "/" + c.program) + " " + c.args + " 2>&1 >" + c.out;
        SCOPED_TRACE(command);
        const ProgramRun r = run_command(command); // stderr is what comes back
        // Every case must exit with status 1 and say "cannot write", even though its other work
        // succeeded.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("cannot write"), std::string::npos) << r.out;
    }
}

} // namespace
