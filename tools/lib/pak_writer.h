// pak_writer.h - building and checking resource archives (tools only).
//
// pak_build lays an archive out as the engine's reader expects it: the
// 264-byte header, the directory, then every member's bytes in the order given.
// pak_check walks an archive image the way a careful reader would and reports
// the first fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct PakMember {
    std::string name;          // 1..255 bytes, no NUL; unique ignoring ASCII case
    std::vector<uint8_t> bytes;
};

// Builds the archive bytes into `out`. False, with `error` set, when a name is
// empty, too long, holds a NUL, repeats an earlier name (ignoring case, as the
// lookup does, so the later member could never be found) or when the archive
// would outgrow 32-bit offsets.
bool pak_build(std::span<const PakMember> members, std::vector<uint8_t> &out, std::string &error);

// pak_build, then writes the result to `path`.
bool pak_write(const std::string &path, std::span<const PakMember> members, std::string &error);

// Checks an archive image: header size and signature, the directory size
// against the entry count and the file, every name's terminator and every
// member's bounds. True when sound; otherwise false with the first fault in
// `error`.
bool pak_check(std::span<const uint8_t> archive, std::string &error);

// Reads a whole archive (or any) file. False, with `error` set, when it cannot.
bool pak_file_read(const std::string &path, std::vector<uint8_t> &out, std::string &error);
