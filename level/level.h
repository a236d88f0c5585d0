// level.h - the loaded BSP version 29 level and its working tables.
//
// level_load reads a level member from the archive, checks every lump, record
// and index against the file, decodes the records into native arrays and
// builds the working tables: every face as a ready polygon of engine-space
// vertices with texture coordinates and one light value each.
//
// Engine coordinates: (X, Y, Z) = (qx, -qz, qy) of the file's (qx, qy, qz):
// X right, Y down, Z forward. Planes stay in file coordinates; an engine point
// is tested as nx*X + ny*Z - nz*Y against d (level_plane_side).
//
// The level owns everything here; loading another level, or a failed load,
// releases the previous one first. Per-frame users (traversal, rendering,
// collision) rewrite visible_leaves, leaf_visible, face_stamps, poly_buffer and
// node_stack, which are sized at load so that no frame allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/polygon.h"

struct Bitmap;

enum : int {
    LUMP_ENTITIES = 0,
    LUMP_PLANES = 1,
    LUMP_TEXTURES = 2,
    LUMP_VERTICES = 3,
    LUMP_VISIBILITY = 4,
    LUMP_NODES = 5,
    LUMP_TEXINFO = 6,
    LUMP_FACES = 7,
    LUMP_LIGHTING = 8,
    LUMP_CLIPNODES = 9,
    LUMP_LEAVES = 10,
    LUMP_MARKSURFACES = 11,
    LUMP_EDGES = 12,
    LUMP_SURFEDGES = 13,
    LUMP_MODELS = 14,
    LUMP_COUNT = 15,
};

// Record sizes in the file.
constexpr int BSP_PLANE_SIZE = 20;
constexpr int BSP_VERTEX_SIZE = 12;
constexpr int BSP_NODE_SIZE = 24;
constexpr int BSP_TEXINFO_SIZE = 40;
constexpr int BSP_FACE_SIZE = 20;
constexpr int BSP_LEAF_SIZE = 28;
constexpr int BSP_EDGE_SIZE = 4;
constexpr int BSP_MODEL_SIZE = 64;
constexpr int BSP_HEADER_SIZE = 4 + LUMP_COUNT * 8;

struct BspPlane {
    float normal[3]; // file coordinates
    float dist;
    int32_t type; // 0/3 along qx, 1/4 along qy, 2/5 along qz
};

struct BspNode {
    int32_t plane;
    int32_t children[2]; // >= 0: node index; < 0: leaf -1 - child
    uint16_t first_face;
    uint16_t face_count;
};

struct BspLeaf {
    int32_t contents;
    int32_t vis_offset; // -1, or an offset into the visibility lump
    uint16_t first_marksurface;
    uint16_t marksurface_count;
};

struct BspFace {
    uint16_t plane;
    uint16_t side; // 0: faces along the plane normal; non-zero: against it
    int32_t first_surfedge;
    uint16_t edge_count;
    uint16_t texinfo;
    int32_t light_offset; // -1 without lightmap
};

struct BspTexinfo {
    float s[4];
    float t[4];
    int32_t texture;
};

// A texture of the level: its level-0 size and the texels of its four mip
// levels (pointing into the level file, or into a placeholder the level owns).
struct LevelTexture {
    uint32_t width, height;
    const uint8_t *mips[4];
    bool missing; // a directory offset of -1: a generated checkerboard stands in
};

struct FaceRecord {
    int32_t first_vertex;
    int32_t vertex_count;
    int32_t texture;
};

// Entries of node_stack: a node index (>= 0) or one of these markers.
enum : int32_t {
    NODE_STACK_BOTTOM = -1,
    SIDE_FRONT = -2,
    SIDE_BACK = -3,
};

struct Level {
    // The member as loaded; every view below points into it.
    uint8_t *file;
    size_t file_size;
    int loaded;

    const char *entities; // NUL-terminated copy of the entity text (owned)
    std::vector<char> entity_text;

    std::vector<BspPlane> planes;
    std::vector<float> vertices; // file coordinates, 3 per vertex
    std::vector<BspNode> nodes;
    std::vector<BspTexinfo> texinfo;
    std::vector<BspFace> faces;
    std::vector<BspLeaf> leaves;
    std::vector<uint16_t> marksurfaces;
    std::vector<LevelTexture> textures;
    const uint8_t *visibility; // view into the file
    int32_t visibility_length; // 0: no visibility data
    const uint8_t *lighting;   // view into the file
    int32_t lighting_length;   // 0: no light data
    int32_t root;              // headnode[0] of model 0
    float model_mins[3], model_maxs[3];

    int32_t plane_count, node_count, face_count, leaf_count;
    int32_t unlit_light; // 5 with light data, 255 without
    int32_t tree_depth;  // nodes on the longest path from the root to a leaf
    int32_t max_face_vertices;

    // Working tables.
    std::vector<FaceRecord> face_records;
    std::vector<PolyVertex> face_vertices;
    std::vector<const BspLeaf *> visible_leaves; // room for node count + 1 + 1
    std::vector<uint8_t> leaf_visible;
    std::vector<int32_t> face_stamps;
    std::vector<PolyVertex> poly_buffer; // max face vertices + 1 (a clipped face)
    std::vector<int32_t> node_stack;     // 2 * tree depth + 2 entries
    int32_t node_stack_top;

    // Owned storage for placeholder and padded textures.
    std::vector<std::vector<uint8_t>> texture_store;
};

extern Level level;

// Loads the level member `name` for the driver in Settings. 0 on success, 1 on
// failure (member missing, malformed, or out of memory), with one line on
// stderr naming what was wrong. A failed load leaves no level loaded.
int level_load(const char *name);

// The same from a buffer already in memory; takes ownership of `file`
// (a malloc'd block), also on failure.
int level_load_buffer(uint8_t *file, size_t size);

// Releases the current level (tables, textures, file).
void level_unload();

// Light value of a lightmap sample: sample >> 2 under Glide, else max(sample, 5).
int lightmap_sample_to_light(int sample);

// Plane test for an engine point: the dot product, rounded to float.
inline float level_plane_dot(const BspPlane &p, float x, float y, float z)
{
    return float(p.normal[0] * x + p.normal[1] * z - p.normal[2] * y);
}

// The light grid of one face (shared with the level compiler, so the two can
// never disagree): for each vertex of the face, the index of its sample
// relative to the face's lightmap offset, and the grid's width and rows.
struct LightGrid {
    int32_t width;  // samples per row
    int32_t height; // rows, enough to hold every vertex's sample
};
// `positions` are the face's vertices in engine coordinates (x, y, z each).
// Fills sample_index[i] for each vertex; returns the grid.
LightGrid light_grid_compute(int plane_type, const float *positions, int vertex_count,
                             int32_t *sample_index);
