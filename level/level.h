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

// A texture of the level: its level-0 size as the file gives it (any side from
// 1 to LEVEL_TEXTURE_MAX_SIDE, not necessarily a power of two) and the texels
// of its four mip levels, mips[k] holding (width >> k) * (height >> k) bytes row
// by row (none when a side shifts down to 0). They point into the level file,
// or into the placeholder the level owns.
struct LevelTexture {
    uint32_t width, height;
    const uint8_t *mips[4];
    bool missing; // a directory offset of -1: a generated checkerboard stands in
};

// An axis-aligned box in engine coordinates; mins above maxs when empty.
struct Bounds {
    float mins[3];
    float maxs[3];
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
    // The member as loaded (malloc'd, owned). The visibility and lighting
    // views and the textures' texels point into it; everything else is decoded.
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
    float model_mins[3], model_maxs[3]; // of model 0 (the world), file coordinates

    int32_t plane_count, node_count, face_count, leaf_count;
    int32_t unlit_light; // 5 with light data, 255 without
    int32_t tree_depth;  // nodes on the longest path from the root to a leaf
    int32_t max_face_vertices;

    // Working tables.
    std::vector<FaceRecord> face_records;
    std::vector<PolyVertex> face_vertices;
    // Boxes around each face's vertices and around all the faces each leaf
    // lists, so the renderer can drop what lies outside the view without
    // transforming it. Empty for a level assembled without
    // level_build_bounds: nothing is dropped that way then.
    std::vector<Bounds> face_bounds;
    std::vector<Bounds> leaf_bounds;
    // The tree read upwards, for walks that skip whole subtrees: the parent
    // node of each node and leaf (-1 for the root and for what the root does
    // not reach), and a box around the leaf boxes below each node. Empty when
    // some leaf other than 0 hangs from two nodes (a leaf then has no one
    // parent): walks enter every node then.
    std::vector<int32_t> node_parent;
    std::vector<int32_t> leaf_parent;
    std::vector<Bounds> node_bounds;
    std::vector<int32_t> node_marks; // per node, for a walk's own stamps
    std::vector<const BspLeaf *> visible_leaves; // node count + 2 entries
    std::vector<uint8_t> leaf_visible;
    std::vector<int32_t> face_stamps;
    std::vector<PolyVertex> poly_buffer; // max face vertices + 1 (a clipped face)
    std::vector<int32_t> node_stack;     // 2 * tree depth + 2 entries
    int32_t node_stack_top;

    // Owned storage for the placeholder texture and the padded copies made for
    // the software Bitmaps (textures.h). Each entry keeps its address for the
    // life of the level.
    std::vector<std::vector<uint8_t>> texture_store;
};

// Largest texture side accepted in a level file.
constexpr uint32_t LEVEL_TEXTURE_MAX_SIDE = 4096;
// What one level may cost, far above what real levels need (they hold tens of
// textures and list each face in a leaf or two): the file's size, textures in
// the directory,
// texels of the software copies of textures whose sides are not powers of two
// (entries that share a texture share its copy), and faces listed by all
// leaves together (each visible leaf's list is walked every frame).
constexpr int32_t LEVEL_MAX_TEXTURES = 1024;
constexpr uint32_t LEVEL_MAX_FILE_BYTES = uint32_t(64) << 20; // real levels: a few MiB
constexpr uint64_t LEVEL_MAX_COPY_TEXELS = uint64_t(64) << 20;
constexpr uint64_t LEVEL_MAX_LEAF_FACES = uint64_t(1) << 20;
// The texture that stands in for a missing one (directory offset -1): a
// checkerboard of two greys, 16 x 16 at level 0, with four mip levels.
constexpr uint32_t PLACEHOLDER_TEXTURE_SIZE = 16;
constexpr uint8_t PLACEHOLDER_TEXTURE_DARK = 5;
constexpr uint8_t PLACEHOLDER_TEXTURE_LIGHT = 10;

extern Level level;

