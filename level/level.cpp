// level.cpp - loading a BSP version 29 level and building its working tables.
//
// The file is untrusted: every lump is checked against the file, every record
// is read through the little-endian readers (lumps may sit at any offset), and
// every index a record holds is checked against the table it names before
// anything uses it. The first fault found ends the load with one diagnostic
// line. Once a level has loaded, the traversal, the renderer and collision can
// follow any index without checking it again, and no walk of the node tree can
// loop or outgrow node_stack.
#include "level/level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "level/textures.h"
#include "shell/fatal.h"
#include "shell/settings.h"

Level level;

namespace {

constexpr const char *LUMP_NAMES[LUMP_COUNT] = {
    "entities", "planes", "textures", "vertices", "visibility", "nodes",   "texinfo",   "faces",
    "lighting", "clipnodes", "leaves", "marksurfaces", "edges", "surfedges", "models",
};

// Miptex header: char name[16], uint32 width, height, offsets[4].
constexpr int MIPTEX_HEADER_SIZE = 40;

// Light values of a face without lightmap.
constexpr int32_t UNLIT_LIGHT_LIT_LEVEL = 5;
constexpr int32_t UNLIT_LIGHT_NO_LIGHT_DATA = 255;
// The darkest light a lightmap sample gives.
constexpr int LIGHT_MIN = 5;

struct Lump {
    const uint8_t *data;
    int32_t length;
};

// What one load needs besides the Level itself: the lumps and the tables that
// only the table build reads.
struct Loader {
    const char *name; // labels the diagnostics
    Lump lumps[LUMP_COUNT];
    std::vector<std::array<uint16_t, 2>> edges;
    std::vector<int32_t> surfedges;
};

bool finite_all(const float *values, int count)
{
    for (int i = 0; i < count; i++)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool read_header(Loader &ld, const uint8_t *file, size_t size)
{
    if (size < size_t(BSP_HEADER_SIZE)) {
        diag("%s: file of %zu bytes is shorter than the %d-byte header", ld.name, size, BSP_HEADER_SIZE);
        return false;
    }
    for (int i = 0; i < LUMP_COUNT; i++) {
        int32_t offset = read_i32le(file + 4 + 8 * i);
        int32_t length = read_i32le(file + 8 + 8 * i);
        if (offset < 0 || length < 0 || !range_inside(uint64_t(offset), uint64_t(length), size)) {
            diag("%s: %s lump (offset %d, length %d) lies outside the file of %zu bytes", ld.name,
                 LUMP_NAMES[i], offset, length, size);
            return false;
        }
        ld.lumps[i] = {file + offset, length};
    }
    return true;
}

void decode_entities(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_ENTITIES];
    const uint8_t *end = std::find(lump.data, lump.data + lump.length, uint8_t(0));
    level.entity_text.assign(lump.data, end);
    level.entity_text.push_back('\0');
    level.entities = level.entity_text.data();
}

bool decode_planes(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_PLANES];
    int32_t count = lump.length / BSP_PLANE_SIZE;
    level.planes.resize(size_t(count));
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *p = lump.data + size_t(i) * BSP_PLANE_SIZE;
        BspPlane &plane = level.planes[size_t(i)];
        for (int k = 0; k < 3; k++)
            plane.normal[k] = read_f32le(p + 4 * k);
        plane.dist = read_f32le(p + 12);
        plane.type = read_i32le(p + 16);
        if (!finite_all(plane.normal, 3) || !std::isfinite(plane.dist)) {
            diag("%s: plane %d is not finite", ld.name, i);
            return false;
        }
    }
    level.plane_count = count;
    return true;
}

bool decode_vertices(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_VERTICES];
    int32_t count = lump.length / BSP_VERTEX_SIZE;
    level.vertices.resize(size_t(count) * 3);
    for (int32_t i = 0; i < count; i++) {
        for (int k = 0; k < 3; k++) {
            float c = read_f32le(lump.data + size_t(i) * BSP_VERTEX_SIZE + 4 * k);
            // Also rejects NaN; the light grid needs bounded coordinates.
            if (!(std::fabs(c) <= LIGHT_GRID_COORD_LIMIT)) {
                diag("%s: vertex %d lies outside the usable coordinate range", ld.name, i);
                return false;
            }
            level.vertices[size_t(i) * 3 + size_t(k)] = c;
        }
    }
    return true;
}

