// The command lines shown in README.md and docs/qvplay.md run as written
// from the repository's root after a build: every line of an example block
// (indented by four or more blanks) whose command is a program of the build
// (`build/...`), `mkdir` or `cp` is run, in the order the page shows them, in
// one scratch folder that stands for the repository's root; every `make`
// line is checked by a dry run (`make -n`) in the repository itself. Lines
// naming ../shared/testdata run on the real test data folder, and are
// skipped with a message when it is not there (a failure with
// QV_REQUIRE_TESTDATA=1). Programs that need a display or a sound device
// (quintavel, aplay, play) are not run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_pak.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;

const std::string TESTDATA_NAMED = "../shared/testdata";

// The command lines of the example blocks of a page, continuation lines
// (ending in a backslash) joined.
std::vector<std::string> example_commands(const std::string &page)
{
    std::ifstream in(page);
    std::vector<std::string> commands;
    std::string line, pending;
    while (std::getline(in, line)) {
        const size_t text = line.find_first_not_of(' ');
        if (!pending.empty()) {
            // A continuation, blank or not.
            pending += ' ';
            if (text != std::string::npos)
                pending.append(line, text, std::string::npos);
        } else if (line.rfind("    ", 0) == 0 && text != std::string::npos) {
            pending.assign(line, text, std::string::npos);
        } else {
            continue;
        }
        if (!pending.empty() && pending.back() == '\\') {
            pending.pop_back();
            while (!pending.empty() && pending.back() == ' ')
                pending.pop_back();
            continue;
        }
        commands.push_back(pending);
        pending.clear();
    }
    return commands;
}

// The command's program: its first word after any NAME=value settings.
std::string program_of(const std::string &command)
{
    std::istringstream words(command);
    std::string word;
    while (words >> word)
        if (word.find('=') == std::string::npos || word.rfind("build/", 0) == 0)
            return word;
    return "";
}

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class ReadmeCommands : public ::testing::TestWithParam<const char *> {};

TEST_P(ReadmeCommands, RunAsWritten)
{
    const std::string page = std::string(QV_SOURCE_DIR) + "/" + GetParam();
    const std::vector<std::string> commands = example_commands(page);
    ASSERT_FALSE(commands.empty()) << page << " shows no command";

    // The scratch root: the repository's folders, with build/ the build under test.
    const std::string root = temp_path("readme");
    fs::create_directories(root);
    for (const fs::directory_entry &e : fs::directory_iterator(QV_SOURCE_DIR)) {
        const std::string name = e.path().filename().string();
        if (name != "build" && name[0] != '.')
            fs::create_directory_symlink(e.path(), root + "/" + name);
    }
    fs::create_directory_symlink(QV_BINARY_DIR, root + "/build");
    const bool have_testdata = fs::is_directory(testdata_dir());

    for (std::string command : commands) {
        const std::string program = program_of(command);
        const bool is_make = program == "make";
        if (!is_make && program.rfind("build/", 0) != 0 && program != "mkdir" && program != "cp")
            continue;
        if (program == "build/quintavel")
            continue; // needs a display
        SCOPED_TRACE(command);
        if (command.find(TESTDATA_NAMED) != std::string::npos) {
            if (!have_testdata) {
                if (testdata_required())
                    ADD_FAILURE() << testdata_dir() << " is missing";
                else
                    std::printf("skipped (no %s): %s\n", testdata_dir().c_str(), command.c_str());
                continue;
            }
            replace_all(command, TESTDATA_NAMED, testdata_dir());
        }
        std::string where = root;
        if (is_make) {
            command.replace(command.find("make"), 4, "make -n");
            where = QV_SOURCE_DIR;
        }
        ProgramRun r = run_command("cd " + shell_quote(where) + " && " + command + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ReadmeCommands, ::testing::Values("README.md", "docs/qvplay.md"),
                         [](const auto &info) { return fs::path(info.param).stem().string(); });

} // namespace
