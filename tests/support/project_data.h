// project_data.h - data the project makes itself, for tests.
//
// The build compiles the default level (level_0.bsp) and writes the default
// archive (resource.pak: the generated palette, light table and random table,
// font, images and synthesized clips) into the build folder; tests take their
// palette, tables, clips and default level from there, so they need nothing
// outside the repository. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "tests/support/temp_pak.h"
#include "tools/common/pak_writer.h"

inline std::string project_level_0_path() { return std::string(QV_BINARY_DIR) + "/level_0.bsp"; }
inline std::string project_archive_path() { return std::string(QV_BINARY_DIR) + "/resource.pak"; }

// The compiled default level.
inline std::vector<uint8_t> project_level_0() { return file_bytes(project_level_0_path()); }

// The member `name` of the default archive (exact name); a test failure and
// no bytes when the archive or the member is not there.
inline std::vector<uint8_t> project_member(const std::string &name)
{
    static std::map<std::string, std::vector<uint8_t>> members;
    static bool read = false;
    if (!read) {
        read = true;
        std::vector<uint8_t> archive;
        std::string error;
        if (!pak_file_read(project_archive_path(), archive, error) || !pak_check(archive, error)) {
            ADD_FAILURE() << error << " (the build makes resource.pak: build the resource_pak target)";
            return {};
        }
        // pak_check has walked the directory: every entry and member lies inside.
        const uint32_t count = read_u32le(&archive[PAK_NAME_SIZE]);
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t *entry = &archive[PAK_ENTRY_SIZE * (size_t(i) + 1)];
            const std::string member(reinterpret_cast<const char *>(entry), strnlen(reinterpret_cast<const char *>(entry), PAK_NAME_SIZE));
            const uint32_t offset = read_u32le(entry + PAK_NAME_SIZE), size = read_u32le(entry + PAK_NAME_SIZE + 4);
            members[member].assign(archive.begin() + offset, archive.begin() + offset + size);
        }
    }
    auto found = members.find(name);
    if (found == members.end()) {
        ADD_FAILURE() << project_archive_path() << " has no member " << name;
        return {};
    }
    return found->second;
}

// The generated palette (768 bytes of 6-bit levels) and light table (65536 bytes).
inline std::vector<uint8_t> project_palette() { return project_member("game palette.pal"); }
inline std::vector<uint8_t> project_light_table() { return project_member("light table.raw"); }
