// levelc.cpp - the compiler's stages in order, and the BSP file they produce.
#include "levelc/levelc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "assets/bytes.h"
#include "level/entities.h"
#include "level/level.h"
#include "levelc/levelc_internal.h"
#include "content/texture_gen.h"

namespace levelc {

namespace {

constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int MAX_INDEX16 = 65535;
constexpr int MAX_CHILD_INDEX = 32767; // children are signed 16-bit in the file
// About a minute of tracing at worst; level_0 needs a hundredth of it.
constexpr uint64_t MAX_LIGHT_RAYS = 100000000;

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

bool cell_empty_at(const Grid &grid, double x, double y, double z)
{
    int i = grid.cell_of(0, x), j = grid.cell_of(1, y), k = grid.cell_of(2, z);
    return i >= 0 && j >= 0 && k >= 0 && !grid.solid[grid.index(i, j, k)];
}

std::string point_text(double x, double y, double z)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g %g %g)", x, y, z);
    return buf;
}

// The start must stand on a floor with room for the eye above it, and every
// light must lie in empty space.
bool check_places(const LevelDesc &desc, const Grid &grid, Diagnostics &diag)
{
    double x = desc.start[0], y = desc.start[1], z = desc.start[2];
    // Reported in the author's own coordinates (before the level was turned).
    double ax = x, ay = y;
    for (int i = 0; i < (4 - desc.turned) % 4; ++i) {
        double nx = -ay, ny = ax;
        ax = nx;
        ay = ny;
    }
    std::string where = point_text(ax, ay, z);
    if (!cell_empty_at(grid, x, y, z + EYE_HEIGHT)) {
        diag.error(desc.start_line, "the start " + where + " puts the eye, " + std::to_string(EYE_HEIGHT) +
                                        " units above it, inside solid space");
        return false;
    }
    for (double h = 0.5; h < EYE_HEIGHT; h += 1.0)
        if (!cell_empty_at(grid, x, y, z + h)) {
            diag.error(desc.start_line, "the start " + where + " has solid space less than " +
                                            std::to_string(EYE_HEIGHT) + " units above it");
            return false;
        }
    if (cell_empty_at(grid, x, y, z - 0.5)) {
        diag.error(desc.start_line, "the start " + where + " is not on a floor: its z must be the height of the floor below");
        return false;
    }
    bool ok = true;
    for (const Light &l : desc.lights) {
        if (!cell_empty_at(grid, l.pos[0], l.pos[1], l.pos[2])) {
            diag.error(l.line, "the light is inside solid space");
            ok = false;
        }
    }
    return ok;
}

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

struct Output {
    std::vector<uint8_t> lumps[LUMP_COUNT];
};

std::string entity_text(const LevelDesc &desc, const double shift[3])
{
    std::string s = "{\n\"classname\" \"worldspawn\"\n";
    if (!desc.title.empty())
        s += "\"message\" \"" + desc.title + "\"\n";
    // The eye is at the origin; the start's origin stands the usual eye
    // height below it, so the game and other tools put the eye there too.
    char start[128];
    std::snprintf(start, sizeof start, "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 %g\"\n\"angle\" \"90\"\n}\n",
                  double(-PLAYER_START_EYE_HEIGHT));
    s += start;
    for (const Light &l : desc.lights) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "{\n\"classname\" \"light\"\n\"origin\" \"%g %g %g\"\n\"light\" \"%g\"\n}\n",
                      l.pos[0] - shift[0], l.pos[1] - shift[1], l.pos[2] - shift[2], l.brightness);
        s += buf;
    }
    return s;
}

