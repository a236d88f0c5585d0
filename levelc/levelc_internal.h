// levelc_internal.h - the stages of the level compiler and what they pass on.
//
// parse -> LevelDesc (boxes, lights, start in author coordinates, integers,
// z up) -> Grid (the distinct box coordinates along each axis cut space into
// cells, each solid or empty) -> Tree (axial split planes on grid lines;
// leaves are boxes of cells) -> Faces (rectangles where an empty leaf meets
// solid, cut on a 64-unit lattice, T-junctions closed) -> light and
// visibility -> the BSP file (write_bsp.cpp).
//
// Geometry stays in integer author coordinates until the file is written; the
// file's coordinates are author coordinates minus `shift`, the player's eye.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LevelcStats;

namespace levelc {

constexpr int COORD_LIMIT = 16000;    // |author coordinate|, so that file coordinates fit int16
constexpr int EYE_HEIGHT = 45;        // the player's eye above the floor
constexpr int MAX_STEP = 44;          // the highest step the floor test climbs
constexpr int FACE_LATTICE = 64;      // faces are cut where a coordinate is a multiple of this
constexpr int MAX_FACE_VERTICES = 12; // after T-junction vertices are added
constexpr long long MAX_CELLS = 6000000;
// Cells set while the boxes are replayed (a box sets every cell it covers).
constexpr long long MAX_CELL_WRITES = 100000000;

enum OpKind : uint8_t { OP_EMPTY, OP_SOLID };

// Surfaces of a box, by where the face looks from the empty side.
enum Surface : int { SURF_FLOOR, SURF_CEILING, SURF_WALL, SURF_BASE, SURF_COUNT };

struct Box {
    int lo[3], hi[3];
};

struct Op {
    OpKind kind;
    Box box;
    // Texture catalogue indices. Empty box: floor, ceiling, wall, base (the
    // lower band of its walls). Solid box: floor = its top, ceiling = its
    // bottom, wall = its sides.
    int texture[SURF_COUNT];
    int base_height; // empty boxes: height of the base band above lo[2]; 0 = none
    int line;
};

struct Light {
    double pos[3];
    double brightness;
    double radius;
    int line;
};

struct LevelDesc {
    std::string title;
    int ambient = 12;
    std::vector<Op> ops;
    std::vector<Light> lights;
    bool has_start = false;
    int start[3] = {0, 0, 0}; // the floor point the player stands on
    int start_line = 0;
    int facing = 0; // quarter turns: 0 +y, 1 +x, 2 -y, 3 -x
    int turned = 0; // the quarter turns rotate_level applied
};

struct Diagnostics {
    std::string filename;
    std::vector<std::string> messages;
    void error(int line, const std::string &text);
    void error(const std::string &text); // about the level as a whole
    bool failed() const { return !messages.empty(); }
};

// Parses the description; errors go to `diag` (parsing continues after one).
void parse_level(std::string_view source, LevelDesc &desc, Diagnostics &diag);

// Turns the level so that the start's facing becomes +y (quarter turns about z).
void rotate_level(LevelDesc &desc);

struct Grid {
    std::vector<int> coord[3]; // sorted distinct coordinates
    int n[3] = {0, 0, 0};      // cells per axis
    std::vector<uint8_t> solid;
    std::vector<int32_t> op; // the op that last set the cell, -1 for the initial solid

    size_t index(int i, int j, int k) const { return (size_t(k) * size_t(n[1]) + size_t(j)) * size_t(n[0]) + size_t(i); }
    // The cell holding coordinate v along `axis` (a point on a grid line goes to
    // the lower cell, as the tree's plane test sends it to the back); -1 outside.
    int cell_of(int axis, double v) const;
};

// Builds the grid; false (with a message) when it would be too large.
bool build_grid(const LevelDesc &desc, Grid &grid, Diagnostics &diag);

// Cell-index boxes are half-open: [lo, hi).
struct CellBox {
    int lo[3], hi[3];
};

struct TreeNode {
    int axis;
    int coord;    // the plane: axis coordinate == coord (author coordinates)
    int children[2]; // 0: front (greater coordinates), 1: back; >= 0 node, < 0 leaf -1 - child
    CellBox region;
};

struct TreeLeaf {
    bool solid;
    CellBox box;
    // The node whose plane bounds each side: -x, +x, -y, +y, -z, +z (-1: none).
    int bound_node[6];
};

struct Tree {
    std::vector<TreeNode> nodes;
    std::vector<TreeLeaf> leaves; // leaf 0 is the shared solid leaf
    std::vector<int32_t> cell_leaf; // leaf of each grid cell (0 for solid)
    int depth = 0;
};

void build_tree(const Grid &grid, Tree &tree);

struct Face {
    int axis;    // the normal's axis
    int coord;   // the plane's coordinate along it
    int side;    // 0: looks towards +axis (the leaf lies on that side), 1: towards -axis
    int lo[2], hi[2]; // the rectangle on the other two axes (u, v) = ((axis+1)%3, (axis+2)%3)
    int texture;      // catalogue index
    int leaf;
    int node;
    std::vector<std::array<int, 3>> points; // the polygon, T-junction points included
    std::vector<uint8_t> light;             // one light value per point
};

constexpr size_t MAX_FACES = 65535; // face indices are 16-bit in the file

// Faces of every empty leaf, cut on the lattice, T-junctions closed. False
// (and no faces) as soon as there would be more than MAX_FACES.
bool build_faces(const LevelDesc &desc, const Grid &grid, const Tree &tree, std::vector<Face> &faces);

// Light values for every face point.
// Lights every face vertex. Rays are followed cell by cell; `steps` counts the
// cells they visit, and the lighting stops, returning false, as soon as it
// has spent more than `step_budget` of them.
bool light_faces(const LevelDesc &desc, const Grid &grid, std::vector<Face> &faces, uint64_t step_budget,
                 uint64_t &steps);

// How many rays light_faces would trace: vertices times the light samples of
// every light whose reach covers the vertex's face.
uint64_t light_rays_needed(const LevelDesc &desc, const std::vector<Face> &faces);

// True when the segment a-b runs only through empty cells.
// `steps` grows by the cells visited.
bool segment_clear(const Grid &grid, const double a[3], const double b[3], uint64_t &steps);

struct VisResult {
    int portals = 0;
    int abandoned = 0; // portals whose walk ran out of steps and kept their bound
    // One row per empty leaf 1..N: bits for leaves 1..N (bit i-1 = leaf i).
    std::vector<std::vector<uint8_t>> rows;
};

// portal_steps and total_steps bound the walk, flood_steps the floods (see
// LevelcOptions).
void compute_vis(const Grid &grid, const Tree &tree, long portal_steps, long total_steps, long flood_steps,
                 VisResult &vis);

// Writes the BSP 29 file into `file`, coordinates relative to the player's
// eye, and fills in the counts of `stats` only it knows (planes, vertices,
// edges, textures). False, with a message, when the level passes one of the
// file's 16-bit index limits.
bool write_bsp(const LevelDesc &desc, const Grid &grid, const Tree &tree, const std::vector<Face> &faces,
               const VisResult &vis, LevelcStats &stats, std::vector<uint8_t> &file, Diagnostics &diag);

} // namespace levelc
