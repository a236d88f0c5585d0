/*
 * Builds BSP level files in memory for the tests and edits existing ones lump by lump. A
 * BspBuilder collects planes, vertices, texinfos, faces with their edges and surfedges, lightmaps,
 * nodes, leaves and models in its own vectors. lump_bytes turns each table into little-endian
 * records, and build joins them, or any lump_override in their place, behind a version-29 header.
 * bsp_split_lumps and bsp_join_lumps turn a file into its lumps and back, so a test can change one
 * lump of a real level. A face must be added before its lightmap, because add_lightmap reads the
 * face's vertices and plane.
 */
#include "tests/support/bsp_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/bytes.h"

namespace {

// Each put_ helper grows the vector by the value's width and writes the value little-endian at the
// old end.
void put_u16(std::vector<uint8_t> &out, uint16_t v)
{
    size_t at = out.size();
    out.resize(at + 2);
    write_u16le(&out[at], v);
}
void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    size_t at = out.size();
    out.resize(at + 4);
    write_u32le(&out[at], v);
}
void put_i32(std::vector<uint8_t> &out, int32_t v) { put_u32(out, uint32_t(v)); }
// The int16_t cast wraps values outside -32768..32767, so a node child of -1 is stored as 0xFFFF,
// and one of 40000 would come out as -25536.
void put_i16(std::vector<uint8_t> &out, int32_t v) { put_u16(out, uint16_t(int16_t(v))); }
void put_f32(std::vector<uint8_t> &out, float v)
{
    size_t at = out.size();
    out.resize(at + 4);
    write_f32le(&out[at], v);
}

} // namespace

BspBuilderTexture bsp_pattern_texture(const std::string &name, uint32_t width, uint32_t height)
{
    BspBuilderTexture t;
    t.name = name;
    t.width = width;
    t.height = height;
    // Four mip levels, each halving both sides by shifting: 32 x 16 gives 32x16, 16x8, 8x4 and
    // 4x2, and a side under 8 leaves the smallest level with zero texels.
    for (int k = 0; k < 4; k++) {
        uint32_t w = width >> k, h = height >> k;
        t.mips[k].resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++)
                t.mips[k][size_t(y) * w + x] = bsp_pattern_texel(x, y, k);
    }
    return t;
}

int BspBuilder::add_plane(float nx, float ny, float nz, float dist, int32_t type)
{
    planes.push_back(BspPlane{{nx, ny, nz}, dist, type});
    return int(planes.size()) - 1;
}

int BspBuilder::add_vertex(float qx, float qy, float qz)
{
    vertices.insert(vertices.end(), {qx, qy, qz});
    // vertices is a flat x, y, z list, so the new vertex's index is the number of triples less
    // one.
    return int(vertices.size() / 3) - 1;
}

int BspBuilder::add_texinfo(std::array<float, 4> s, std::array<float, 4> t, int32_t texture)
{
    BspTexinfo ti{};
    for (int k = 0; k < 4; k++) {
        ti.s[k] = s[size_t(k)];
        ti.t[k] = t[size_t(k)];
    }
    ti.texture = texture;
    texinfo.push_back(ti);
    return int(texinfo.size()) - 1;
}

// Every point becomes a new vertex, so faces never share vertices. Edge i runs from point i to
// point i+1, wrapping to point 0, and all surfedges are positive, so walking them gives the points
// in the order passed. Ids and edge_count are cut to 16 bits. The face has no lightmap (offset -1)
// until add_lightmap is called.
int BspBuilder::add_face(uint16_t plane, uint16_t side, uint16_t texinfo_index,
                         const std::vector<std::array<float, 3>> &points)
{
    BspFace face{};
    face.plane = plane;
    face.side = side;
    face.first_surfedge = int32_t(surfedges.size());
    face.edge_count = uint16_t(points.size());
    face.texinfo = texinfo_index;
    face.light_offset = -1;
    std::vector<uint16_t> ids;
    for (const auto &p : points)
        ids.push_back(uint16_t(add_vertex(p[0], p[1], p[2])));
    for (size_t i = 0; i < ids.size(); i++) {
        edges.push_back({ids[i], ids[(i + 1) % ids.size()]});
        surfedges.push_back(int32_t(edges.size()) - 1);
    }
    faces.push_back(face);
    return int(faces.size()) - 1;
}

