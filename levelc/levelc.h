// levelc.h - the level compiler: a text description of a box world in, a
// Quake BSP version 29 level out.
//
// The description language is documented in docs/levels.md. The compiler
// carves empty boxes out of solid space (and puts solid boxes back), splits
// space into a tree of axial planes whose leaves are boxes, each empty or
// solid, puts a face wherever empty space meets solid, lights every face
// vertex from the level's light sources with shadows, and computes a
// conservative potentially-visible set for every empty leaf from the portals
// between leaves. The player's start becomes the coordinate origin.
//
// Bad input never crashes the compiler: every problem is reported as
// "FILE:LINE: reason" (or "FILE: reason" for the level as a whole).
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
