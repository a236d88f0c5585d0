// install.h - the build installed into a fresh temporary prefix, for tests.
// Header-only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_pak.h"

// The programs `cmake --install` puts in <prefix>/bin, each with its manual page.
inline const char *const INSTALLED_PROGRAMS[] = {"quintavel", "qvpak", "qvlevel", "qvrender", "qvassets", "qvplay"};

// Installs the build into a new temporary prefix and returns it; "" (with
// the failure recorded) when cmake --install fails.
inline std::string install_into_temp_prefix()
{
    const std::string prefix = temp_path("prefix");
    ProgramRun r = run_command(shell_quote(QV_CMAKE_COMMAND) + " --install " + shell_quote(QV_BINARY_DIR) +
                               " --prefix " + shell_quote(prefix) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.status == 0 ? prefix : "";
}
