// bsp_reader.h - a reader of BSP version 29 files of its own, for tests.
//
// The level compiler's tests read the files it writes with this instead of
// the engine's loader or the compiler's internal structures, so that the
// checks lean on neither. Every offset and index is checked; what is wrong is
// reported as a test failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "level/level.h"

namespace bsp_reader {

struct Plane {
    float n[3];
    float d;
    int type;
};
struct Node {
    int plane;
    int child[2];
    int first_face, face_count;
};
struct Leaf {
    int contents, vis_offset;
    int mins[3], maxs[3];
    int first_mark, mark_count;
};
struct Face {
    int plane, side, texinfo, light_offset;
    std::vector<std::array<float, 3>> points;
};
struct Texinfo {
    float s[4], t[4];
    int texture;
};
struct Texture {
    uint32_t width, height;
    uint32_t offsets[4];
    size_t base; // offset of the miptex in the texture lump
};

struct Bsp {
    std::vector<uint8_t> file;
    size_t lump_offset[LUMP_COUNT], lump_length[LUMP_COUNT];
    std::vector<Plane> planes;
    std::vector<Node> nodes;
    std::vector<Leaf> leaves;
    std::vector<Face> faces;
    std::vector<Texinfo> texinfo;
    std::vector<Texture> textures;
    std::vector<int> marks;
    std::string entities;
    int root = 0;
    float model_mins[3], model_maxs[3];

    const uint8_t *lump(int i) const { return file.data() + lump_offset[i]; }
};

// Reads `file`; every offset and index is checked, failures are test failures.
bool read_bsp(const std::vector<uint8_t> &file, Bsp &b);

// The signed distance of a file-coordinate point from a plane.
float plane_dist(const Plane &p, const float *q);

// The leaf holding a file-coordinate point: in front when n . p > d.
int find_leaf(const Bsp &b, const float *q);

// Leaves marked by a leaf's visibility row, decoded as the renderer does.
std::vector<bool> visible_set(const Bsp &b, int leaf);

// Which leaf lists each face (-1 if none, -2 if more than one).
std::vector<int> face_owners(const Bsp &b);

} // namespace bsp_reader