bool decode_edges(Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_EDGES];
    int32_t count = lump.length / BSP_EDGE_SIZE;
    uint32_t vertex_count = uint32_t(level.vertices.size() / 3);
    ld.edges.resize(size_t(count));
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *p = lump.data + size_t(i) * BSP_EDGE_SIZE;
        uint16_t a = read_u16le(p), b = read_u16le(p + 2);
        if (a >= vertex_count || b >= vertex_count) {
            diag("%s: edge %d uses vertex %u of %u", ld.name, i, unsigned(std::max(a, b)), vertex_count);
            return false;
        }
        ld.edges[size_t(i)] = {a, b};
    }
    return true;
}

bool decode_surfedges(Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_SURFEDGES];
    int32_t count = lump.length / 4;
    int64_t edge_count = int64_t(ld.edges.size());
    ld.surfedges.resize(size_t(count));
    for (int32_t i = 0; i < count; i++) {
        int32_t e = read_i32le(lump.data + size_t(i) * 4);
        // In 64 bits, so that INT32_MIN has a magnitude too.
        int64_t magnitude = e < 0 ? -int64_t(e) : int64_t(e);
        if (magnitude >= edge_count) {
            diag("%s: surfedge %d names edge %lld of %lld", ld.name, i, static_cast<long long>(magnitude),
                 static_cast<long long>(edge_count));
            return false;
        }
        ld.surfedges[size_t(i)] = e;
    }
    return true;
}

// The level's placeholder texture: four checkerboard mip levels one after
// another, in a store the level owns.
const uint8_t *make_placeholder_texels()
{
    static_assert(PLACEHOLDER_TEXTURE_SIZE >> 3 >= 1, "placeholder needs four mip levels");
    size_t total = 0;
    for (int k = 0; k < 4; k++)
        total += size_t(PLACEHOLDER_TEXTURE_SIZE >> k) * size_t(PLACEHOLDER_TEXTURE_SIZE >> k);
    std::vector<uint8_t> &store = level.texture_store.emplace_back(total);
    uint8_t *out = store.data();
    for (int k = 0; k < 4; k++) {
        uint32_t side = PLACEHOLDER_TEXTURE_SIZE >> k;
        uint32_t cell = std::max(1u, 4u >> k);
        for (uint32_t y = 0; y < side; y++)
            for (uint32_t x = 0; x < side; x++)
                *out++ = ((x / cell + y / cell) & 1) ? PLACEHOLDER_TEXTURE_LIGHT : PLACEHOLDER_TEXTURE_DARK;
    }
    return store.data();
}

