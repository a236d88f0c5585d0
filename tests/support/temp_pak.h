// temp_pak.h - archives written to temporary files for tests.
//
// Header-only so that it needs nothing beyond the tools' libraries every test
// program links (the archive writer of tools/common).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>
#include <unistd.h>
#include <vector>

#include "assets/pak.h"
#include "tools/common/pak_writer.h"

// Removes the temporary paths at exit, in the process that made them only
// (a death test's child exits through the same destructors).
struct TempPaths {
    pid_t owner = getpid();
    std::vector<std::string> paths;
    ~TempPaths()
    {
        if (getpid() != owner)
            return;
        for (const std::string &p : paths) {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    }
};

inline TempPaths &temp_paths()
{
    static TempPaths registry;
    return registry;
}

// A path under the test temp directory that no other call (or process) uses;
// whatever is created there is removed when the test program ends.
inline std::string temp_path(const std::string &stem)
{
    static std::atomic<int> serial{0};
    std::string path =
        ::testing::TempDir() + "qv_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + "_" + stem;
    temp_paths().paths.push_back(path);
    return path;
}

// Writes raw bytes to a fresh temporary file and returns its path.
inline std::string write_temp_file(const std::vector<uint8_t> &bytes, const std::string &stem = "file")
{
    std::string path = temp_path(stem);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        if (!bytes.empty()) { // fwrite of no bytes may not be handed a null pointer
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
    }
    return path;
}

// The whole file at `path`; a test failure (and no bytes) when it cannot be read.
inline std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(pak_file_read(path, bytes, error)) << error;
    return bytes;
}

// The bytes of an archive holding `members` (which must be valid).
inline std::vector<uint8_t> build_pak(const std::vector<PakMember> &members)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(pak_build(members, bytes, error)) << error;
    return bytes;
}

// An archive laid out as the reader expects, whatever the names hold (the
// writer refuses names the tools would not write; tests need them too).
inline std::vector<uint8_t> raw_pak(const std::vector<PakMember> &members)
{
    std::vector<uint8_t> bytes(size_t(PAK_ENTRY_SIZE) * (members.size() + 1), 0);
    std::memcpy(bytes.data(), "resource.pak", 12);
    auto put32 = [&](size_t at, size_t v) {
        for (int k = 0; k < 4; k++)
            bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    put32(PAK_NAME_SIZE, members.size());
    put32(PAK_NAME_SIZE + 4, bytes.size());
    for (size_t i = 0; i < members.size(); i++) {
        const size_t entry = size_t(PAK_ENTRY_SIZE) * (i + 1);
        std::memcpy(&bytes[entry], members[i].name.data(), std::min<size_t>(members[i].name.size(), PAK_NAME_SIZE - 1));
        put32(entry + PAK_NAME_SIZE, bytes.size());
        put32(entry + PAK_NAME_SIZE + 4, members[i].bytes.size());
        bytes.insert(bytes.end(), members[i].bytes.begin(), members[i].bytes.end());
    }
    return bytes;
}

// Writes the archive bytes, points the reader at them and reads the
// directory. Returns pak_read_directory's result.
inline int install_pak_bytes(const std::vector<uint8_t> &bytes)
{
    std::string path = write_temp_file(bytes, "resource.pak");
    pak_set_path(path.c_str());
    return pak_read_directory();
}

inline int install_pak(const std::vector<PakMember> &members) { return install_pak_bytes(build_pak(members)); }

inline std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }
