/*
 * Builds the archive a run reads: every member of the source archive is loaded into memory, colour
 * members and a level file are replaced or added by name ignoring case, pak_build lays the result
 * out, it is copied into an anonymous memory file, and the reader is pointed at that file's
 * /proc/self/fd path.
 */
#include "tools/common/run_archive.h"

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "assets/pak.h"
#include "level/level.h"
#include "platform/diag.h"
#include "shell/fatal.h"
#include "shell/settings.h"
#include "tools/common/pak_writer.h"

bool colour_sources_given(const ColourSources &colours)
{
    return !colours.palette.empty() || !colours.light_table.empty() || !colours.colormap.empty();
}

void run_archive_make(const std::string &pak, const ColourSources &colours, const std::string &level_file,
                      std::string &level_name)
{
    pak_set_path(pak.empty() ? nullptr : pak.c_str());
    // The loop below uses pak_entry_count and pak_directory once pak_read_directory has succeeded.
    if (pak_read_directory() != 0) // the reader has said which file and why
        fatal_error("Unable to read RESOURCE.PAK header!");
    std::vector<PakMember> members;
    for (int i = 0; i < pak_entry_count; i++) {
        uint32_t size = 0;
        uint8_t *bytes = pak_load_entry(i, &size);
        if (!bytes) {
            diag("%s: cannot read member %s", pak_path(), pak_directory[i].name);
            fatal_error("Unable to read RESOURCE.PAK header!");
        }
        members.push_back({pak_directory[i].name, std::vector<uint8_t>(bytes, bytes + size)});
        std::free(bytes);
    }
    // put replaces an existing member's bytes under its old spelling, so each name stays in the
    // archive once and pak_build's duplicate check passes; a new name is appended.
    auto put = [&](const std::string &name, std::vector<uint8_t> bytes) {
        for (PakMember &m : members)
            if (strcasecmp(m.name.c_str(), name.c_str()) == 0) {
                m.bytes = std::move(bytes);
                return;
            }
        members.push_back({name, std::move(bytes)});
    };
    // Returns a pointer into members, which a later put's push_back can move, so it is used only
    // before the puts.
    auto member = [&](const char *name) -> const std::vector<uint8_t> * {
        for (const PakMember &m : members)
            if (strcasecmp(m.name.c_str(), name) == 0)
                return &m.bytes;
        return nullptr;
    };

    if (colour_sources_given(colours)) {
        PaletteRgb rgb8;
        std::vector<uint8_t> light;
        std::string error;
        if (!colour_sources_load(colours, member("game palette.pal"), member("light table.raw"), rgb8, light,
                                 error)) {
            diag("%s", error.c_str());
            std::exit(1);
        }
        // The archive keeps 6-bit levels, so the 8-bit palette is divided by 4 before it is
        // stored.
        const auto levels = palette_rgb8_to_levels6(rgb8);
        put("game palette.pal", std::vector<uint8_t>(levels.begin(), levels.end()));
        put("light table.raw", std::move(light));
    }
    if (!level_file.empty()) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!pak_file_read(level_file, bytes, error, LEVEL_MAX_FILE_BYTES)) {
            diag("%s", error.c_str());
            fatal_error("Unable to read map file!");
        }
        // The level runs under its file's name, so that messages name it.
        std::string name = std::filesystem::path(level_file).filename().string();
        // The name must fit the settings field and a directory record with its terminator; a
        // 300-byte name falls back to level_0.bsp, and names with other faults are refused by
        // pak_build.
        if (name.empty() || name.size() >= sizeof Settings.level_name || name.size() >= PAK_NAME_SIZE)
            name = "level_0.bsp";
        put(name, std::move(bytes));
        level_name = name;
    }

    std::vector<uint8_t> archive;
    std::string error;
    if (!pak_build(members, archive, error)) {
        diag("%s", error.c_str());
        std::exit(1);
    }
    // MFD_CLOEXEC keeps the descriptor out of programs this one executes; it stays open, since the
    // reader opens the file through it.
    const int fd = memfd_create("run-archive", MFD_CLOEXEC);
    size_t written = 0;
    // A failed memfd_create keeps its errno, so one message below covers both failures.
    int write_error = fd < 0 ? errno : 0;
    while (fd >= 0 && written < archive.size()) {
        const ssize_t n = write(fd, archive.data() + written, archive.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            write_error = n < 0 ? errno : EIO;
            break;
        }
        written += size_t(n);
    }
    if (fd < 0 || written != archive.size()) {
        diag("cannot hold the run's archive in memory: %s", std::strerror(write_error));
        std::exit(1);
    }
    // Static, so the text passed to pak_set_path stays alive for the rest of the process.
    static std::string path;
    path = "/proc/self/fd/" + std::to_string(fd);
    pak_set_path(path.c_str());
}
