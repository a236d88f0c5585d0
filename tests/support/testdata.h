// testdata.h - real levels, a palette and clips made outside this project.
//
// The tests in tests/ need nothing but the repository: they make their data
// with the project's own tools (see project_data.h). The suites in
// tests/real/ also read real data from a folder beside the clone, holding
//   maps/*.bsp           levels made by other tools (every one is walked)
//   librequake/          palette.lmp, colormap.lmp and WAV clips
// The folder is $QV_TESTDATA when that is set, otherwise the one the build was
// configured with (../shared/testdata beside the clone). Those suites run
// through tests/real/main.cpp, which skips the whole program, with one line naming
// the folder, when it is not there; with QV_REQUIRE_TESTDATA=1 (as CI sets
// it) a missing folder or file is a failure instead. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_pak.h"

inline std::string testdata_dir()
{
    const char *env = std::getenv("QV_TESTDATA");
    return env && *env ? std::string(env) : std::string(QV_TESTDATA);
}

inline std::string testdata_path(const std::string &relative) { return testdata_dir() + "/" + relative; }

// True when missing real data must fail the tests rather than skip them.
inline bool testdata_required()
{
    const char *env = std::getenv("QV_REQUIRE_TESTDATA");
    return env && std::string(env) == "1";
}

// The whole file under the folder; a test failure (and no bytes) when it
// cannot be read.
inline std::vector<uint8_t> testdata_file(const std::string &relative) { return file_bytes(testdata_path(relative)); }

// Skips the running test when `relative` is not in the folder (a user's own
// folder need not hold every file the suites know of); fails it instead when
// real data is required.
#define QV_NEED_TESTDATA_FILE(relative)                                                                         \
    do {                                                                                                        \
        const std::string qv_need_path_ = testdata_path(relative);                                             \
        if (!std::filesystem::is_regular_file(qv_need_path_)) {                                                 \
            if (testdata_required())                                                                            \
                FAIL() << qv_need_path_ << " is missing";                                                       \
            GTEST_SKIP() << qv_need_path_ << " is not there";                                                   \
        }                                                                                                       \
    } while (0)

// The levels under maps/, by file name, sorted; empty when there are none.
inline std::vector<std::string> testdata_maps()
{
    std::vector<std::string> out;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(testdata_path("maps"), error))
        if (entry.path().extension() == ".bsp")
            out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