std::vector<float> BspBuilder::face_positions(int face) const
{
    const BspFace &f = faces[size_t(face)];
    std::vector<float> out;
    for (int i = 0; i < f.edge_count; i++) {
        int32_t e = surfedges[size_t(f.first_surfedge + i)];
        // A negative surfedge names its edge reversed, so the edge's second vertex is taken.
        uint16_t v = e >= 0 ? edges[size_t(e)][0] : edges[size_t(-e)][1];
        const float *q = &vertices[size_t(v) * 3];
        // Positions are reordered as (x, -z, y): the file vertex (0, 128, 64) becomes (0, -64,
        // 128).
        out.insert(out.end(), {q[0], -q[2], q[1]});
    }
    return out;
}

// The lightmap is as large as the light grid computed from the face's plane type and positions. It
// is filled with one value and appended at the end of the lighting bytes. Calling this twice for a
// face appends a second block and repoints the face to it.
int32_t BspBuilder::add_lightmap(int face, uint8_t value)
{
    std::vector<float> positions = face_positions(face);
    std::vector<int32_t> samples(positions.size() / 3);
    LightGrid grid = light_grid_compute(planes[faces[size_t(face)].plane].type, positions.data(),
                                        int(samples.size()), samples.data());
    int32_t offset = int32_t(lighting.size());
    lighting.insert(lighting.end(), size_t(grid.width) * size_t(grid.height), value);
    faces[size_t(face)].light_offset = offset;
    return offset;
}

int BspBuilder::add_node(int32_t plane, int32_t front, int32_t back, uint16_t first_face, uint16_t face_count)
{
    BspNode node{};
    node.plane = plane;
    node.children[0] = front;
    node.children[1] = back;
    node.first_face = first_face;
    node.face_count = face_count;
    nodes.push_back(node);
    return int(nodes.size()) - 1;
}

int BspBuilder::add_leaf(int32_t vis_offset, uint16_t first_marksurface, uint16_t marksurface_count,
                         int32_t contents)
{
    leaves.push_back(BspLeaf{contents, vis_offset, first_marksurface, marksurface_count});
    return int(leaves.size()) - 1;
}

