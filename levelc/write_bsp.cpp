// write_bsp.cpp - the BSP file the compiler's stages produce, one writer per
// lump.
//
// The writers run in the order write_bsp calls them; each records what the
// later ones refer to (plane, texture, vertex and edge indices, the offsets of
// a face's light samples and of a leaf's visibility row). Coordinates are
// written relative to `shift`, the player's eye.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "assets/bytes.h"
#include "content/texture_gen.h"
#include "level/entities.h"
#include "level/level.h"
#include "levelc/levelc.h"
#include "levelc/levelc_internal.h"

namespace levelc {

namespace {

constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int MAX_INDEX16 = 65535;

struct Writer {
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v)
    {
        size_t at = bytes.size();
        bytes.resize(at + 2);
        write_u16le(&bytes[at], v);
    }
    void i16(int v) { u16(uint16_t(int16_t(v))); }
    void u32(uint32_t v)
    {
        size_t at = bytes.size();
        bytes.resize(at + 4);
        write_u32le(&bytes[at], v);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v)
    {
        size_t at = bytes.size();
        bytes.resize(at + 4);
        write_f32le(&bytes[at], v);
    }
    void raw(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

int clamp16(long v) { return int(std::clamp(v, -32768L, 32767L)); }

// Row compression: zero bytes become (0, run length); other bytes stay.
std::vector<uint8_t> compress_row(const std::vector<uint8_t> &row)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < row.size();) {
        if (row[i] != 0) {
            out.push_back(row[i++]);
            continue;
        }
        size_t run = 0;
        while (i < row.size() && row[i] == 0 && run < 255) {
            ++run;
            ++i;
        }
        out.push_back(0);
        out.push_back(uint8_t(run));
    }
    return out;
}

// What the lump writers share.
struct BspBuild {
    const LevelDesc &desc;
    const Grid &grid;
    const Tree &tree;
    const std::vector<Face> &faces;
    const VisResult &vis;
    double shift[3];
    int ishift[3];
    std::vector<uint8_t> lumps[LUMP_COUNT];

    // The file's faces: the compiler's grouped by the node whose plane they
    // lie on, in node order. order[n] is the compiler's index of file face n,
    // file_index its inverse.
    std::vector<size_t> order;
    std::vector<int> file_index;

    // Planes and texinfo are added as they are first asked for.
    std::map<std::pair<int, int>, int> plane_index;
    Writer planes;
    std::map<std::array<int, 3>, int> texinfo_index;
    Writer texinfo;

    std::vector<int> texture_slot; // catalogue index -> texture lump slot, -1 unused
    std::vector<GeneratedTexture> generated;
    std::map<std::array<int, 3>, int> vertex_index;
    std::vector<std::vector<int>> face_vertices; // per file face
    int edge_count = 0;
    std::vector<int32_t> surfedges;   // per face corner, faces in file order
    std::vector<int> light_offset;    // per file face
    std::vector<int> leaf_vis_offset; // per leaf, -1 for solid leaves
    std::vector<int> leaf_first_mark, leaf_mark_count;

    BspBuild(const LevelDesc &d, const Grid &g, const Tree &t, const std::vector<Face> &f, const VisResult &v)
        : desc(d), grid(g), tree(t), faces(f), vis(v),
          shift{double(d.start[0]), double(d.start[1]), double(d.start[2] + EYE_HEIGHT)},
          ishift{d.start[0], d.start[1], d.start[2] + EYE_HEIGHT}
    {
    }

    int plane_of(int axis, int coord)
    {
        auto key = std::make_pair(axis, coord);
        auto it = plane_index.find(key);
        if (it != plane_index.end())
            return it->second;
        int index = int(plane_index.size());
        plane_index[key] = index;
        for (int a = 0; a < 3; ++a)
            planes.f32(a == axis ? 1.0f : 0.0f);
        planes.f32(float(coord - ishift[axis]));
        planes.i32(axis);
        return index;
    }

