// fuzz_common.h - what the fuzz programs share: a private scratch file for
// readers that take a path, and an ending of the process that the fuzzer
// reports (a fatal error on data a loader accepted is a fault).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "assets/pak.h"
#include "shell/fatal.h"
#include "tools/common/pak_writer.h"

// A scratch file of this process, rewritten with `size` bytes of `data`.
inline const char *fuzz_scratch_file(const uint8_t *data, size_t size, const char *stem)
{
    static std::string path;
    path = "/tmp/qv_fuzz_" + std::to_string(getpid()) + "_" + stem;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path.c_str();
}

// Builds an archive of `members` into the scratch file `stem` and makes it the
// archive the engine reads; a harness fault aborts.
inline void fuzz_install_archive(const std::vector<PakMember> &members, const char *stem)
{
    std::vector<uint8_t> archive;
    std::string error;
    if (!pak_build(members, archive, error))
        std::abort();
    pak_set_path(fuzz_scratch_file(archive.data(), archive.size(), stem));
    if (pak_read_directory() != 0)
        std::abort();
}

inline void fuzz_remove_scratch()
{
    std::string prefix = "/tmp/qv_fuzz_" + std::to_string(getpid()) + "_";
    for (const char *stem : {"resource.pak", "font.pak"})
        std::remove((prefix + stem).c_str());
}

// Any process ending inside the engine (fatal_error, process_exit) is
// turned into an abort, which the fuzzer reports with the input.
inline void fuzz_trap_exits()
{
    process_set_exit_hook([](int code) {
        std::fprintf(stderr, "fuzz: the engine ended the process with code %d\n", code);
        std::abort();
    });
    std::atexit(fuzz_remove_scratch);
}