std::vector<uint8_t> BspBuilder::lump_bytes(int lump) const
{
    std::vector<uint8_t> out;
    switch (lump) {
    // The entities text is stored with a terminating NUL.
    case LUMP_ENTITIES:
        out.assign(entities.begin(), entities.end());
        out.push_back(0);
        break;
    case LUMP_PLANES:
        // Each plane is 20 bytes: the normal, the distance and the type.
        for (const BspPlane &p : planes) {
            for (float n : p.normal)
                put_f32(out, n);
            put_f32(out, p.dist);
            put_i32(out, p.type);
        }
        break;
    case LUMP_TEXTURES: {
        // With no textures the lump stays empty instead of holding a zero count.
        if (textures.empty())
            break;
        put_i32(out, int32_t(textures.size()));
        // Makes room for the offset table after the count: with 2 textures the table ends at byte
        // 12, where the first texture's header goes. Offsets count from the lump's start, and a
        // missing texture's entry is -1.
        out.resize(4 + 4 * textures.size());
        for (size_t i = 0; i < textures.size(); i++) {
            const BspBuilderTexture &t = textures[i];
            if (t.missing) {
                write_u32le(&out[4 + 4 * i], uint32_t(-1));
                continue;
            }
            write_u32le(&out[4 + 4 * i], uint32_t(out.size()));
            size_t header = out.size();
            out.resize(header + 16, 0);
            // The name field is 16 zero bytes, and at most 15 characters are copied into it, so a
            // NUL always follows the name.
            std::memcpy(&out[header], t.name.data(), std::min<size_t>(t.name.size(), 15));
            put_u32(out, t.width);
            put_u32(out, t.height);
            // Mip offsets count from the texture's header, which is 40 bytes: 16 of name, then
            // width, height and the four offsets. A 64 x 64 texture has its mips at 40, 4136, 5160
            // and 5416.
            uint32_t at = 40;
            for (int k = 0; k < 4; k++) {
                put_u32(out, at);
                at += uint32_t(t.mips[k].size());
            }
            for (int k = 0; k < 4; k++)
                out.insert(out.end(), t.mips[k].begin(), t.mips[k].end());
            // Pads each texture to a multiple of 4 bytes so the next header starts aligned.
            while (out.size() % 4)
                out.push_back(0);
        }
        break;
    }
    case LUMP_VERTICES:
        for (float v : vertices)
            put_f32(out, v);
        break;
    case LUMP_VISIBILITY:
        out = visibility;
        break;
    case LUMP_NODES:
        // A 24-byte node: plane, two 16-bit children, six zero bounds, first face and face count.
        for (const BspNode &n : nodes) {
            put_i32(out, n.plane);
            put_i16(out, n.children[0]);
            put_i16(out, n.children[1]);
            for (int k = 0; k < 6; k++)
                put_i16(out, 0);
            put_u16(out, n.first_face);
            put_u16(out, n.face_count);
        }
        break;
    case LUMP_TEXINFO:
        // A 40-byte texinfo: the s and t vectors, the texture and zero flags.
        for (const BspTexinfo &t : texinfo) {
            for (float s : t.s)
                put_f32(out, s);
            for (float v : t.t)
                put_f32(out, v);
            put_i32(out, t.texture);
            put_i32(out, 0);
        }
        break;
    case LUMP_FACES:
        // A 20-byte face. Its light offset sits at byte 16, where tests patch it in place.
        for (const BspFace &f : faces) {
            put_u16(out, f.plane);
            put_u16(out, f.side);
            put_i32(out, f.first_surfedge);
            put_u16(out, f.edge_count);
            put_u16(out, f.texinfo);
            put_u32(out, 0); // styles
            put_i32(out, f.light_offset);
        }
        break;
    case LUMP_LIGHTING:
        out = lighting;
        break;
    case LUMP_LEAVES:
        // A 28-byte leaf: contents, visibility offset, six zero bounds, marksurface range and four
        // zero ambient bytes.
        for (const BspLeaf &l : leaves) {
            put_i32(out, l.contents);
            put_i32(out, l.vis_offset);
            for (int k = 0; k < 6; k++)
                put_i16(out, 0);
            put_u16(out, l.first_marksurface);
            put_u16(out, l.marksurface_count);
            put_u32(out, 0); // ambient
        }
        break;
    case LUMP_MARKSURFACES:
        for (uint16_t m : marksurfaces)
            put_u16(out, m);
        break;
    case LUMP_EDGES:
        for (const auto &e : edges) {
            put_u16(out, e[0]);
            put_u16(out, e[1]);
        }
        break;
    case LUMP_SURFEDGES:
        for (int32_t e : surfedges)
            put_i32(out, e);
        break;
    case LUMP_MODELS:
        // One 64-byte model per head node. Each has the same bounds, a zero origin, zero other
        // head nodes, leaves.size() - 1 visible leaves, and every face starting from face 0.
        for (int32_t head : model_headnodes) {
            for (float m : model_mins)
                put_f32(out, m);
            for (float m : model_maxs)
                put_f32(out, m);
            for (int k = 0; k < 3; k++)
                put_f32(out, 0); // origin
            put_i32(out, head);
            for (int k = 0; k < 3; k++)
                put_i32(out, 0);
            put_i32(out, int32_t(leaves.size()) - 1);
            put_i32(out, 0);
            put_i32(out, int32_t(faces.size()));
        }
        break;
    default:
        break;
    }
    return out;
}

std::vector<uint8_t> BspBuilder::build() const
{
    std::array<std::vector<uint8_t>, LUMP_COUNT> lumps;
    for (int i = 0; i < LUMP_COUNT; i++)
        lumps[size_t(i)] = lump_override[i] ? *lump_override[i] : lump_bytes(i);
    return bsp_join_lumps(lumps);
}

std::array<std::vector<uint8_t>, LUMP_COUNT> bsp_split_lumps(const std::vector<uint8_t> &file)
{
    std::array<std::vector<uint8_t>, LUMP_COUNT> lumps;
    // A file shorter than the header gives all lumps empty.
    if (file.size() < size_t(BSP_HEADER_SIZE))
        return lumps;
    for (int i = 0; i < LUMP_COUNT; i++) {
        const int64_t offset = bsp_lump_offset(file, i), length = bsp_lump_length(file, i);
        // A lump whose offset or length is negative, or whose range runs past the file, stays
        // empty and is not read.
        if (offset >= 0 && length >= 0 && offset + length <= int64_t(file.size()))
            lumps[size_t(i)].assign(file.begin() + offset, file.begin() + offset + length);
    }
    return lumps;
}

