// main.cpp - main() of the suites in tests/real/, which read real data.
//
// Without the data folder the whole program is skipped with one line that
// names the folder (exit code 77, which ctest counts as skipped); with
// QV_REQUIRE_TESTDATA=1 the same line is an error and the program fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/testdata.h"

int main(int argc, char **argv)
{
    const std::string dir = testdata_dir();
    const bool present =
        std::filesystem::is_directory(dir + "/maps") && std::filesystem::is_directory(dir + "/librequake");
    if (!present) {
        std::string name = std::filesystem::path(argv[0]).filename().string();
        const bool required = testdata_required();
        std::printf("%s: %s: no real test data in %s (maps/ and librequake/); set QV_TESTDATA to such a folder\n",
                    name.c_str(), required ? "error" : "skipped", dir.c_str());
        return required ? 1 : 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
