// qvassets_checks.h - running qvassets and reading what it wrote, for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "assets/bytes.h"
#include "assets/image.h"
#include "assets/pak.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_pak.h"

// Every member the game loads by name, other than levels.
inline const char *const GAME_MEMBERS[] = {
    "game palette.pal",   "light table.raw", "random table.bin",   "game font.bsh",
    "belquarine software.bsh", "graphics and sounds from quake.bsh", "window (quit).bsh",
    "window (framerate).bsh",  "shotgun0.bsh",  "shotgun1.bsh",     "shotgun2.bsh",
    "shotgun3.bsh",       "shotgn2.wav",     "plyrjmp8.wav",       "suck1.wav",
    "talk.wav",           "land.wav",        "vurado.wav",
};
inline const char *const CLIPS[] = {"shotgn2.wav", "plyrjmp8.wav", "suck1.wav", "talk.wav", "land.wav", "vurado.wav"};

// A built tool with `args` (already quoted); stdout and stderr together.
inline ProgramRun run_tool(const std::string &tool, const std::string &args)
{
    return run_command(shell_quote(std::string(QV_BINARY_DIR) + "/" + tool) + " " + args + " 2>&1");
}

inline void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// An archive read back through the engine's reader: member name to bytes.
using Members = std::map<std::string, std::vector<uint8_t>>;

inline Members read_archive(const std::string &path)
{
    Members members;
    pak_set_path(path.c_str());
    EXPECT_EQ(pak_read_directory(), 0) << path;
    for (int i = 0; i < pak_entry_count; i++) {
        uint32_t size = 0;
        uint8_t *bytes = pak_load(pak_directory[i].name, &size);
        EXPECT_NE(bytes, nullptr) << pak_directory[i].name;
        if (bytes)
            members[pak_directory[i].name] = std::vector<uint8_t>(bytes, bytes + size);
        std::free(bytes);
    }
    return members;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool row_opaque(int y) const
    {
        for (int x = 0; x < width; x++)
            if (at(x, y))
                return true;
        return false;
    }
};

// Loads an image member the way the game does (image_load checks its size).
inline Image load_image(const char *member)
{
    Image image;
    uint8_t *bytes = image_load(member);
    EXPECT_NE(bytes, nullptr) << member;
    if (!bytes)
        return image;
    image.width = image_width(bytes);
    image.height = image_height(bytes);
    image.pixels.assign(bytes + 4, bytes + 4 + size_t(image.width) * size_t(image.height));
    std::free(bytes);
    return image;
}

inline bool parses_as_wav(const std::vector<uint8_t> &wav)
{
    const uint8_t *format = nullptr, *data = nullptr;
    uint32_t size = 0;
    return wav_parse(wav.data(), wav.size(), &format, &data, &size) == 1 && read_u16le(format) == 1 && size > 0;
}

// qvassets --from a folder laid out as the real data is: its palette (8-bit,
// converted), its colour map as the light table, its four clips as they are
// (the other two made), every level byte for byte; pictures drawn in its
// palette still parse.
inline void expect_import_of_data_folder(const std::string &data)
{
    const std::string dir = temp_path("import");
    std::filesystem::create_directories(dir);
    const std::string pak = dir + "/resource.pak";
    ProgramRun r = run_tool("qvassets", "-o " + shell_quote(pak) + " --from " + shell_quote(data));
    ASSERT_EQ(r.status, 0) << r.out;
    Members members = read_archive(pak);

    for (const char *name : GAME_MEMBERS)
        EXPECT_TRUE(members.count(name)) << "missing " << name;
    // The 8-bit palette converted to 6-bit levels, the colormap's rows.
    std::vector<uint8_t> palette = file_bytes(data + "/librequake/palette.lmp");
    for (uint8_t &v : palette)
        v = uint8_t(v / 4);
    EXPECT_EQ(members["game palette.pal"], palette);
    std::vector<uint8_t> colormap = file_bytes(data + "/librequake/colormap.lmp");
    const std::vector<uint8_t> &light = members["light table.raw"];
    ASSERT_EQ(light.size(), 65536u);
    for (int level : {0, 31, 128, 200, 255})
        EXPECT_TRUE(std::equal(light.begin() + level * 256, light.begin() + level * 256 + 256,
                               colormap.begin() + ((255 - level) >> 2) * 256))
            << "level " << level;
    // The user's clips as they are; the missing ones made and parseable.
    for (const char *clip : {"shotgn2.wav", "plyrjmp8.wav", "suck1.wav", "talk.wav"})
        EXPECT_EQ(members[clip], file_bytes(data + "/librequake/" + clip)) << clip;
    for (const char *clip : {"land.wav", "vurado.wav"}) {
        const std::vector<uint8_t> &wav = members[clip];
        EXPECT_EQ(parses_as_wav(wav), 1) << clip;
    }
    // Its own palette and clips: the graphics and sounds are partly the user's.
    const std::vector<uint8_t> &origin = members["content origin.txt"];
    EXPECT_EQ(std::string(origin.begin(), origin.end()).rfind("imported; from your own files: PALETTE, LIGHT TABLE, SOME SOUNDS", 0),
              0u);
    // Every level, byte for byte.
    std::vector<std::string> levels;
    for (const auto &e : std::filesystem::directory_iterator(data + "/maps"))
        levels.push_back(e.path().filename().string());
    ASSERT_FALSE(levels.empty());
    for (const std::string &level : levels)
        EXPECT_EQ(members[level], file_bytes(data + "/maps/" + level)) << level;
    // Pictures drawn in the user's palette still parse.
    Settings.driver = DRIVER_SOFTWARE;
    EXPECT_EQ(font_load(), 0);
    load_image("shotgun1.bsh");

    // qvpak lists exactly what is there.
    ProgramRun list = run_tool("qvpak", "list " + shell_quote(pak));
    ASSERT_EQ(list.status, 0) << list.out;
    for (const auto &[name, bytes] : members)
        EXPECT_NE(list.out.find(name + "\t" + std::to_string(bytes.size())), std::string::npos) << name;
}