bool decode_textures(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_TEXTURES];
    if (lump.length == 0)
        return true; // a level without textures
    int32_t count = lump.length >= 4 ? read_i32le(lump.data) : -1;
    if (count < 0 || !range_inside(4, uint64_t(count) * 4, uint64_t(lump.length))) {
        diag("%s: texture directory (%d entries) does not fit the %d-byte texture lump", ld.name, count,
             lump.length);
        return false;
    }
    if (count > LEVEL_MAX_TEXTURES) {
        diag("%s: %d textures, more than the %d a level may have", ld.name, count, LEVEL_MAX_TEXTURES);
        return false;
    }
    level.textures.resize(size_t(count));
    const uint8_t *placeholder = nullptr; // made on first need, shared by every missing texture
    for (int32_t i = 0; i < count; i++) {
        LevelTexture &tex = level.textures[size_t(i)];
        int32_t offset = read_i32le(lump.data + 4 + size_t(i) * 4);
        if (offset == -1) {
            // Missing from the file: a generated checkerboard stands in.
            if (!placeholder)
                placeholder = make_placeholder_texels();
            const uint8_t *texels = placeholder;
            tex.width = tex.height = PLACEHOLDER_TEXTURE_SIZE;
            tex.missing = true;
            for (int k = 0; k < 4; k++) {
                tex.mips[k] = texels;
                texels += size_t(PLACEHOLDER_TEXTURE_SIZE >> k) * size_t(PLACEHOLDER_TEXTURE_SIZE >> k);
            }
            continue;
        }
        if (offset < 0 || !range_inside(uint64_t(offset), MIPTEX_HEADER_SIZE, uint64_t(lump.length))) {
            diag("%s: texture %d: header at offset %d lies outside the %d-byte texture lump", ld.name, i, offset,
                 lump.length);
            return false;
        }
        const uint8_t *header = lump.data + offset;
        tex.width = read_u32le(header + 16);
        tex.height = read_u32le(header + 20);
        tex.missing = false;
        if (tex.width == 0 || tex.height == 0 || tex.width > LEVEL_TEXTURE_MAX_SIDE ||
            tex.height > LEVEL_TEXTURE_MAX_SIDE) {
            diag("%s: texture %d has an unusable size %u x %u", ld.name, i, tex.width, tex.height);
            return false;
        }
        for (int k = 0; k < 4; k++) {
            uint32_t mip_offset = read_u32le(header + 24 + 4 * k);
            uint64_t bytes = uint64_t(tex.width >> k) * uint64_t(tex.height >> k);
            uint64_t start = uint64_t(offset) + mip_offset;
            if (!range_inside(start, bytes, uint64_t(lump.length))) {
                diag("%s: texture %d: mip level %d (%llu bytes at %llu) lies outside the texture lump", ld.name,
                     i, k, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(start));
                return false;
            }
            tex.mips[k] = lump.data + start;
        }
    }
    // The software copies of textures with a side that is not a power of two,
    // once per texture the entries point at.
    uint64_t copy_texels = 0;
    std::vector<const LevelTexture *> copied;
    for (const LevelTexture &tex : level.textures) {
        if (tex.missing || (texture_drawable_side(tex.width) == tex.width &&
                            texture_drawable_side(tex.height) == tex.height))
            continue;
        auto same = [&](const LevelTexture *t) {
            return t->mips[0] == tex.mips[0] && t->width == tex.width && t->height == tex.height;
        };
        if (std::find_if(copied.begin(), copied.end(), same) != copied.end())
            continue;
        copied.push_back(&tex);
        for (int k = 0; k < 4; k++)
            copy_texels += uint64_t(std::max(texture_drawable_side(tex.width) >> k, 1u)) *
                           std::max(texture_drawable_side(tex.height) >> k, 1u);
    }
    if (copy_texels > LEVEL_MAX_COPY_TEXELS) {
        diag("%s: its textures need %llu texels of copies, more than the %llu a level may have", ld.name,
             static_cast<unsigned long long>(copy_texels), static_cast<unsigned long long>(LEVEL_MAX_COPY_TEXELS));
        return false;
    }
    return true;
}

bool decode_texinfo(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_TEXINFO];
    int32_t count = lump.length / BSP_TEXINFO_SIZE;
    int32_t texture_count = int32_t(level.textures.size());
    level.texinfo.resize(size_t(count));
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *p = lump.data + size_t(i) * BSP_TEXINFO_SIZE;
        BspTexinfo &ti = level.texinfo[size_t(i)];
        for (int k = 0; k < 4; k++) {
            ti.s[k] = read_f32le(p + 4 * k);
            ti.t[k] = read_f32le(p + 16 + 4 * k);
        }
        ti.texture = read_i32le(p + 32);
        if (!finite_all(ti.s, 4) || !finite_all(ti.t, 4)) {
            diag("%s: texinfo %d is not finite", ld.name, i);
            return false;
        }
        if (ti.texture < 0 || ti.texture >= texture_count) {
            diag("%s: texinfo %d names texture %d of %d", ld.name, i, ti.texture, texture_count);
            return false;
        }
    }
    return true;
}

