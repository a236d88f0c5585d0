// bsp_reader.cpp - reading BSP version 29 files back in tests.
#include "tests/support/bsp_reader.h"

#include <gtest/gtest.h>

#include "assets/bytes.h"

namespace bsp_reader {

// Fills b in lump order: checks the version-29 header and that every lump lies inside the file on
// a 4-byte boundary, then decodes planes, texinfo, textures, faces (each resolved through its
// surfedges and edges to vertex points), nodes, leaves, marksurfaces, the first model and the
// entities. It stops and returns false on the first structural fault.
bool read_bsp(const std::vector<uint8_t> &file, Bsp &b)
{
    // The lump() pointers used below point into this copy, so they stay valid as long as b does.
    b.file = file;
    if (file.size() < size_t(BSP_HEADER_SIZE) || read_i32le(file.data()) != 29) {
        ADD_FAILURE() << "no BSP 29 header";
        return false;
    }
    for (int i = 0; i < LUMP_COUNT; ++i) {
        // Header entry i is an offset and a length at 4 + 8 * i; for example, lump 2 is read from
        // bytes 20 and 24.
        int32_t off = read_i32le(&file[size_t(4 + i * 8)]), len = read_i32le(&file[size_t(8 + i * 8)]);
        if (off < 0 || len < 0 || !range_inside(uint64_t(off), uint64_t(len), file.size()) || off % 4) {
            ADD_FAILURE() << "lump " << i << " outside the file or unaligned";
            return false;
        }
        b.lump_offset[i] = size_t(off);
        b.lump_length[i] = size_t(len);
    }
    // Whole records in a lump. A length that is not a multiple of the record size is a non-fatal
    // failure, and the leftover bytes are dropped by the division.
    auto count = [&](int lump, size_t size) {
        EXPECT_EQ(b.lump_length[lump] % size, 0u) << "lump " << lump;
        return b.lump_length[lump] / size;
    };
    // These counts bound the vertex, edge and surfedge indices that the face pass checks.
    size_t nv = count(LUMP_VERTICES, 12), ne = count(LUMP_EDGES, 4), nse = count(LUMP_SURFEDGES, 4);
    for (size_t i = 0; i < count(LUMP_PLANES, 20); ++i) {
        const uint8_t *p = b.lump(LUMP_PLANES) + i * 20;
        b.planes.push_back({{read_f32le(p), read_f32le(p + 4), read_f32le(p + 8)}, read_f32le(p + 12), read_i32le(p + 16)});
    }
    for (size_t i = 0; i < count(LUMP_TEXINFO, 40); ++i) {
        const uint8_t *p = b.lump(LUMP_TEXINFO) + i * 40;
        Texinfo t{};
        for (int k = 0; k < 4; ++k) {
            t.s[k] = read_f32le(p + k * 4);
            t.t[k] = read_f32le(p + 16 + k * 4);
        }
        t.texture = read_i32le(p + 32);
        b.texinfo.push_back(t);
    }
    {
        const uint8_t *t = b.lump(LUMP_TEXTURES);
        size_t len = b.lump_length[LUMP_TEXTURES];
        if (len < 4)
            return false;
        int32_t n = read_i32le(t);
        // The directory holds n int32 offsets after the count. The product is taken in 64 bits, so
        // a large n cannot wrap past the check.
        if (n < 0 || !range_inside(4, uint64_t(n) * 4, len))
            return false;
        for (int32_t i = 0; i < n; ++i) {
            int32_t off = read_i32le(t + 4 + i * 4);
            if (off < 0 || !range_inside(uint64_t(off), 40, len)) {
                ADD_FAILURE() << "texture " << i << " header outside the lump";
                return false;
            }
            Texture tx{};
            tx.base = size_t(off);
            // Fields are relative to the miptex start: width at 16, height at 20, mip offsets from
            // 24. For a 64 x 64 texture, mip 2 needs 16 * 16 = 256 bytes in the lump.
            tx.width = read_u32le(t + off + 16);
            tx.height = read_u32le(t + off + 20);
            for (int k = 0; k < 4; ++k) {
                tx.offsets[k] = read_u32le(t + off + 24 + k * 4);
                uint64_t size = uint64_t(tx.width >> k) * (tx.height >> k);
                if (!range_inside(uint64_t(off) + tx.offsets[k], size, len)) {
                    ADD_FAILURE() << "texture " << i << " mip " << k << " outside the lump";
                    return false;
                }
            }
            b.textures.push_back(tx);
        }
    }
    for (size_t i = 0; i < count(LUMP_FACES, 20); ++i) {
        const uint8_t *p = b.lump(LUMP_FACES) + i * 20;
        Face f{};
        f.plane = read_u16le(p);
        f.side = read_u16le(p + 2);
        int32_t first = read_i32le(p + 4);
        int n = read_u16le(p + 8);
        f.texinfo = read_u16le(p + 10);
        f.light_offset = read_i32le(p + 16);
        // A face needs at least three surfedges, all inside the surfedge lump.
        if (first < 0 || size_t(first) + size_t(n) > nse || n < 3) {
            ADD_FAILURE() << "face " << i << " surfedges out of range";
            return false;
        }
        for (int k = 0; k < n; ++k) {
            int32_t e = read_i32le(b.lump(LUMP_SURFEDGES) + (size_t(first) + size_t(k)) * 4);
            // A negative surfedge walks its edge backwards, so the edge's second vertex (byte 2)
            // starts the side. Edge 0 is refused, since its sign cannot show a direction.
            size_t edge = size_t(e >= 0 ? e : -int64_t(e));
            if (edge == 0 || edge >= ne) {
                ADD_FAILURE() << "face " << i << " uses edge " << e;
                return false;
            }
            size_t v = read_u16le(b.lump(LUMP_EDGES) + edge * 4 + (e >= 0 ? 0 : 2));
            if (v >= nv)
                return false;
            const uint8_t *q = b.lump(LUMP_VERTICES) + v * 12;
            f.points.push_back({read_f32le(q), read_f32le(q + 4), read_f32le(q + 8)});
        }
        b.faces.push_back(f);
    }
    for (size_t i = 0; i < count(LUMP_NODES, 24); ++i) {
        const uint8_t *p = b.lump(LUMP_NODES) + i * 24;
        // Node record: plane int32, two int16 children, a box at bytes 8 to 19 (skipped), then
        // first face and face count.
        b.nodes.push_back({read_i32le(p), {read_i16le(p + 4), read_i16le(p + 6)}, read_u16le(p + 20), read_u16le(p + 22)});
    }
    for (size_t i = 0; i < count(LUMP_LEAVES, 28); ++i) {
        const uint8_t *p = b.lump(LUMP_LEAVES) + i * 28;
        Leaf l{};
        l.contents = read_i32le(p);
        l.vis_offset = read_i32le(p + 4);
        for (int k = 0; k < 3; ++k) {
            l.mins[k] = read_i16le(p + 8 + k * 2);
            l.maxs[k] = read_i16le(p + 14 + k * 2);
        }
        l.first_mark = read_u16le(p + 20);
        l.mark_count = read_u16le(p + 22);
        b.leaves.push_back(l);
    }
    for (size_t i = 0; i < count(LUMP_MARKSURFACES, 2); ++i)
        b.marks.push_back(read_u16le(b.lump(LUMP_MARKSURFACES) + i * 2));
    // Only model 0 is read: mins at 0, maxs at 12, headnode[0] at 36.
    if (count(LUMP_MODELS, 64) < 1)
        return false;
    const uint8_t *m = b.lump(LUMP_MODELS);
    for (int k = 0; k < 3; ++k) {
        b.model_mins[k] = read_f32le(m + k * 4);
        b.model_maxs[k] = read_f32le(m + 12 + k * 4);
    }
    b.root = read_i32le(m + 36);
    b.entities.assign(reinterpret_cast<const char *>(b.lump(LUMP_ENTITIES)), b.lump_length[LUMP_ENTITIES]);
    return true;
}

// Positive in front of the normal; for plane z = 0 with normal (0, 0, 1), the point (5, 5, 24)
// gives 24.
float plane_dist(const Plane &p, const float *q) { return p.n[0] * q[0] + p.n[1] * q[1] + p.n[2] * q[2] - p.d; }

int find_leaf(const Bsp &b, const float *q)
{
    // A child of 0 or more is a node; a negative child is leaf -1 - child. A point exactly on a
    // plane goes to the back child. The guard ends the walk after 10000 steps if the nodes form a
    // cycle.
    int child = b.root;
    for (int guard = 0; guard < 10000 && child >= 0; ++guard) {
        const Node &n = b.nodes[size_t(child)];
        child = n.child[plane_dist(b.planes[size_t(n.plane)], q) > 0 ? 0 : 1];
    }
    // For example, child -3 gives leaf 2.
    return -1 - child;
}

std::vector<bool> visible_set(const Bsp &b, int leaf)
{
    // Leaf 0 has no bit in a row, so decoding starts at leaf 1. A nonzero byte marks the next
    // eight leaves, lowest bit first; a zero byte is followed by a count of eight-leaf groups to
    // skip. For example, the bytes 00 02 05 skip leaves 1 to 16, then mark leaves 17 and 19.
    std::vector<bool> out(b.leaves.size(), false);
    size_t at = size_t(b.leaves[size_t(leaf)].vis_offset);
    const uint8_t *v = b.lump(LUMP_VISIBILITY);
    size_t len = b.lump_length[LUMP_VISIBILITY];
    for (size_t i = 1; i < b.leaves.size();) {
        if (at >= len) {
            ADD_FAILURE() << "row of leaf " << leaf << " runs off the lump";
            break;
        }
        uint8_t c = v[at++];
        if (c) {
            for (int bit = 0; bit < 8; ++bit, ++i)
                if ((c >> bit) & 1 && i < out.size())
                    out[i] = true;
        } else {
            if (at >= len) {
                ADD_FAILURE() << "run length missing";
                break;
            }
            i += 8 * size_t(v[at++]);
        }
    }
    return out;
}

std::vector<int> face_owners(const Bsp &b)
{
    // The first listing sets the leaf; any later listing turns the value into -2, and it stays -2
    // after that.
    std::vector<int> owner(b.faces.size(), -1);
    for (size_t l = 0; l < b.leaves.size(); ++l)
        for (int k = 0; k < b.leaves[l].mark_count; ++k) {
            int f = b.marks[size_t(b.leaves[l].first_mark + k)];
            owner[size_t(f)] = owner[size_t(f)] == -1 ? int(l) : -2;
        }
    return owner;
}

} // namespace bsp_reader
