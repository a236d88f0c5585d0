// content.h - everything that goes into resource.pak (tools only).
//
// Builds the whole member list: the palette and the two tables, the game
// font, the logos and windows, the weapon frames, the six clips and the
// levels. Content a user provides (--from folders) takes the place of the
// generated content of the same kind; whatever is missing is generated. The
// result depends only on the inputs: two runs give identical bytes.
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