bool decode_faces(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_FACES];
    int32_t count = lump.length / BSP_FACE_SIZE;
    level.faces.resize(size_t(count));
    int64_t surfedge_count = int64_t(ld.surfedges.size());
    int64_t total_vertices = 0;
    level.max_face_vertices = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *p = lump.data + size_t(i) * BSP_FACE_SIZE;
        BspFace &face = level.faces[size_t(i)];
        face.plane = read_u16le(p);
        face.side = read_u16le(p + 2);
        face.first_surfedge = read_i32le(p + 4);
        face.edge_count = read_u16le(p + 8);
        face.texinfo = read_u16le(p + 10);
        face.light_offset = read_i32le(p + 16);
        if (face.plane >= level.plane_count) {
            diag("%s: face %d uses plane %u of %d", ld.name, i, unsigned(face.plane), level.plane_count);
            return false;
        }
        if (face.texinfo >= level.texinfo.size()) {
            diag("%s: face %d uses texinfo %u of %zu", ld.name, i, unsigned(face.texinfo), level.texinfo.size());
            return false;
        }
        if (face.edge_count < 3) {
            diag("%s: face %d has %u vertices; a face needs at least 3", ld.name, i, unsigned(face.edge_count));
            return false;
        }
        if (face.first_surfedge < 0 || int64_t(face.first_surfedge) + face.edge_count > surfedge_count) {
            diag("%s: face %d: surfedges %d + %u lie outside the %lld surfedges", ld.name, i,
                 face.first_surfedge, unsigned(face.edge_count), static_cast<long long>(surfedge_count));
            return false;
        }
        if (face.light_offset < -1) {
            diag("%s: face %d has lightmap offset %d", ld.name, i, face.light_offset);
            return false;
        }
        total_vertices += face.edge_count;
        level.max_face_vertices = std::max<int32_t>(level.max_face_vertices, face.edge_count);
    }
    // A compiled level gives every face its own run of surfedges. Faces
    // claiming more vertices than there are surfedges come from a damaged file,
    // and would make the vertex table grow without bound.
    if (total_vertices > surfedge_count) {
        diag("%s: faces use %lld vertices, more than the %lld surfedges", ld.name,
             static_cast<long long>(total_vertices), static_cast<long long>(surfedge_count));
        return false;
    }
    level.face_count = count;
    return true;
}

bool decode_marksurfaces(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_MARKSURFACES];
    int32_t count = lump.length / 2;
    level.marksurfaces.resize(size_t(count));
    for (int32_t i = 0; i < count; i++) {
        uint16_t face = read_u16le(lump.data + size_t(i) * 2);
        if (face >= level.face_count) {
            diag("%s: marksurface %d names face %u of %d", ld.name, i, unsigned(face), level.face_count);
            return false;
        }
        level.marksurfaces[size_t(i)] = face;
    }
    return true;
}

bool decode_leaves(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_LEAVES];
    int32_t count = lump.length / BSP_LEAF_SIZE;
    level.leaves.resize(size_t(count));
    int32_t bad_rows = 0;
    uint64_t listed = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *p = lump.data + size_t(i) * BSP_LEAF_SIZE;
        BspLeaf &leaf = level.leaves[size_t(i)];
        leaf.contents = read_i32le(p);
        leaf.vis_offset = read_i32le(p + 4);
        leaf.first_marksurface = read_u16le(p + 20);
        leaf.marksurface_count = read_u16le(p + 22);
        if (size_t(leaf.first_marksurface) + leaf.marksurface_count > level.marksurfaces.size()) {
            diag("%s: leaf %d: marksurfaces %u + %u lie outside the %zu marksurfaces", ld.name, i,
                 unsigned(leaf.first_marksurface), unsigned(leaf.marksurface_count), level.marksurfaces.size());
            return false;
        }
        listed += leaf.marksurface_count;
        // -1 means the leaf has no row. A row starting outside the lump would
        // make the row decoder read outside it; such a leaf is given no row,
        // which the renderer treats as "everything may be visible".
        if (leaf.vis_offset != -1 && (leaf.vis_offset < 0 || leaf.vis_offset >= level.visibility_length)) {
            if (level.visibility_length > 0)
                bad_rows++;
            leaf.vis_offset = -1;
        }
    }
    if (listed > LEVEL_MAX_LEAF_FACES) {
        diag("%s: its leaves list %llu faces in all, more than the %llu a level may list", ld.name,
             static_cast<unsigned long long>(listed), static_cast<unsigned long long>(LEVEL_MAX_LEAF_FACES));
        return false;
    }
    if (bad_rows > 0)
        diag("%s: %d leaves have visibility rows outside the visibility lump; they are given none", ld.name,
             bad_rows);
    level.leaf_count = count;
    return true;
}

