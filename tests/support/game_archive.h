// game_archive.h - a complete archive for running the game in tests.
//
// The project's own data where the game needs the real thing (the compiled
// default level, the generated palette, light table and clips of the default
// archive) and small made-up images, font and random table for the rest, so
// that tests can tell each member apart. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/bytes.h"
#include "tests/support/project_data.h"
#include "tests/support/temp_pak.h"
#include "tools/common/pak_writer.h"

// An image record of w x h pixels; pixel (x, y) = fill, or a pattern when
// fill is negative (never 0, so every pixel shows).
inline std::vector<uint8_t> make_image(int w, int h, int fill = -1)
{
    std::vector<uint8_t> image(4 + size_t(w) * size_t(h));
    write_u16le(image.data(), uint16_t(w));
    write_u16le(image.data() + 2, uint16_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            image[4 + size_t(y) * w + x] = uint8_t(fill >= 0 ? fill : 1 + (x + 3 * y) % 200);
    return image;
}

// 136 glyphs of 8 x 9 (set 0 white, set 1 yellow-ish), a vertical bar less
// in the last column so that the two-pixel overlap shows.
inline std::vector<uint8_t> make_font()
{
    std::vector<uint8_t> font;
    for (int set = 0; set < 2; set++)
        for (int g = 0; g < 68; g++) {
            std::vector<uint8_t> glyph = make_image(8, 9, 0);
            for (int y = 1; y < 8; y++)
                for (int x = 1; x < 6; x++)
                    if ((x + y + g) % 3 != 0)
                        glyph[4 + size_t(y) * 8 + x] = uint8_t(set == 0 ? 15 : 192);
            font.insert(font.end(), glyph.begin(), glyph.end());
        }
    return font;
}

inline std::vector<uint8_t> make_random_table()
{
    std::vector<uint8_t> table(4096 * 4);
    uint32_t x = 12345;
    for (int i = 0; i < 4096; i++) {
        x = x * 1103515245u + 12345u;
        write_u32le(table.data() + 4 * i, x);
    }
    return table;
}

// The members of a playable archive with `level` as level_0.bsp (the
// compiled default level when not given).
inline std::vector<PakMember> game_members(std::vector<uint8_t> level = project_level_0())
{
    return {
        {"level_0.bsp", std::move(level)},
        {"game palette.pal", project_palette()},
        {"light table.raw", project_light_table()},
        {"random table.bin", make_random_table()},
        {"game font.bsh", make_font()},
        {"belquarine software.bsh", make_image(96, 48)},
        {"graphics and sounds from quake.bsh", make_image(100, 40)},
        {"window (quit).bsh", make_image(120, 24, 3)},
        {"window (framerate).bsh", make_image(40, 14, 4)},
        {"shotgun0.bsh", make_image(80, 60)},
        {"shotgun1.bsh", make_image(64, 48)},
        {"shotgun2.bsh", make_image(80, 70)},
        {"shotgun3.bsh", make_image(64, 56)},
        {"shotgn2.wav", project_member("shotgn2.wav")},
        {"plyrjmp8.wav", project_member("plyrjmp8.wav")},
        {"suck1.wav", project_member("suck1.wav")},
        {"talk.wav", project_member("talk.wav")},
        {"land.wav", project_member("land.wav")},
        {"vurado.wav", project_member("vurado.wav")},
    };
}

inline void drop_member(std::vector<PakMember> &members, const std::string &name)
{
    members.erase(std::remove_if(members.begin(), members.end(), [&](const PakMember &m) { return m.name == name; }),
                  members.end());
}

inline void replace_member(std::vector<PakMember> &members, const std::string &name, std::vector<uint8_t> bytes)
{
    for (PakMember &m : members)
        if (m.name == name)
            m.bytes = std::move(bytes);
}
