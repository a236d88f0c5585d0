// fuzz_levelc.cpp - the level compiler's text input. Whatever it accepts
// must come out as a level the engine loads.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz_common.h"
#include "level/level.h"
#include "shell/settings.h"
#include "levelc/levelc.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_trap_exits();
    settings_reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Small work limits: the fuzzer looks for faults, not for good visibility.
    LevelcOptions options;
    options.vis_portal_steps = 500;
    options.vis_total_steps = 20000;
    options.vis_flood_steps = 200000;
    options.light_steps = 20000000; // ten times level_0: an input that lights longer is refused
    LevelcResult r = levelc_compile(std::string_view(reinterpret_cast<const char *>(data), size), "fuzz.lvl", options);
    if (!r.ok)
        return 0;
    uint8_t *file = static_cast<uint8_t *>(std::malloc(r.bsp.size()));
    std::memcpy(file, r.bsp.data(), r.bsp.size());
    if (level_load_buffer(file, r.bsp.size(), "compiled.bsp") != 0) {
        std::fprintf(stderr, "fuzz: the compiler's output does not load\n");
        std::abort();
    }
    level_unload();
    return 0;
}