    // One texinfo per texture and facing, the texture laid on the two other
    // axes so that it reads the right way round from the front, and anchored
    // in the author's coordinates so that it lines up with the floors.
    int texinfo_of(const Face &f)
    {
        std::array<int, 3> key{texture_slot[size_t(f.texture)], f.axis, f.side};
        auto it = texinfo_index.find(key);
        if (it != texinfo_index.end())
            return it->second;
        int index = int(texinfo_index.size());
        texinfo_index[key] = index;
        const GeneratedTexture &g = generated[size_t(key[0])];
        float s[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        if (f.axis == 2) {
            s[0] = 1;
            t[1] = -1;
        } else if (f.axis == 0) {
            s[1] = f.side == 0 ? 1.0f : -1.0f;
            t[2] = -1;
        } else {
            s[0] = f.side == 0 ? -1.0f : 1.0f;
            t[2] = -1;
        }
        // file = author - shift, so author-anchored coordinates add s . shift.
        auto offset = [&](const float *axis, int size) {
            long v = 0;
            for (int a = 0; a < 3; ++a)
                v += long(axis[a]) * ishift[a];
            return float(((v % size) + size) % size);
        };
        for (float c : s)
            texinfo.f32(c);
        texinfo.f32(offset(s, g.width));
        for (float c : t)
            texinfo.f32(c);
        texinfo.f32(offset(t, g.height));
        texinfo.i32(key[0]);
        texinfo.i32(0);
        return index;
    }
};

void order_faces(BspBuild &b)
{
    b.order.resize(b.faces.size());
    for (size_t i = 0; i < b.faces.size(); ++i)
        b.order[i] = i;
    std::stable_sort(b.order.begin(), b.order.end(),
                     [&](size_t x, size_t y) { return b.faces[x].node < b.faces[y].node; });
    b.file_index.resize(b.faces.size());
    for (size_t n = 0; n < b.order.size(); ++n)
        b.file_index[b.order[n]] = int(n);
}

// The nodes' planes, in node order (faces add theirs later, if not there).
void write_planes(BspBuild &b)
{
    for (const TreeNode &n : b.tree.nodes)
        b.plane_of(n.axis, n.coord);
}

// The textures the faces use, in order of first use.
void write_textures(BspBuild &b)
{
    b.texture_slot.assign(size_t(texture_catalogue_count()), -1);
    std::vector<int> used;
    for (size_t i : b.order) {
        int t = b.faces[i].texture;
        if (b.texture_slot[size_t(t)] < 0) {
            b.texture_slot[size_t(t)] = int(used.size());
            used.push_back(t);
        }
    }
    for (int t : used)
        b.generated.push_back(texture_generate(t));
    Writer w;
    w.i32(int32_t(b.generated.size()));
    size_t offset = 4 + 4 * b.generated.size();
    for (const GeneratedTexture &g : b.generated) {
        w.i32(int32_t(offset));
        offset += 40;
        for (const auto &m : g.mips)
            offset += m.size();
    }
    for (const GeneratedTexture &g : b.generated) {
        w.raw(g.name, 16);
        w.u32(uint32_t(g.width));
        w.u32(uint32_t(g.height));
        uint32_t at = 40;
        for (const auto &m : g.mips) {
            w.u32(at);
            at += uint32_t(m.size());
        }
        for (const auto &m : g.mips)
            w.raw(m.data(), m.size());
    }
    b.lumps[LUMP_TEXTURES] = std::move(w.bytes);
}

// Every distinct face point, in order of first use.
void write_vertices(BspBuild &b)
{
    Writer vertices;
    b.face_vertices.resize(b.order.size());
    for (size_t n = 0; n < b.order.size(); ++n) {
        for (const auto &p : b.faces[b.order[n]].points) {
            auto [it, added] = b.vertex_index.try_emplace(p, int(b.vertex_index.size()));
            if (added)
                for (int a = 0; a < 3; ++a)
                    vertices.f32(float(p[size_t(a)] - b.ishift[a]));
            b.face_vertices[n].push_back(it->second);
        }
    }
    b.lumps[LUMP_VERTICES] = std::move(vertices.bytes);
}

// Each face's sides as edges, an edge shared by two faces stored once; the
// corners' edge references go to the surfedges.
void write_edges(BspBuild &b)
{
    Writer edges;
    edges.u16(0); // edge 0 cannot be negated, so it is left unused
    edges.u16(0);
    b.edge_count = 1;
    std::map<std::pair<int, int>, int> edge_index;
    for (const std::vector<int> &vids : b.face_vertices) {
        for (size_t i = 0; i < vids.size(); ++i) {
            int v0 = vids[i], v1 = vids[(i + 1) % vids.size()];
            auto key = std::make_pair(std::min(v0, v1), std::max(v0, v1));
            auto it = edge_index.find(key);
            if (it == edge_index.end()) {
                // Stored as this face walks it; a face walking it the other
                // way (its neighbour) refers to it negated.
                int e = b.edge_count++;
                edge_index[key] = v0 < v1 ? e : -e;
                edges.u16(uint16_t(v0));
                edges.u16(uint16_t(v1));
                b.surfedges.push_back(e);
            } else {
                int signed_edge = it->second; // > 0: stored from the lower vertex
                int e = std::abs(signed_edge);
                bool stored_forward = (signed_edge > 0) == (v0 < v1);
                b.surfedges.push_back(stored_forward ? e : -e);
            }
        }
    }
    b.lumps[LUMP_EDGES] = std::move(edges.bytes);
}

void write_surfedges(BspBuild &b)
{
    Writer surfedges;
    for (int32_t e : b.surfedges)
        surfedges.i32(e);
    b.lumps[LUMP_SURFEDGES] = std::move(surfedges.bytes);
}

// Each face's light samples, the mean of the vertex light values that fall in
// each cell of its light grid (cells without one take the face's mean).
bool write_lighting(BspBuild &b, Diagnostics &diag)
{
    std::vector<uint8_t> lighting;
    std::vector<float> positions;
    std::vector<int32_t> samples;
    for (size_t n = 0; n < b.order.size(); ++n) {
        const Face &f = b.faces[b.order[n]];
        // The light grid is the loader's own, so the samples land where it reads them.
        positions.clear();
        for (const auto &p : f.points) {
            positions.push_back(float(p[0] - b.ishift[0]));
            positions.push_back(-float(p[2] - b.ishift[2]));
            positions.push_back(float(p[1] - b.ishift[1]));
        }
        samples.assign(f.points.size(), 0);
        LightGrid lg = light_grid_compute(f.axis, positions.data(), int(f.points.size()), samples.data());
        size_t grid_size = size_t(std::max(lg.width, 0)) * size_t(std::max(lg.height, 0));
        for (int32_t s : samples)
            if (s < 0 || size_t(s) >= grid_size) {
                diag.error("internal error: a light sample outside its face's grid");
                return false;
            }
        b.light_offset.push_back(int(lighting.size()));
        std::vector<int> sum(grid_size, 0), count(grid_size, 0);
        int total = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            sum[size_t(samples[i])] += f.light[i];
            ++count[size_t(samples[i])];
            total += f.light[i];
        }
        uint8_t mean = uint8_t(total / int(std::max<size_t>(samples.size(), 1)));
        for (size_t i = 0; i < grid_size; ++i)
            lighting.push_back(count[i] ? uint8_t(sum[i] / count[i]) : mean);
    }
    b.lumps[LUMP_LIGHTING] = std::move(lighting);
    return true;
}

void write_faces(BspBuild &b)
{
    Writer face_lump;
    int first_surfedge = 0;
    for (size_t n = 0; n < b.order.size(); ++n) {
        const Face &f = b.faces[b.order[n]];
        const size_t corners = b.face_vertices[n].size();
        face_lump.u16(uint16_t(b.plane_of(f.axis, f.coord)));
        face_lump.u16(uint16_t(f.side));
        face_lump.i32(first_surfedge);
        face_lump.u16(uint16_t(corners));
        face_lump.u16(uint16_t(b.texinfo_of(f)));
        face_lump.u8(0);
        face_lump.u8(255);
        face_lump.u8(255);
        face_lump.u8(255);
        face_lump.i32(b.light_offset[n]);
        first_surfedge += int(corners);
    }
    b.lumps[LUMP_FACES] = std::move(face_lump.bytes);
}

// The nodes, each with the run of faces on its plane.
void write_nodes(BspBuild &b)
{
    const std::vector<TreeNode> &tree_nodes = b.tree.nodes;
    std::vector<int> first(tree_nodes.size(), 0), count(tree_nodes.size(), 0);
    for (size_t n = 0; n < b.order.size(); ++n) {
        int node = b.faces[b.order[n]].node;
        if (count[size_t(node)] == 0)
            first[size_t(node)] = int(n);
        ++count[size_t(node)];
    }
    Writer nodes;
    for (size_t i = 0; i < tree_nodes.size(); ++i) {
        const TreeNode &n = tree_nodes[i];
        nodes.i32(b.plane_of(n.axis, n.coord));
        for (int c : n.children)
            nodes.i16(c);
        for (int a = 0; a < 3; ++a)
            nodes.i16(clamp16(b.grid.coord[a][size_t(n.region.lo[a])] - b.ishift[a]));
        for (int a = 0; a < 3; ++a)
            nodes.i16(clamp16(b.grid.coord[a][size_t(n.region.hi[a])] - b.ishift[a]));
        nodes.u16(uint16_t(first[i]));
        nodes.u16(uint16_t(count[i]));
    }
    b.lumps[LUMP_NODES] = std::move(nodes.bytes);
}

// The empty leaves' visibility rows, compressed; leaves with the same row
// share it.
void write_visibility(BspBuild &b)
{
    Writer visibility;
    // Rows already written, by their compressed bytes. The key is a string:
    // GCC 12's libstdc++ compares std::vector<uint8_t> keys through a
    // memcmp that it then wrongly reports as reading past the object
    // (-Wstringop-overread) at -O3.
    std::map<std::string, int> row_offset;
    b.leaf_vis_offset.assign(b.tree.leaves.size(), -1);
    for (size_t l = 0; l < b.tree.leaves.size(); ++l) {
        if (b.tree.leaves[l].solid)
            continue;
        std::vector<uint8_t> row = compress_row(b.vis.rows[l]);
        auto [it, added] =
            row_offset.try_emplace(std::string(row.begin(), row.end()), int(visibility.bytes.size()));
        if (added)
            visibility.raw(row.data(), row.size());
        b.leaf_vis_offset[l] = it->second;
    }
    b.lumps[LUMP_VISIBILITY] = std::move(visibility.bytes);
}

// Each leaf's faces, as file face indices in increasing order.
void write_marksurfaces(BspBuild &b)
{
    std::vector<std::vector<int>> leaf_faces(b.tree.leaves.size());
    for (size_t i = 0; i < b.faces.size(); ++i)
        leaf_faces[size_t(b.faces[i].leaf)].push_back(b.file_index[i]);
    Writer marksurfaces;
    int marks = 0;
    for (std::vector<int> &lf : leaf_faces) {
        std::sort(lf.begin(), lf.end());
        b.leaf_first_mark.push_back(marks);
        b.leaf_mark_count.push_back(int(lf.size()));
        for (int fi : lf)
            marksurfaces.u16(uint16_t(fi));
        marks += int(lf.size());
    }
    b.lumps[LUMP_MARKSURFACES] = std::move(marksurfaces.bytes);
}

void write_leaves(BspBuild &b)
{
    Writer leaves;
    for (size_t l = 0; l < b.tree.leaves.size(); ++l) {
        const TreeLeaf &leaf = b.tree.leaves[l];
        leaves.i32(leaf.solid ? CONTENTS_SOLID : CONTENTS_EMPTY);
        leaves.i32(b.leaf_vis_offset[l]);
        for (int a = 0; a < 3; ++a)
            leaves.i16(leaf.solid ? 0 : clamp16(b.grid.coord[a][size_t(leaf.box.lo[a])] - b.ishift[a]));
        for (int a = 0; a < 3; ++a)
            leaves.i16(leaf.solid ? 0 : clamp16(b.grid.coord[a][size_t(leaf.box.hi[a])] - b.ishift[a]));
        leaves.u16(uint16_t(b.leaf_first_mark[l]));
        leaves.u16(uint16_t(b.leaf_mark_count[l]));
        for (int i = 0; i < 4; ++i)
            leaves.u8(0);
    }
    b.lumps[LUMP_LEAVES] = std::move(leaves.bytes);
}

// The one model: the world, its bounds those of the grid.
void write_models(BspBuild &b)
{
    Writer models;
    for (int a = 0; a < 3; ++a)
        models.f32(float(b.grid.coord[a].front() - b.ishift[a]));
    for (int a = 0; a < 3; ++a)
        models.f32(float(b.grid.coord[a].back() - b.ishift[a]));
    for (int a = 0; a < 3; ++a)
        models.f32(0);
    for (int h = 0; h < 4; ++h)
        models.i32(0);
    models.i32(int32_t(b.tree.leaves.size() - 1));
    models.i32(0);
    models.i32(int32_t(b.faces.size()));
    b.lumps[LUMP_MODELS] = std::move(models.bytes);
}

void write_entities(BspBuild &b)
{
    std::string s = "{\n\"classname\" \"worldspawn\"\n";
    if (!b.desc.title.empty())
        s += "\"message\" \"" + b.desc.title + "\"\n";
    // The eye is at the origin; the start's origin stands the usual eye
    // height below it, so the game and other tools put the eye there too.
    char start[128];
    std::snprintf(start, sizeof start, "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 %g\"\n\"angle\" \"90\"\n}\n",
                  double(-PLAYER_START_EYE_HEIGHT));
    s += start;
    for (const Light &l : b.desc.lights) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "{\n\"classname\" \"light\"\n\"origin\" \"%g %g %g\"\n\"light\" \"%g\"\n}\n",
                      l.pos[0] - b.shift[0], l.pos[1] - b.shift[1], l.pos[2] - b.shift[2], l.brightness);
        s += buf;
    }
    b.lumps[LUMP_ENTITIES].assign(s.begin(), s.end());
    b.lumps[LUMP_ENTITIES].push_back(0);
}

