// fixture_levels.h - the levels tests walk, draw and soak.
//
// The project's own: the compiled default level, and fixture levels built in
// memory that carry what levels made by other tools carry and level_0 does
// not. The real ones: every level under the real data folder's maps/
// (testdata.h). A LevelSource names a level and makes its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/bsp_builder.h"

// "features": two closed rooms away from the origin.
//  - Room A, leaf 1: a 20-sided prism around (512, 384), floor z = 0, ceiling
//    z = 192; floor and ceiling are faces of 20 vertices. Its faces use five
//    textures: 48 x 48 and 96 x 224 (sides that are not powers of two), 64 x 64,
//    32 x 32 and one whose directory offset is -1 (missing). The walls of the
//    96 x 224 texture show it exactly once across the face; most faces are lit,
//    some are not. Its visibility row names itself.
//  - Room B, leaf 2: a box x 1024..1280, y 0..256, z 0..128 whose leaf has
//    visibility offset -1.
//  - info_player_start at (512, 384, 24), angle 90 (the eye 22 above it).
BspBuilder fixture_features_level();

// Texture indices of fixture_features_level and where its faces are.
enum : int {
    FEATURES_TEX_48 = 0,
    FEATURES_TEX_96x224 = 1,
    FEATURES_TEX_64 = 2,
    FEATURES_TEX_MISSING = 3,
    FEATURES_TEX_32 = 4,
};
constexpr int FEATURES_SIDES = 20;
constexpr float FEATURES_CENTRE[2] = {512, 384};
constexpr float FEATURES_START[3] = {512, 384, 24};

struct LevelSource {
    std::string name;                      // a word, for test names
    std::string path;                      // a file, or empty when built in memory
    std::vector<uint8_t> (*make)() = nullptr; // the bytes when there is no file
};

inline void PrintTo(const LevelSource &level, std::ostream *out)
{
    *out << (level.path.empty() ? level.name : level.path);
}

// A parameter's name in test names.
inline std::string level_source_name(const ::testing::TestParamInfo<LevelSource> &info) { return info.param.name; }

// The level's bytes (a test failure and no bytes when a file cannot be read).
std::vector<uint8_t> level_source_bytes(const LevelSource &level);

// level_0 and the fixture levels.
std::vector<LevelSource> project_levels();
// Every level of the real data folder's maps/ (empty when there is none).
std::vector<LevelSource> real_levels();