bool decode_nodes(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_NODES];
    int32_t count = lump.length / BSP_NODE_SIZE;
    level.nodes.resize(size_t(count));
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *p = lump.data + size_t(i) * BSP_NODE_SIZE;
        BspNode &node = level.nodes[size_t(i)];
        node.plane = read_i32le(p);
        node.children[0] = read_i16le(p + 4);
        node.children[1] = read_i16le(p + 6);
        node.first_face = read_u16le(p + 20);
        node.face_count = read_u16le(p + 22);
        if (node.plane < 0 || node.plane >= level.plane_count) {
            diag("%s: node %d uses plane %d of %d", ld.name, i, node.plane, level.plane_count);
            return false;
        }
        for (int side = 0; side < 2; side++) {
            int32_t child = node.children[side];
            if (child >= 0 && child >= count) {
                diag("%s: node %d: child %d is node %d of %d", ld.name, i, side, child, count);
                return false;
            }
            if (child < 0 && -1 - child >= level.leaf_count) {
                diag("%s: node %d: child %d is leaf %d of %d", ld.name, i, side, -1 - child, level.leaf_count);
                return false;
            }
        }
        if (int32_t(node.first_face) + node.face_count > level.face_count) {
            diag("%s: node %d: faces %u + %u lie outside the %d faces", ld.name, i, unsigned(node.first_face),
                 unsigned(node.face_count), level.face_count);
            return false;
        }
    }
    level.node_count = count;
    return true;
}

bool decode_models(const Loader &ld)
{
    const Lump &lump = ld.lumps[LUMP_MODELS];
    if (lump.length < BSP_MODEL_SIZE) {
        diag("%s: the models lump holds no model", ld.name);
        return false;
    }
    for (int k = 0; k < 3; k++) {
        level.model_mins[k] = read_f32le(lump.data + 4 * k);
        level.model_maxs[k] = read_f32le(lump.data + 12 + 4 * k);
    }
    level.root = read_i32le(lump.data + 36);
    if (level.root < 0 || level.root >= level.node_count) {
        diag("%s: the world's root is node %d of %d", ld.name, level.root, level.node_count);
        return false;
    }
    return true;
}

// Walks the world's tree from the root: every node must be reached once at
// most (so no walk can loop or visit a subtree twice), and tree_depth becomes
// the number of nodes on the longest path from the root to a leaf.
bool check_tree(const Loader &ld)
{
    std::vector<uint8_t> seen(size_t(level.node_count), 0);
    struct Entry {
        int32_t node, depth;
    };
    std::vector<Entry> pending; // each node enters once, so node count bounds it
    pending.reserve(size_t(level.node_count));
    pending.push_back({level.root, 1});
    seen[size_t(level.root)] = 1;
    int32_t depth = 0;
    while (!pending.empty()) {
        Entry e = pending.back();
        pending.pop_back();
        depth = std::max(depth, e.depth);
        for (int32_t child : level.nodes[size_t(e.node)].children) {
            if (child < 0)
                continue;
            if (seen[size_t(child)]) {
                diag("%s: node %d is reached twice from the root; the node tree is not a tree", ld.name, child);
                return false;
            }
            seen[size_t(child)] = 1;
            pending.push_back({child, e.depth + 1});
        }
    }
    level.tree_depth = depth;
    return true;
}

