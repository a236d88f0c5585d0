// The install: `cmake --install` into a temporary prefix puts the programs in
// bin/, the default archive and the help text in share/quintavel/, the
// desktop entry and its icon, and a manual page for every program; the
// installed programs find their data from any folder, and a resource.pak of
// the working directory still comes first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/install.h"
#include "support/run_program.h"
#include "support/temp_pak.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefix = install_into_temp_prefix();
        ASSERT_FALSE(prefix.empty());
        elsewhere = temp_path("elsewhere");
        fs::create_directories(elsewhere);
    }
    // Runs an installed program in the folder `elsewhere`; stdout and stderr together.
    ProgramRun run_installed(const std::string &program, const std::string &args)
    {
        return run_command("cd " + shell_quote(elsewhere) + " && " + shell_quote(prefix + "/bin/" + program) + " " +
                           args + " 2>&1");
    }
    std::string prefix, elsewhere;
};

TEST_F(Install, EveryFileInItsPlace)
{
    for (const char *program : INSTALLED_PROGRAMS) {
        EXPECT_EQ(access((prefix + "/bin/" + program).c_str(), X_OK), 0) << program;
        EXPECT_TRUE(fs::is_regular_file(prefix + "/share/man/man1/" + program + ".1")) << program;
    }
    const std::string data = prefix + "/share/quintavel/";
    EXPECT_EQ(text_of(data + "resource.pak"), text_of(std::string(QV_BINARY_DIR) + "/resource.pak"));
    EXPECT_EQ(text_of(data + "quintavel.hlp"), text_of(std::string(QV_SOURCE_DIR) + "/tools/quintavel/quintavel.hlp"));
    const std::string desktop = text_of(prefix + "/share/applications/quintavel.desktop");
    for (const char *line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=quintavel\n", "\nIcon=quintavel\n"})
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    const std::string icon = text_of(prefix + "/share/icons/hicolor/scalable/apps/quintavel.svg");
    EXPECT_NE(icon.find("<svg "), std::string::npos);
    if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        ProgramRun r =
            run_command("desktop-file-validate " + shell_quote(prefix + "/share/applications/quintavel.desktop") + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "") << "the desktop entry has faults";
    } else {
        std::printf("desktop-file-validate is not installed: the desktop entry's format is not checked\n");
    }
}

// From a folder without resource.pak the installed archive is run; a
// resource.pak there is the one run, even a broken one.
TEST_F(Install, ProgramsFindTheInstalledArchiveUnlessOneIsHere)
{
    ProgramRun r = run_installed("qvplay", "--frames 3 --nosound");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("frame 2 "), std::string::npos) << r.out;

    std::ofstream(elsewhere + "/resource.pak") << "not an archive";
    r = run_installed("qvplay", "--frames 3 --nosound");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("qvplay: resource.pak: archive header is truncated"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("share/quintavel"), std::string::npos) << r.out;

    // --pak names the archive whatever is installed.
    r = run_installed("qvplay", "--pak missing.pak --frames 3 --nosound");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("missing.pak: No such file or directory"), std::string::npos) << r.out;
}

// Every manual page formats without a warning, and `man -l` shows it.
TEST_F(Install, ManualPagesFormat)
{
    const bool have_man = access("/usr/bin/man", X_OK) == 0;
    const bool have_groff = access("/usr/bin/groff", X_OK) == 0;
    if (!have_man && !have_groff)
        GTEST_SKIP() << "neither man nor groff is installed: the manual pages are not checked";
    for (const char *program : INSTALLED_PROGRAMS) {
        SCOPED_TRACE(program);
        const std::string page = shell_quote(prefix + "/share/man/man1/" + program + ".1");
        if (have_groff) {
            ProgramRun r = run_command("groff -ww -z -man " + page + " 2>&1");
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "") << "groff warns";
        }
        if (have_man) {
            ProgramRun r = run_command("MANWIDTH=80 man -l " + page + " 2>&1");
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("\nNAME\n       " + std::string(program) + " "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\nSYNOPSIS\n"), std::string::npos) << r.out;
        }
    }
}

} // namespace
