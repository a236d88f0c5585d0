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
#include <string_view>
#include <vector>

struct PakMember {
    std::string name;          // a valid member name (below); unique ignoring ASCII case
    std::vector<uint8_t> bytes;
};

// The one rule for a member name that the tools write and extract: 1 to 255
// bytes of printable ASCII (space to ~) without / or \, and not . or .., so
// that it is a plain file name wherever it is extracted and prints as it is.
// False, with `why` set, otherwise.
bool pak_member_name_valid(std::string_view name, std::string &why);

// A name as it may be shown: printable ASCII as it is, every other byte (and
// the backslash) as \xNN, so that no name can forge a line or drive a terminal.
std::string pak_name_printable(std::string_view name);

// Builds the archive bytes into `out`. False, with `error` set, when a name is
// not valid, repeats an earlier name (ignoring case, as the lookup does, so
// the later member could never be found) or when the archive would outgrow
// 32-bit offsets.
bool pak_build(std::span<const PakMember> members, std::vector<uint8_t> &out, std::string &error);

// pak_build, then writes the result to `path` whole or not at all
// (file_write_whole).
bool pak_write(const std::string &path, std::span<const PakMember> members, std::string &error);

// Checks an archive image: header size and signature, the directory size
// against the entry count and the file, every name's terminator and every
// member's bounds. True when sound; otherwise false with the first fault in
// `error`.
bool pak_check(std::span<const uint8_t> archive, std::string &error);

// The same checks of the start of an archive, `head` (at least its header and
// directory), against the size of the whole file.
bool pak_check_head(std::span<const uint8_t> head, uint64_t file_size, std::string &error);

// pak_check of the archive file at `path`, reading only its header and
// directory: its cost does not grow with the members. `error` names the file.
bool pak_check_file(const std::string &path, std::string &error);

// Reads a whole regular file of at most `max_bytes` (by default the largest
// archive the format can address). False, with `error` naming the file and
// the reason, when it cannot: not there, not a regular file (a device or a
// pipe could stream for ever), larger than the limit, or a read error.
constexpr uint64_t PAK_FILE_READ_MAX = uint64_t(UINT32_MAX);
bool pak_file_read(const std::string &path, std::vector<uint8_t> &out, std::string &error,
                   uint64_t max_bytes = PAK_FILE_READ_MAX);
