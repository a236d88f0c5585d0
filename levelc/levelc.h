// levelc.h - the level compiler: a text description of a box world in, a
// Quake BSP version 29 level out.
//
// Takes: the text of a level description (the language is documented in
// docs/levels.md): empty and solid boxes, stairs, lights and one start, in
// whole-number coordinates from -16000 to 16000, textures named from the
// catalogue of content/texture_gen.h.
//
// Writes: the bytes of a BSP 29 file, nothing on disk. The compiler carves
// empty boxes out of solid space (and puts solid boxes back), splits space
// into a tree of axial planes whose leaves are boxes, each empty or solid,
// puts a face wherever empty space meets solid (textured with the generated
// textures, which the file carries), lights every face vertex from the
// level's light sources with shadows, and computes a conservative
// potentially-visible set for every empty leaf from the portals between
// leaves. The player's eye at the start becomes the coordinate origin; the
// entities are the worldspawn, the info_player_start and the lights. The same
// text and options give the same bytes.
//
// Limits: at most 32767 leaves and nodes, 65535 faces, 65536 vertices,
// 6 million grid cells, 100 million cells set while the boxes are replayed,
// 20 million face vertices lit and LevelcOptions::light_steps cells visited
// by the light rays. The visibility walk has work limits of its own
// (LevelcOptions); a portal that passes them keeps a looser bound, which is
// not an error.
//
// Errors: bad input never crashes the compiler. Every problem is a line
// "FILE:LINE: reason" (or "FILE: reason" for the level as a whole, such as a
// limit passed, naming the limit) in LevelcResult::errors, at most the first
// 50 of them; then `ok` is false and `bsp` is empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LevelcStats {
    int cells = 0; // cells of the coordinate grid
    int planes = 0;
    int nodes = 0;
    int leaves = 0; // including the shared solid leaf 0
    int tree_depth = 0;
    int faces = 0;
    int vertices = 0;
    int edges = 0;
    int textures = 0;
    int lights = 0;
    uint64_t light_steps = 0; // cells the light rays visited
    int portals = 0;
    int portals_bounded = 0; // portals whose exact reach was too costly: they keep a looser bound
    double visible_fraction = 0; // mean share of empty leaves in an empty leaf's visible set
    double seconds_bsp = 0, seconds_light = 0, seconds_vis = 0;
};

struct LevelcResult {
    bool ok = false;
    std::vector<uint8_t> bsp;
    std::vector<std::string> errors; // "FILE:LINE: reason" lines, the first problems found
    LevelcStats stats;
};

struct LevelcOptions {
    // Work limits of the visibility walk (steps per portal, and in all): a
    // portal whose walk would take longer keeps its looser upper bound.
    long vis_portal_steps = 6000;
    long vis_total_steps = 800000;
    // Portal visits of the floods that bound each portal's reach; once spent,
    // the remaining portals are taken to reach everything.
    long vis_flood_steps = 100000000;
    // Cells the light rays may visit in all; the lighting stops there, so no
    // text can make it take for ever (level_0's rays visit under 2 million).
    uint64_t light_steps = 300000000;
};

// Compiles `source` (the text of a level description; `filename` is used only
// in messages). Deterministic: the same text and options give the same bytes.
LevelcResult levelc_compile(std::string_view source, std::string_view filename, const LevelcOptions &options = {});