// The faces as ready polygons, and the per-frame tables sized for this level.
bool build_tables(const Loader &ld)
{
    size_t total = 0;
    for (const BspFace &face : level.faces)
        total += face.edge_count;
    level.face_records.assign(level.faces.size(), FaceRecord{});
    level.face_vertices.assign(total, PolyVertex{});
    std::vector<float> positions(size_t(level.max_face_vertices) * 3);
    std::vector<int32_t> samples(size_t(level.max_face_vertices));
    const bool glide = Settings.driver == DRIVER_GLIDE;

    int32_t next_vertex = 0;
    for (size_t f = 0; f < level.faces.size(); f++) {
        const BspFace &face = level.faces[f];
        const BspTexinfo &ti = level.texinfo[face.texinfo];
        const LevelTexture &tex = level.textures[size_t(ti.texture)];
        const int n = face.edge_count;

        level.face_records[f] = {next_vertex, n, ti.texture};
        // Software draws a texture with a side that is not a power of two
        // from a copy stretched to the next power of two (textures.h): the
        // coordinates stretch with it. Powers of two scale by exactly 1.
        const float u_scale = float(texture_drawable_side(tex.width)) / float(tex.width);
        const float v_scale = float(texture_drawable_side(tex.height)) / float(tex.height);
        PolyVertex *out = &level.face_vertices[size_t(next_vertex)];
        next_vertex += n;

        for (int i = 0; i < n; i++) {
            int32_t e = ld.surfedges[size_t(face.first_surfedge) + size_t(i)];
            // A negative surfedge walks its edge backwards: the second vertex.
            uint16_t v = e >= 0 ? ld.edges[size_t(e)][0] : ld.edges[size_t(-int64_t(e))][1];
            const float *q = &level.vertices[size_t(v) * 3];
            out[i].x = q[0];
            out[i].y = -q[2];
            out[i].z = q[1];
            positions[size_t(i) * 3 + 0] = out[i].x;
            positions[size_t(i) * 3 + 1] = out[i].y;
            positions[size_t(i) * 3 + 2] = out[i].z;
            out[i].u = ti.s[0] * q[0] + ti.s[1] * q[1] + ti.s[2] * q[2] + ti.s[3];
            out[i].v = ti.t[0] * q[0] + ti.t[1] * q[1] + ti.t[2] * q[2] + ti.t[3];
            if (glide) {
                // 256 spans the whole texture on both axes, as the layer's
                // texture coordinates run.
                out[i].u = out[i].u / float(tex.width) * 256.0f;
                out[i].v = out[i].v / float(tex.height) * 256.0f;
            } else {
                out[i].u *= u_scale;
                out[i].v *= v_scale;
            }
            out[i].c = level.unlit_light;
        }

        if (face.light_offset == -1)
            continue;
        LightGrid grid = light_grid_compute(level.planes[face.plane].type, positions.data(), n, samples.data());
        if (grid.width <= 0 || face.light_offset >= level.lighting_length) {
            diag("%s: face %zu: lightmap of %d x %d samples at offset %d lies outside the %d-byte lighting lump",
                 ld.name, f, grid.width, grid.height, face.light_offset, level.lighting_length);
            return false;
        }
        // The grid can be a sample larger than the lightmap the file holds
        // (map compilers size it by their own rule), which only shows when
        // that lightmap is the last of the lump: a sample past the lump's end
        // takes its last byte.
        const uint8_t *lightmap = level.lighting + face.light_offset;
        const int32_t last = level.lighting_length - face.light_offset - 1;
        for (int i = 0; i < n; i++)
            out[i].c = lightmap_sample_to_light(lightmap[std::min(samples[size_t(i)], last)]);
    }

    level_size_working_tables(level);
    level_build_bounds(level);
    return true;
}

bool decode_level(Loader &ld, const uint8_t *file, size_t size)
{
    if (!read_header(ld, file, size))
        return false;
    const Lump &vis = ld.lumps[LUMP_VISIBILITY];
    const Lump &light = ld.lumps[LUMP_LIGHTING];
    level.visibility = vis.data;
    level.visibility_length = vis.length;
    level.lighting = light.data;
    level.lighting_length = light.length;
    level.unlit_light = light.length == 0 ? UNLIT_LIGHT_NO_LIGHT_DATA : UNLIT_LIGHT_LIT_LEVEL;

    decode_entities(ld);
    return decode_planes(ld) && decode_vertices(ld) && decode_edges(ld) && decode_surfedges(ld) &&
           decode_textures(ld) && decode_texinfo(ld) && decode_faces(ld) && decode_marksurfaces(ld) &&
           decode_leaves(ld) && decode_nodes(ld) && decode_models(ld) && check_tree(ld) && build_tables(ld);
}

} // namespace