// The header (version 29 and the lump directory), then the lumps in
// directory order, each padded to a multiple of 4 bytes.
std::vector<uint8_t> assemble_file(BspBuild &b)
{
    b.lumps[LUMP_PLANES] = std::move(b.planes.bytes);
    b.lumps[LUMP_TEXINFO] = std::move(b.texinfo.bytes);
    Writer w;
    w.i32(29);
    size_t offset = BSP_HEADER_SIZE;
    for (const auto &lump : b.lumps) {
        w.i32(int32_t(offset));
        w.i32(int32_t(lump.size()));
        offset += (lump.size() + 3) & ~size_t(3);
    }
    for (const auto &lump : b.lumps) {
        w.raw(lump.data(), lump.size());
        while (w.bytes.size() % 4)
            w.u8(0);
    }
    return std::move(w.bytes);
}

} // namespace

bool write_bsp(const LevelDesc &desc, const Grid &grid, const Tree &tree, const std::vector<Face> &faces,
               const VisResult &vis, LevelcStats &stats, std::vector<uint8_t> &file, Diagnostics &diag)
{
    BspBuild b(desc, grid, tree, faces, vis);
    order_faces(b);
    if (faces.size() > size_t(MAX_INDEX16)) {
        diag.error("the level is too complex: " + std::to_string(faces.size()) + " faces (at most " +
                   std::to_string(MAX_INDEX16) + ")");
        return false;
    }
    write_planes(b);
    if (b.plane_index.size() > size_t(MAX_INDEX16)) {
        diag.error("the level is too complex: too many planes");
        return false;
    }
    write_textures(b);
    write_vertices(b);
    write_edges(b);
    write_surfedges(b);
    if (!write_lighting(b, diag))
        return false;
    write_faces(b);
    if (b.vertex_index.size() > size_t(MAX_INDEX16) + 1 || b.texinfo_index.size() > size_t(MAX_INDEX16) ||
        b.plane_index.size() > size_t(MAX_INDEX16)) {
        diag.error("the level is too complex: " + std::to_string(b.vertex_index.size()) + " vertices (at most " +
                   std::to_string(MAX_INDEX16 + 1) + ")");
        return false;
    }
    write_nodes(b);
    write_visibility(b);
    write_marksurfaces(b);
    write_leaves(b);
    write_models(b);
    write_entities(b);
    file = assemble_file(b);

    stats.planes = int(b.plane_index.size());
    stats.vertices = int(b.vertex_index.size());
    stats.edges = b.edge_count;
    stats.textures = int(b.generated.size());
    return true;
}

} // namespace levelc