// What the loader promises, and the guards that stay.
//
// level_load checks every index of the file once: the planes and children of
// the nodes, the root, the face ranges of nodes and leaves, the
// marksurfaces, texinfo, textures, edges and surfedges; and that the nodes
// form a tree. So a loaded level needs no rechecking. The per-frame walkers
// (traversal, rendering, collision) still follow every index through the
// accessors below, and bound their walks by the node count, for two reasons:
// they also run on levels assembled in memory without the loader (tests,
// tools), and a guard costs a compare per node, so a level that breaks the
// promise ends a walk early instead of reading outside a table. These are the
// only checks the walkers make of the level's indices.
//
// Each gives null (false) for an index outside both the level's count and
// its table.
inline const BspNode *level_node(int32_t index)
{
    return index >= 0 && index < level.node_count && size_t(index) < level.nodes.size() ? &level.nodes[size_t(index)]
                                                                                           : nullptr;
}
inline const BspLeaf *level_leaf(int32_t index)
{
    return index >= 0 && index < level.leaf_count && size_t(index) < level.leaves.size()
               ? &level.leaves[size_t(index)]
               : nullptr;
}
inline const BspPlane *level_plane(int32_t index)
{
    return index >= 0 && index < level.plane_count && size_t(index) < level.planes.size()
               ? &level.planes[size_t(index)]
               : nullptr;
}
// A face with its record, its vertices and its frame stamp.
inline bool level_face_valid(int32_t index)
{
    if (index < 0 || index >= level.face_count || size_t(index) >= level.faces.size() ||
        size_t(index) >= level.face_records.size() || size_t(index) >= level.face_stamps.size())
        return false;
    const FaceRecord &r = level.face_records[size_t(index)];
    return r.first_vertex >= 0 && r.vertex_count >= 0 &&
           size_t(r.first_vertex) + size_t(r.vertex_count) <= level.face_vertices.size();
}

// Loads the level member `name` for the driver in Settings. 0 on success, 1 on
// failure (member missing, malformed, or out of memory), with one line on
// stderr naming what was wrong. The previous level is released first, so a
// failed load leaves no level loaded. Running out of memory for the tables
// sets pak_error to PAK_ERR_MEMORY. A level without light data turns
// Settings.nolight on.
int level_load(const char *name);

// The same from a buffer already in memory; takes ownership of `file`
// (a malloc'd block), also on failure. `name` only labels diagnostics.
int level_load_buffer(uint8_t *file, size_t size, const char *name = "level");

// Releases the current level (tables, textures, file).
void level_unload();

// Sizes the per-frame working tables (visible_leaves, leaf_visible,
// face_stamps, poly_buffer, node_stack) from the counts, max_face_vertices
// and tree_depth, and empties the node stack. The loader calls it; so does
// whatever assembles a level in memory.
void level_size_working_tables(Level &level);

// Fills face_bounds and leaf_bounds from face_records, face_vertices, leaves
// and marksurfaces (face indices outside the records are passed over), and
// node_parent, leaf_parent, node_bounds and node_marks from the nodes below
// the root (which must form a tree, as the loader checks). The loader calls
// it; so may whatever assembles a level in memory.
void level_build_bounds(Level &level);

// Light value of a lightmap sample, the same under both drivers: max(sample, 5)
// (128 shows a texel as it is; see render/glide_faces.h for the accelerated
// driver's reading of it).
int lightmap_sample_to_light(int sample);

// Plane test for an engine point: the dot product, rounded to float.
inline float level_plane_dot(const BspPlane &p, float x, float y, float z)
{
    return float(p.normal[0] * x + p.normal[1] * z - p.normal[2] * y);
}

// The light grid of one face, shared with the level compiler so that the
// lightmaps it writes and the samples read here can never disagree.
//
// A face's lightmap is width x height bytes, row by row, at the face's lightmap
// offset; one sample per 16 x 16-unit cell of the face's extent in world space
// (not of its texture coordinates). With min/max the bounding box of the
// face's vertices in engine coordinates:
//   plane type 0 or 3: column axis A = Z, row = ceil((Y - minY) / 16)
//   plane type 1 or 4: column axis A = X, row = ceil((Y - minY) / 16)
//   any other type:    column axis A = X, row = ceil((maxZ - Z) / 16)
//                      (floors and ceilings: rows count down from the largest Z)
//   width  = ceil(maxA / 16) - floor(minA / 16) + 1
//   column = ceil((A - minA) / 16)
//   height = the largest row of a vertex + 1
// Every division is a float division, and the results are truncated to
// integers. Each vertex takes one sample, at row * width + column from the
// lightmap offset; every such index is below width * height.
struct LightGrid {
    int32_t width;  // samples per row; 0 when the face cannot have a grid
    int32_t height; // rows
};

// Coordinates beyond this (or not finite) make no grid: it keeps every index
// and width * height well inside int32.
constexpr float LIGHT_GRID_COORD_LIMIT = 262144.0f;

// `positions` holds the face's vertices in engine coordinates, x, y, z each.
// Fills sample_index[i] for each of the `vertex_count` vertices and returns the
// grid; returns {0, 0} (and leaves sample_index unspecified) when vertex_count
// is below 1 or a coordinate is out of range.
LightGrid light_grid_compute(int plane_type, const float *positions, int vertex_count,
                             int32_t *sample_index);