void level_size_working_tables(Level &lv)
{
    lv.visible_leaves.assign(size_t(lv.node_count) + 2, nullptr);
    lv.leaf_visible.assign(size_t(lv.leaf_count), 0);
    lv.face_stamps.assign(size_t(lv.face_count), 0);
    lv.poly_buffer.assign(size_t(lv.max_face_vertices) + 1, PolyVertex{});
    lv.node_stack.assign(2 * size_t(lv.tree_depth) + 2, 0);
    lv.node_stack_top = 0;
}

void level_build_bounds(Level &lv)
{
    constexpr float huge = 3.0e38f;
    const Bounds empty = {{huge, huge, huge}, {-huge, -huge, -huge}};
    auto grow = [](Bounds &b, const float *mins, const float *maxs) {
        for (int k = 0; k < 3; k++) {
            b.mins[k] = std::min(b.mins[k], mins[k]);
            b.maxs[k] = std::max(b.maxs[k], maxs[k]);
        }
    };
    lv.face_bounds.assign(lv.face_records.size(), empty);
    for (size_t f = 0; f < lv.face_records.size(); f++) {
        const FaceRecord &r = lv.face_records[f];
        if (r.first_vertex < 0 || r.vertex_count < 0 ||
            size_t(r.first_vertex) + size_t(r.vertex_count) > lv.face_vertices.size())
            continue;
        for (int32_t i = 0; i < r.vertex_count; i++) {
            const PolyVertex &v = lv.face_vertices[size_t(r.first_vertex + i)];
            const float p[3] = {v.x, v.y, v.z};
            grow(lv.face_bounds[f], p, p);
            // A vertex that is not finite has no place in a box: such a face
            // is never dropped by one.
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
                lv.face_bounds[f] = {{-huge, -huge, -huge}, {huge, huge, huge}};
                break;
            }
        }
    }
    lv.leaf_bounds.assign(lv.leaves.size(), empty);
    for (size_t l = 0; l < lv.leaves.size(); l++) {
        const BspLeaf &leaf = lv.leaves[l];
        const size_t first = leaf.first_marksurface;
        const size_t end = std::min(first + leaf.marksurface_count, lv.marksurfaces.size());
        for (size_t m = first; m < end; m++) {
            const size_t f = lv.marksurfaces[m];
            if (f < lv.face_bounds.size())
                grow(lv.leaf_bounds[l], lv.face_bounds[f].mins, lv.face_bounds[f].maxs);
        }
    }

    // Parents, from the root down; nodes in the order met, parents first.
    lv.node_parent.assign(lv.nodes.size(), -1);
    lv.leaf_parent.assign(lv.leaves.size(), -1);
    lv.node_bounds.assign(lv.nodes.size(), empty);
    lv.node_marks.assign(lv.nodes.size(), 0);
    std::vector<uint8_t> node_seen(lv.nodes.size(), 0);
    std::vector<int32_t> order;
    bool tree = lv.root >= 0 && size_t(lv.root) < lv.nodes.size();
    if (tree) {
        order.push_back(lv.root);
        node_seen[size_t(lv.root)] = 1;
    }
    for (size_t i = 0; tree && i < order.size(); i++) {
        const int32_t node = order[i];
        for (int32_t child : lv.nodes[size_t(node)].children) {
            if (child >= 0) {
                if (size_t(child) >= lv.nodes.size() || node_seen[size_t(child)]) {
                    tree = false;
                    break;
                }
                node_seen[size_t(child)] = 1;
                lv.node_parent[size_t(child)] = node;
                order.push_back(child);
                continue;
            }
            const size_t leaf = size_t(-1 - int64_t(child));
            if (leaf >= lv.leaves.size())
                continue;
            // Leaf 0 (solid space) hangs from many nodes and is never listed.
            if (leaf != 0 && lv.leaf_parent[leaf] >= 0) {
                tree = false;
                break;
            }
            lv.leaf_parent[leaf] = node;
        }
    }
    if (!tree) {
        lv.node_parent.clear();
        lv.leaf_parent.clear();
        lv.node_bounds.clear();
        lv.node_marks.clear();
        return;
    }
    // Boxes from the bottom up: every child comes after its parent in order.
    for (size_t i = order.size(); i-- > 0;) {
        Bounds &b = lv.node_bounds[size_t(order[i])];
        for (int32_t child : lv.nodes[size_t(order[i])].children) {
            const Bounds *below = nullptr;
            if (child >= 0)
                below = &lv.node_bounds[size_t(child)];
            else if (size_t(-1 - int64_t(child)) < lv.leaf_bounds.size())
                below = &lv.leaf_bounds[size_t(-1 - int64_t(child))];
            if (below)
                grow(b, below->mins, below->maxs);
        }
    }
}

