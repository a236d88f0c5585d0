// content.h - everything that goes into resource.pak (tools only).
//
// Takes: ContentOptions - the font to letter with (by default DejaVu Sans Bold
// of fonts-dejavu-core, see font.h), a file to store as the default level
// "level_0.bsp", folders whose .bsp files are added under their own names, and
// a user's folders to import from (searched with their subfolders): a palette
// (6-bit .pal, or an 8-bit 768-byte palette.lmp), colormap.lmp as the light
// table, .bsp levels and .wav clips named as the game's.
//
// Makes: the archive's members, in a fixed order - "game palette.pal", "light
// table.raw", "random table.bin" (tables.h), "game font.bsh" (font.h), the
// two logos and two windows (pictures.h), the four weapon frames
// (shotgun.h), the six clips (clips.h), then the levels: the user's first,
// then the default level and the project's. What a user provides takes the
// place of the generated content of the same kind, and whatever is missing is
// generated, pictures matched to the archive's palette. The generators draw in
// the project's own palette (default_palette.h) with the engine's rasterizer
// (scene.h), and take their randomness and colour matching from common.h; the
// level compiler's textures come from texture_gen.h. Nothing is written to
// disk here. The result depends only on the inputs: two runs give identical
// bytes.
//
// Limits: an imported level at most LEVEL_MAX_FILE_BYTES (64 MiB), a clip at
// most 64 MiB, a colormap 16384 to 16705 bytes; files are looked at by size
// and first bytes before they are read.
//
// Errors: a file to import that does not fit (too large, not a level, a clip
// with no game name, a second palette...) is skipped with a note saying why;
// what the archive cannot do without (no font, an unreadable import folder,
// a default level or project level that is not a BSP 29 level) makes
// content_build return false with a message.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/common.h"
#include "content/font.h"
#include "tools/common/pak_writer.h"

struct ContentOptions {
    std::string font_path;                // "" = the Debian font, or fc-match's choice
    std::string default_level;            // file to store as "level_0.bsp" ("" = none)
    std::vector<std::string> level_dirs;  // folders whose *.bsp files are added as they are named
    std::vector<std::string> import_dirs; // users' folders, searched recursively
};

// A named image of the archive, kept for previews.
struct ContentImage {
    std::string member;
    IndexedImage image;
    bool transparent; // drawn with index 0 as the transparent key
};

struct Content {
    std::vector<PakMember> members;         // in archive order
    std::array<uint8_t, 768> palette{};     // the archive's palette, 6-bit levels
    std::vector<uint8_t> light_table;       // the archive's light table
    GameFont font;
    std::vector<ContentImage> images;       // every .bsh member but the font
    std::vector<std::string> notes;         // what was taken from where, and what was skipped
};

// Builds the content. False, with `error` set, when something the archive
// cannot do without fails (no font, an unreadable import folder...).
bool content_build(const ContentOptions &options, Content &content, std::string &error);

// True when `bytes` look like a BSP version 29 level: the version word and
// fifteen lumps that lie inside the file. `why` says what is wrong otherwise.
bool bsp_plausible(const std::vector<uint8_t> &bytes, std::string &why);