bool write_bsp(const LevelDesc &desc, const Grid &grid, const Tree &tree, std::vector<Face> &faces,
               const VisResult &vis, LevelcStats &stats, std::vector<uint8_t> &file, Diagnostics &diag)
{
    const double shift[3] = {double(desc.start[0]), double(desc.start[1]), double(desc.start[2] + EYE_HEIGHT)};
    const int ishift[3] = {desc.start[0], desc.start[1], desc.start[2] + EYE_HEIGHT};
    Output out;

    // Faces grouped by the node whose plane they lie on, in node order.
    std::vector<size_t> order(faces.size());
    for (size_t i = 0; i < faces.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return faces[a].node < faces[b].node; });
    if (faces.size() > size_t(MAX_INDEX16)) {
        diag.error("the level is too complex: " + std::to_string(faces.size()) + " faces (at most " +
                   std::to_string(MAX_INDEX16) + ")");
        return false;
    }

    // Planes: one per distinct axial plane, in node order.
    std::map<std::pair<int, int>, int> plane_index;
    Writer planes;
    auto plane_of = [&](int axis, int coord) {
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
    };
    for (const TreeNode &n : tree.nodes)
        plane_of(n.axis, n.coord);
    if (plane_index.size() > size_t(MAX_INDEX16)) {
        diag.error("the level is too complex: too many planes");
        return false;
    }

    // Textures in order of first use.
    std::vector<int> texture_slot(size_t(texture_catalogue_count()), -1);
    std::vector<int> used_textures;
    for (size_t i : order) {
        int t = faces[i].texture;
        if (texture_slot[size_t(t)] < 0) {
            texture_slot[size_t(t)] = int(used_textures.size());
            used_textures.push_back(t);
        }
    }
    std::vector<GeneratedTexture> generated;
    for (int t : used_textures)
        generated.push_back(texture_generate(t));
    {
        Writer w;
        w.i32(int32_t(generated.size()));
        size_t offset = 4 + 4 * generated.size();
        for (const GeneratedTexture &g : generated) {
            w.i32(int32_t(offset));
            offset += 40;
            for (const auto &m : g.mips)
                offset += m.size();
        }
        for (const GeneratedTexture &g : generated) {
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
        out.lumps[LUMP_TEXTURES] = std::move(w.bytes);
    }

    // Texinfo: one per texture and facing, the texture laid on the two other
    // axes so that it reads the right way round from the front, and anchored
    // in the author's coordinates so that it lines up with the floors.
    std::map<std::array<int, 3>, int> texinfo_index;
    Writer texinfo;
    auto texinfo_of = [&](const Face &f) {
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
    };

    // Vertices, edges, surfedges, lighting and the faces themselves.
    std::map<std::array<int, 3>, int> vertex_index;
    Writer vertices;
    std::map<std::pair<int, int>, int> edge_index;
    Writer edges, surfedges, face_lump;
    edges.u16(0); // edge 0 cannot be negated, so it is left unused
    edges.u16(0);
    int edge_count = 1, surfedge_count = 0;
    std::vector<uint8_t> lighting;
    std::vector<int> new_index(faces.size());
    std::vector<float> positions;
    std::vector<int32_t> samples;
    for (size_t n = 0; n < order.size(); ++n) {
        Face &f = faces[order[n]];
        new_index[order[n]] = int(n);
        std::vector<int> vids;
        for (const auto &p : f.points) {
            auto it = vertex_index.find(p);
            int id;
            if (it == vertex_index.end()) {
                id = int(vertex_index.size());
                vertex_index[p] = id;
                for (int a = 0; a < 3; ++a)
                    vertices.f32(float(p[size_t(a)] - ishift[a]));
            } else {
                id = it->second;
            }
            vids.push_back(id);
        }
        int first_surfedge = surfedge_count;
        for (size_t i = 0; i < vids.size(); ++i) {
            int a = vids[i], b = vids[(i + 1) % vids.size()];
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = edge_index.find(key);
            if (it == edge_index.end()) {
                // Stored as this face walks it; a face walking it the other
                // way (its neighbour) refers to it negated.
                int e = edge_count++;
                edge_index[key] = a < b ? e : -e;
                edges.u16(uint16_t(a));
                edges.u16(uint16_t(b));
                surfedges.i32(e);
            } else {
                int signed_edge = it->second; // > 0: stored from the lower vertex
                int e = std::abs(signed_edge);
                bool stored_forward = (signed_edge > 0) == (a < b);
                surfedges.i32(stored_forward ? e : -e);
            }
            ++surfedge_count;
        }
        // The light grid is the loader's own, so the samples land where it reads them.
        positions.clear();
        for (const auto &p : f.points) {
            positions.push_back(float(p[0] - ishift[0]));
            positions.push_back(-float(p[2] - ishift[2]));
            positions.push_back(float(p[1] - ishift[1]));
        }
        samples.assign(f.points.size(), 0);
        LightGrid lg = light_grid_compute(f.axis, positions.data(), int(f.points.size()), samples.data());
        size_t grid_size = size_t(std::max(lg.width, 0)) * size_t(std::max(lg.height, 0));
        for (int32_t s : samples)
            if (s < 0 || size_t(s) >= grid_size) {
                diag.error("internal error: a light sample outside its face's grid");
                return false;
            }
        int light_offset = int(lighting.size());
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

        face_lump.u16(uint16_t(plane_of(f.axis, f.coord)));
        face_lump.u16(uint16_t(f.side));
        face_lump.i32(first_surfedge);
        face_lump.u16(uint16_t(vids.size()));
        face_lump.u16(uint16_t(texinfo_of(f)));
        face_lump.u8(0);
        face_lump.u8(255);
        face_lump.u8(255);
        face_lump.u8(255);
        face_lump.i32(light_offset);
    }
    if (vertex_index.size() > size_t(MAX_INDEX16) + 1 || texinfo_index.size() > size_t(MAX_INDEX16) ||
        plane_index.size() > size_t(MAX_INDEX16)) {
        diag.error("the level is too complex: " + std::to_string(vertex_index.size()) + " vertices (at most " +
                   std::to_string(MAX_INDEX16 + 1) + ")");
        return false;
    }

    // Nodes, with their faces.
    Writer nodes;
    {
        std::vector<int> first(tree.nodes.size(), 0), count(tree.nodes.size(), 0);
        for (size_t n = 0; n < order.size(); ++n) {
            int node = faces[order[n]].node;
            if (count[size_t(node)] == 0)
                first[size_t(node)] = int(n);
            ++count[size_t(node)];
        }
        for (size_t i = 0; i < tree.nodes.size(); ++i) {
            const TreeNode &n = tree.nodes[i];
            nodes.i32(plane_of(n.axis, n.coord));
            for (int c : n.children)
                nodes.i16(c);
            for (int a = 0; a < 3; ++a)
                nodes.i16(clamp16(grid.coord[a][size_t(n.region.lo[a])] - ishift[a]));
            for (int a = 0; a < 3; ++a)
                nodes.i16(clamp16(grid.coord[a][size_t(n.region.hi[a])] - ishift[a]));
            nodes.u16(uint16_t(first[i]));
            nodes.u16(uint16_t(count[i]));
        }
    }

    // Leaves, their faces, and their visibility rows.
    Writer leaves, marksurfaces, visibility;
    {
        std::vector<std::vector<int>> leaf_faces(tree.leaves.size());
        for (size_t i = 0; i < faces.size(); ++i)
            leaf_faces[size_t(faces[i].leaf)].push_back(new_index[i]);
        // Rows already written, by their compressed bytes. The key is a string:
        // GCC 12's libstdc++ compares std::vector<uint8_t> keys through a
        // memcmp that it then wrongly reports as reading past the object
        // (-Wstringop-overread) at -O3.
        std::map<std::string, int> row_offset;
        int marks = 0;
        for (size_t l = 0; l < tree.leaves.size(); ++l) {
            const TreeLeaf &leaf = tree.leaves[l];
            int vis_offset = -1;
            if (!leaf.solid) {
                std::vector<uint8_t> row = compress_row(vis.rows[l]);
                auto [it, added] = row_offset.try_emplace(std::string(row.begin(), row.end()),
                                                          int(visibility.bytes.size()));
                if (added)
                    visibility.raw(row.data(), row.size());
                vis_offset = it->second;
            }
            std::vector<int> &lf = leaf_faces[l];
            std::sort(lf.begin(), lf.end());
            leaves.i32(leaf.solid ? CONTENTS_SOLID : CONTENTS_EMPTY);
            leaves.i32(vis_offset);
            for (int a = 0; a < 3; ++a)
                leaves.i16(leaf.solid ? 0 : clamp16(grid.coord[a][size_t(leaf.box.lo[a])] - ishift[a]));
            for (int a = 0; a < 3; ++a)
                leaves.i16(leaf.solid ? 0 : clamp16(grid.coord[a][size_t(leaf.box.hi[a])] - ishift[a]));
            leaves.u16(uint16_t(marks));
            leaves.u16(uint16_t(lf.size()));
            for (int i = 0; i < 4; ++i)
                leaves.u8(0);
            for (int fi : lf)
                marksurfaces.u16(uint16_t(fi));
            marks += int(lf.size());
        }
    }

    Writer models;
    for (int a = 0; a < 3; ++a)
        models.f32(float(grid.coord[a].front() - ishift[a]));
    for (int a = 0; a < 3; ++a)
        models.f32(float(grid.coord[a].back() - ishift[a]));
    for (int a = 0; a < 3; ++a)
        models.f32(0);
    for (int h = 0; h < 4; ++h)
        models.i32(0);
    models.i32(int32_t(tree.leaves.size() - 1));
    models.i32(0);
    models.i32(int32_t(faces.size()));

    std::string entities = entity_text(desc, shift);
    out.lumps[LUMP_ENTITIES].assign(entities.begin(), entities.end());
    out.lumps[LUMP_ENTITIES].push_back(0);
    out.lumps[LUMP_PLANES] = std::move(planes.bytes);
    out.lumps[LUMP_VERTICES] = std::move(vertices.bytes);
    out.lumps[LUMP_VISIBILITY] = std::move(visibility.bytes);
    out.lumps[LUMP_NODES] = std::move(nodes.bytes);
    out.lumps[LUMP_TEXINFO] = std::move(texinfo.bytes);
    out.lumps[LUMP_FACES] = std::move(face_lump.bytes);
    out.lumps[LUMP_LIGHTING] = std::move(lighting);
    out.lumps[LUMP_LEAVES] = std::move(leaves.bytes);
    out.lumps[LUMP_MARKSURFACES] = std::move(marksurfaces.bytes);
    out.lumps[LUMP_EDGES] = std::move(edges.bytes);
    out.lumps[LUMP_SURFEDGES] = std::move(surfedges.bytes);
    out.lumps[LUMP_MODELS] = std::move(models.bytes);

    Writer w;
    w.i32(29);
    size_t offset = BSP_HEADER_SIZE;
    for (const auto &lump : out.lumps) {
        w.i32(int32_t(offset));
        w.i32(int32_t(lump.size()));
        offset += (lump.size() + 3) & ~size_t(3);
    }
    for (const auto &lump : out.lumps) {
        w.raw(lump.data(), lump.size());
        while (w.bytes.size() % 4)
            w.u8(0);
    }
    file = std::move(w.bytes);

    stats.planes = int(plane_index.size());
    stats.vertices = int(vertex_index.size());
    stats.edges = edge_count;
    stats.textures = int(generated.size());
    return true;
}

} // namespace

} // namespace levelc

