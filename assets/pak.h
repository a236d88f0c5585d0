// pak.h - the resource archive ("resource.pak").
//
// Layout (all integers 32-bit little-endian):
//   0    256  signature, NUL-terminated, exactly "resource.pak"
//   256  4    entry count
//   260  4    directory size = 264 * (entry count + 1)
//   264  264 * count entries: 256-byte NUL-terminated name, offset, size
// Members are raw bytes wherever the entries point.
//
// The directory is read once and kept for the whole run. pak_load returns a
// fresh malloc'd copy of a member, owned by the caller (free it with free()).
// Every failure sets pak_error to one of the PAK_ codes below.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PAK_NAME_SIZE = 256;
constexpr int PAK_ENTRY_SIZE = 264;

struct PakEntry {
    char name[PAK_NAME_SIZE]; // always NUL-terminated in memory (the reader ensures it)
    uint32_t offset;
    uint32_t size;
};

enum : int32_t {
    PAK_ERR_IO = -1,        // cannot open, a short read, or a member past the end of the file
    PAK_ERR_MEMORY = -2,    // out of memory
    PAK_ERR_SIGNATURE = -3, // signature is not "resource.pak"
    PAK_ERR_NOT_FOUND = -4, // no member of that name
    PAK_ERR_DIRECTORY = -5, // directory size disagrees with the entry count
};

extern PakEntry *pak_directory;
extern int32_t pak_entry_count;
extern int32_t pak_error;

// The archive file the two operations read. Unless a path is set, it is
// "resource.pak" of the working directory or, when there is none there, the
// installed one (platform/data_files.h), looked for at each pak_read_directory.
// A path set here is used as it is. Null goes back to the default.
void pak_set_path(const char *path);
const char *pak_path();

// Reads the header and directory. 0 on success, -1 on any failure.
int pak_read_directory();

// Loads the member `name` (ASCII case ignored, first match wins). Returns a new
// buffer of exactly the member's size, or null. A member of size 0 gives a
// valid (non-null) empty buffer. `size_out`, when given, receives the size.
uint8_t *pak_load(const char *name, uint32_t *size_out = nullptr);

// Index of the member `name` in pak_directory, or -1. An entry whose stored
// name had no terminator never matches.
int pak_find(const char *name);

// Loads the member at `index` in pak_directory (as pak_load does by name).
uint8_t *pak_load_entry(int index, uint32_t *size_out = nullptr);
