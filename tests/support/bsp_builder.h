// bsp_builder.h - BSP version 29 level files built in memory, for tests.
//
// A BspBuilder holds a level as native records (the loader's own record types
// from level/level.h) and writes it out as a file with build(). Tests change
// records, or replace a whole lump's bytes, to make exactly the fault they
// want; bsp_lump_* patch a built file's header directly.
//
//   BspBuilder b = bsp_small_level();
//   b.faces[0].plane = 99;                       // an index out of range
//   std::vector<uint8_t> file = b.build();
//   EXPECT_EQ(level_load_buffer(bsp_malloc_copy(file), file.size()), 1);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "level/level.h"

struct BspBuilderTexture {
    std::string name;
    uint32_t width = 0, height = 0;
    bool missing = false;         // directory offset -1
    std::vector<uint8_t> mips[4]; // (width >> k) * (height >> k) texels each
};

// A texture of the given size with texel (x, y) of level k = (x + 3 * y + 50 * k) & 255.
BspBuilderTexture bsp_pattern_texture(const std::string &name, uint32_t width, uint32_t height);
// Texel (x, y) of mip level k of bsp_pattern_texture.
inline uint8_t bsp_pattern_texel(uint32_t x, uint32_t y, int k) { return uint8_t(x + 3 * y + 50 * uint32_t(k)); }

struct BspBuilder {
    std::string entities;
    std::vector<BspPlane> planes;
    std::vector<BspBuilderTexture> textures;
    std::vector<float> vertices; // file coordinates, 3 per vertex
    std::vector<uint8_t> visibility;
    std::vector<BspNode> nodes; // children written as int16
    std::vector<BspTexinfo> texinfo;
    std::vector<BspFace> faces;
    std::vector<uint8_t> lighting;
    std::vector<BspLeaf> leaves;
    std::vector<uint16_t> marksurfaces;
    std::vector<std::array<uint16_t, 2>> edges;
    std::vector<int32_t> surfedges;
    std::vector<int32_t> model_headnodes; // headnode[0] of each model
    std::array<float, 3> model_mins{-256, -256, -256}, model_maxs{256, 256, 256}; // of every model
    // When set, written instead of the lump built from the records.
    std::optional<std::vector<uint8_t>> lump_override[LUMP_COUNT];

    int add_plane(float nx, float ny, float nz, float dist, int32_t type);
    int add_vertex(float qx, float qy, float qz);
    int add_texinfo(std::array<float, 4> s, std::array<float, 4> t, int32_t texture);
    // A face through the given file-coordinate points, in order: adds the
    // vertices, one new edge per side and their surfedges. No lightmap.
    int add_face(uint16_t plane, uint16_t side, uint16_t texinfo, const std::vector<std::array<float, 3>> &points);
    // Gives face `face` a lightmap on the loader's light grid, every sample
    // `value`; returns the lightmap offset.
    int32_t add_lightmap(int face, uint8_t value);
    int add_node(int32_t plane, int32_t front, int32_t back, uint16_t first_face = 0, uint16_t face_count = 0);
    int add_leaf(int32_t vis_offset, uint16_t first_marksurface, uint16_t marksurface_count, int32_t contents = -1);

    // Engine-coordinate positions of a face's vertices (as the loader takes them).
    std::vector<float> face_positions(int face) const;
    // The bytes of one lump as build() writes them (ignoring overrides).
    std::vector<uint8_t> lump_bytes(int lump) const;
    // The whole file: header, then the lumps in order, each 4-aligned.
    std::vector<uint8_t> build() const;
};

// A small valid level in file coordinates:
//   planes: 0 floor z = 0 (type 2), 1 wall x = 0 (type 0), 2 wall y = 128 (type 1)
//   faces:  0 floor quad 128 x 128, lit; 1 wall quad 128 x 64 on x = 0, lit;
//           2 triangle on y = 128, no lightmap
//   textures: 0 64 x 64, 1 32 x 16 (pattern textures); texinfo 0 -> 0, 1 -> 1
//   nodes:  0 (root, plane 0): front node 1, back leaf 0; 1 (plane 1): front leaf 1, back leaf 0
//   leaves: 0 solid (no row), 1 holding faces 0, 1, 2 with a visibility row at 0
//   entities: worldspawn and an info_player_start at (64, 64, 24)
BspBuilder bsp_small_level();

// A malloc'd copy of `file`, for level_load_buffer (which takes ownership).
uint8_t *bsp_malloc_copy(const std::vector<uint8_t> &file);
// level_load_buffer on a copy of `file`.
int bsp_load(const std::vector<uint8_t> &file, const char *name = "test level");
// The whole file at `path`; empty when it cannot be read.
std::vector<uint8_t> bsp_read_file(const std::string &path);

// The lumps of a file (each empty when its header entry lies outside), and a
// file laid out again from lumps, as build() lays them out.
std::array<std::vector<uint8_t>, LUMP_COUNT> bsp_split_lumps(const std::vector<uint8_t> &file);
std::vector<uint8_t> bsp_join_lumps(const std::array<std::vector<uint8_t>, LUMP_COUNT> &lumps);

// Header fields of a built file.
int32_t bsp_lump_offset(const std::vector<uint8_t> &file, int lump);
int32_t bsp_lump_length(const std::vector<uint8_t> &file, int lump);
void bsp_set_lump(std::vector<uint8_t> &file, int lump, int32_t offset, int32_t length);
