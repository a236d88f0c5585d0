// fuzz_console.cpp - the developer console and its command interpreter, fed
// the input as typed characters (Enter ends each line) on the headless host.
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/console_host.h"
#include "platform/headless_console.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_trap_exits();
    // A small archive, so that `dir` and `map` have members to show and find.
    std::vector<PakMember> members;
    for (const char *name : {"level_0.bsp", "game palette.pal", "e1m1.bsp", "a very long member name.bsh"})
        members.push_back({name, std::vector<uint8_t>(3, 0)});
    for (int i = 0; i < 20; i++)
        members.push_back({"extra" + std::to_string(i) + ".bin", std::vector<uint8_t>(1, 0)});
    fuzz_install_archive(members, "resource.pak");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    settings_reset();
    console_reset();
    commands_reset();
    console_host_use(nullptr);
    headless_console_reset();
    std::string script;
    for (size_t i = 0; i < size; i++)
        script += data[i] == '\n' ? '\r' : char(data[i]);
    headless_console_type(script);
    int code = 0;
    console_phase(&code);
    return 0;
}
