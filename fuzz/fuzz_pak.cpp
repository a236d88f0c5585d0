// fuzz_pak.cpp - the archive reader: the header and directory, then every
// member by index and a look-up by name.
#include <cstdlib>
#include <cstring>

#include "assets/pak.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_trap_exits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pak_set_path(fuzz_scratch_file(data, size, "resource.pak"));
    if (pak_read_directory() != 0)
        return 0;
    for (int i = 0; i < pak_entry_count; i++) {
        uint32_t got = 0;
        uint8_t *member = pak_load_entry(i, &got);
        if (member) {
            if (got != pak_directory[i].size)
                std::abort();
            volatile uint8_t sink = got ? member[got - 1] : 0;
            (void)sink;
            std::free(member);
        }
        if (std::strlen(pak_directory[i].name) >= PAK_NAME_SIZE)
            std::abort();
    }
    std::free(pak_load("level_0.bsp"));
    return 0;
}