void level_unload()
{
    surface_textures_free();
    std::free(level.file);
    level = Level{};
}

int level_load_buffer(uint8_t *file, size_t size, const char *name)
{
    level_unload();
    level.file = file;
    level.file_size = size;

    Loader ld{};
    ld.name = name ? name : "level";
    bool ok = false;
    // The tables are standard containers; running out of memory for them is
    // the one failure that arrives as an exception, and it stops here.
    try {
        ok = decode_level(ld, file, size);
    } catch (const std::bad_alloc &) {
        diag("%s: out of memory for the level tables", ld.name);
        pak_error = PAK_ERR_MEMORY;
        ok = false;
    }
    if (!ok) {
        level_unload();
        return 1;
    }
    level.loaded = 1;
    if (level.lighting_length == 0)
        Settings.nolight = 1;
    surface_textures_build();
    return 0;
}

int level_load(const char *name)
{
    level_unload();
    // The member is read whole and kept: its size is checked first.
    const int index = pak_find(name);
    if (index >= 0 && pak_directory[index].size > LEVEL_MAX_FILE_BYTES) {
        diag("%s: %u bytes, more than the %u a level may have", name, pak_directory[index].size,
             unsigned(LEVEL_MAX_FILE_BYTES));
        return 1;
    }
    uint32_t size = 0;
    uint8_t *file = pak_load(name, &size);
    if (!file) {
        diag("%s: %s", name,
             pak_error == PAK_ERR_NOT_FOUND ? "no such member in the archive" : "cannot be read from the archive");
        return 1;
    }
    return level_load_buffer(file, size, name);
}

int lightmap_sample_to_light(int sample) { return std::max(sample, LIGHT_MIN); }

LightGrid light_grid_compute(int plane_type, const float *positions, int vertex_count, int32_t *sample_index)
{
    if (vertex_count < 1)
        return {0, 0};
    for (int i = 0; i < vertex_count * 3; i++)
        if (!(std::fabs(positions[i]) <= LIGHT_GRID_COORD_LIMIT))
            return {0, 0};

    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
        mins[k] = maxs[k] = positions[k];
    for (int i = 1; i < vertex_count; i++) {
        for (int k = 0; k < 3; k++) {
            float c = positions[i * 3 + k];
            if (c < mins[k])
                mins[k] = c;
            if (c > maxs[k])
                maxs[k] = c;
        }
    }

    // Walls facing along X take their columns along Z; every other face
    // along X. Walls count rows down from the top (smallest Y); floors and
    // ceilings count them from the largest Z.
    const bool wall = plane_type == 0 || plane_type == 3 || plane_type == 1 || plane_type == 4;
    const int axis = (plane_type == 0 || plane_type == 3) ? 2 : 0;
    const float min_a = mins[axis];
    const float max_a = maxs[axis];
    const int32_t width = int32_t(std::ceil(max_a / 16.0f)) - int32_t(std::floor(min_a / 16.0f)) + 1;

    int32_t height = 0;
    for (int i = 0; i < vertex_count; i++) {
        const float *p = &positions[i * 3];
        int32_t column = int32_t(std::ceil((p[axis] - min_a) / 16.0f));
        int32_t row = wall ? int32_t(std::ceil((p[1] - mins[1]) / 16.0f)) : int32_t(std::ceil((maxs[2] - p[2]) / 16.0f));
        sample_index[i] = row * width + column;
        height = std::max(height, row + 1);
    }
    return {width, height};
}