LevelcResult levelc_compile(std::string_view source, std::string_view filename, const LevelcOptions &options)
{
    using namespace levelc;
    LevelcResult result;
    Diagnostics diag;
    diag.filename = std::string(filename);
    LevelDesc desc;
    parse_level(source, desc, diag);
    if (!diag.failed() && !desc.has_start)
        diag.error("no start: add 'start X Y Z' with the floor point where the player stands");
    if (diag.failed()) {
        result.errors = diag.messages;
        return result;
    }
    rotate_level(desc);

    auto t0 = std::chrono::steady_clock::now();
    Grid grid;
    if (!build_grid(desc, grid, diag) || !check_places(desc, grid, diag)) {
        result.errors = diag.messages;
        return result;
    }
    LevelcStats &stats = result.stats;
    stats.cells = int(grid.solid.size());

    Tree tree;
    build_tree(grid, tree);
    stats.nodes = int(tree.nodes.size());
    stats.leaves = int(tree.leaves.size());
    stats.tree_depth = tree.depth;
    if (tree.leaves.size() > size_t(MAX_CHILD_INDEX) || tree.nodes.size() > size_t(MAX_CHILD_INDEX)) {
        diag.error("the level is too complex: " + std::to_string(tree.leaves.size()) + " leaves and " +
                   std::to_string(tree.nodes.size()) + " nodes (at most " + std::to_string(MAX_CHILD_INDEX) + " each)");
        result.errors = diag.messages;
        return result;
    }
    std::vector<Face> faces;
    if (!build_faces(desc, grid, tree, faces)) {
        diag.error("the level is too complex: more than " + std::to_string(MAX_FACES) +
                   " faces (a face is at most 64 units across; make big rooms smaller)");
        result.errors = diag.messages;
        return result;
    }
    stats.faces = int(faces.size());
    stats.seconds_bsp = seconds_since(t0);
    uint64_t rays = light_rays_needed(desc, faces);
    if (rays > MAX_LIGHT_RAYS) {
        diag.error("too much lighting work: the lights reach " + std::to_string(rays / 5) +
                   " face vertices in all (at most " + std::to_string(MAX_LIGHT_RAYS / 5) +
                   "); use fewer lights or smaller radii");
        result.errors = diag.messages;
        return result;
    }

    t0 = std::chrono::steady_clock::now();
    uint64_t steps = 0;
    if (!light_faces(desc, grid, faces, options.light_steps, steps)) {
        diag.error("too much lighting work: the light rays crossed more than " + std::to_string(options.light_steps) +
                   " cells before the lighting was done; use fewer lights, smaller radii or fewer boxes in their reach");
        result.errors = diag.messages;
        return result;
    }
    stats.light_steps = steps;
    stats.lights = int(desc.lights.size());
    stats.seconds_light = seconds_since(t0);

    t0 = std::chrono::steady_clock::now();
    VisResult vis;
    compute_vis(grid, tree, options.vis_portal_steps, options.vis_total_steps, options.vis_flood_steps, vis);
    stats.portals = vis.portals;
    stats.portals_bounded = vis.abandoned;
    stats.seconds_vis = seconds_since(t0);
    {
        size_t empty = tree.leaves.size() - 1, total = 0;
        for (size_t l = 1; l < vis.rows.size(); ++l)
            for (uint8_t b : vis.rows[l])
                total += size_t(__builtin_popcount(b));
        stats.visible_fraction = empty ? double(total) / double(empty * empty) : 0;
    }

    if (!write_bsp(desc, grid, tree, faces, vis, stats, result.bsp, diag)) {
        result.errors = diag.messages;
        result.bsp.clear();
        return result;
    }
    result.ok = true;
    return result;
}