std::vector<uint8_t> bsp_join_lumps(const std::array<std::vector<uint8_t>, LUMP_COUNT> &lumps)
{
    std::vector<uint8_t> file(BSP_HEADER_SIZE, 0);
    // Version 29 goes first. The directory holds the offset, then the length, of each lump at 4 +
    // 8 * lump.
    write_u32le(&file[0], 29);
    for (int i = 0; i < LUMP_COUNT; i++) {
        const std::vector<uint8_t> &bytes = lumps[size_t(i)];
        // Zero padding before each lump puts it on a 4-byte boundary. The recorded length is the
        // unpadded size, so a 6-byte lump at offset 200 is followed by the next lump at 208.
        while (file.size() % 4)
            file.push_back(0);
        bsp_set_lump(file, i, int32_t(file.size()), int32_t(bytes.size()));
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

BspBuilder bsp_small_level()
{
    BspBuilder b;
    // A worldspawn, then a player start at 64 64 24.
    b.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                 "{\n\"classname\" \"info_player_start\"\n\"origin\" \"64 64 24\"\n}\n";
    // Three planes: the floor z = 0 (type 2), the wall x = 0 (type 0) and y = 128 (type 1).
    b.add_plane(0, 0, 1, 0, 2);
    b.add_plane(1, 0, 0, 0, 0);
    b.add_plane(0, 1, 0, 128, 1);
    b.textures.push_back(bsp_pattern_texture("floor", 64, 64));
    b.textures.push_back(bsp_pattern_texture("wall", 32, 16));
    b.add_texinfo({1, 0, 0, 0}, {0, -1, 0, 0}, 0);
    b.add_texinfo({0, 1, 0, 8}, {0, 0, -1, 4}, 1);
    // A 128 x 128 floor square, a 128 x 64 wall on x = 0, and a triangle on y = 128 with side 1.
    b.add_face(0, 0, 0, {{0, 0, 0}, {0, 128, 0}, {128, 128, 0}, {128, 0, 0}});
    b.add_face(1, 0, 1, {{0, 0, 0}, {0, 0, 64}, {0, 128, 64}, {0, 128, 0}});
    b.add_face(2, 1, 1, {{0, 128, 0}, {64, 128, 64}, {128, 128, 0}});
    // Only the floor and the wall get lightmaps, so the triangle keeps offset -1.
    b.add_lightmap(0, 200);
    b.add_lightmap(1, 100);
    b.marksurfaces = {0, 1, 2};
    // Node 0 splits on the floor plane with node 1 as its front child. Each node carries one face:
    // faces 0 and 1.
    b.add_node(0, 1, -1, 0, 1);
    b.add_node(1, -2, -1, 1, 1);
    // Leaf 0 has visibility offset -1 and no marksurfaces. Leaf 1 reads the single visibility byte
    // at offset 0 and lists all three faces through the marksurfaces.
    b.add_leaf(-1, 0, 0, -2);
    b.add_leaf(0, 0, 3);
    b.visibility = {0x01};
    b.model_headnodes = {0};
    return b;
}

// An empty file still gets a 1-byte allocation, so the loader is handed a malloc'd buffer even for
// size 0.
uint8_t *bsp_malloc_copy(const std::vector<uint8_t> &file)
{
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(file.empty() ? 1 : file.size()));
    if (!file.empty())
        std::memcpy(copy, file.data(), file.size());
    return copy;
}

int bsp_load(const std::vector<uint8_t> &file, const char *name)
{
    // The malloc'd copy goes to the loader, and bsp_load does not free it.
    return level_load_buffer(bsp_malloc_copy(file), file.size(), name);
}

std::vector<uint8_t> bsp_read_file(const std::string &path)
{
    std::vector<uint8_t> bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty vector, the same as an empty file. A read error
    // ends the loop and keeps the bytes read so far.
    if (!f)
        return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// Lump i's directory entry has its offset at 4 + 8 * i and its length at 8 + 8 * i. The file must
// hold the whole header, which bsp_split_lumps checks before calling these.
int32_t bsp_lump_offset(const std::vector<uint8_t> &file, int lump) { return read_i32le(&file[4 + 8 * size_t(lump)]); }
int32_t bsp_lump_length(const std::vector<uint8_t> &file, int lump) { return read_i32le(&file[8 + 8 * size_t(lump)]); }

void bsp_set_lump(std::vector<uint8_t> &file, int lump, int32_t offset, int32_t length)
{
    write_u32le(&file[4 + 8 * size_t(lump)], uint32_t(offset));
    write_u32le(&file[8 + 8 * size_t(lump)], uint32_t(length));
}
