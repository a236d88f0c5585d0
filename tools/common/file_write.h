// file_write.h - how the tools put a file on disk (tools only).
//
// A file is written whole or not at all: into a new file beside the target
// under an unpredictable name (created exclusively, so an existing file or
// symlink of that name is never opened, let alone followed), written out and
// closed, then renamed over the target. Until the rename the target keeps its
// old content; an interrupted or failed write leaves it as it was and removes
// the new file. A target that exists and is not a regular file (a device, a
// folder, a symlink) is refused, never replaced.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes `bytes` as the file `target`. False, with `error` naming the target
// and the reason, when it cannot (nothing is left behind then).
bool file_write_whole(const std::string &target, std::span<const uint8_t> bytes, std::string &error);

// True when `a` and `b` name the same existing file (same device and inode).
bool same_file(const std::string &a, const std::string &b);
