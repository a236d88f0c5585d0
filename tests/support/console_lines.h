// console_lines.h - what console tests share: the state of a program that
// has not started yet, with an archive of named members installed, and a
// console line as text. Header-only.
#pragma once

#include <string>
#include <vector>

#include "platform/headless_console.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "tests/support/temp_pak.h"
#include "tools/common/pak_writer.h"

// A console line as text: colour code included, trailing blanks removed.
inline std::string console_line_text(int i)
{
    std::string s(console_text[i], CONSOLE_USED);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Members of three zero bytes under these names.
inline std::vector<PakMember> members_named(const std::vector<std::string> &names)
{
    std::vector<PakMember> m;
    for (const std::string &n : names)
        m.push_back({n, std::vector<uint8_t>(3, 0)});
    return m;
}

// Settings, start-up options, console and commands as at program start, on
// the headless console host, with an archive of these members (0 when it
// was installed).
inline int console_fresh(const std::vector<std::string> &member_names)
{
    settings_reset();
    startup_options = StartupOptions{};
    console_reset();
    commands_reset();
    console_host_use(nullptr);
    headless_console_reset();
    return install_pak(members_named(member_names));
}
