// level_checks.h - what must hold of any loaded level's tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "level/level.h"
#include "level/textures.h"
#include "raster/bitmap.h"

inline const PolyVertex &loaded_face_vertex(int face, int i)
{
    return level.face_vertices[size_t(level.face_records[size_t(face)].first_vertex + i)];
}

inline bool power_of_two(uint32_t n) { return n && !(n & (n - 1)); }

// The facts a test knows of a level, and how many of its textures have a
// side that is not a power of two or are missing.
struct LevelFacts {
    const char *file;
    int faces, leaves, textures, vertices, nodes, max_face_vertices;
    int non_power_of_two_textures, missing_textures;
};

inline void expect_level_facts(const LevelFacts &m)
{
    EXPECT_EQ(level.face_count, m.faces);
    EXPECT_EQ(level.leaf_count, m.leaves);
    EXPECT_EQ(level.node_count, m.nodes);
    EXPECT_EQ(int(level.textures.size()), m.textures);
    EXPECT_EQ(int(level.face_vertices.size()), m.vertices);
    EXPECT_EQ(level.max_face_vertices, m.max_face_vertices);
    int odd = 0, missing = 0;
    for (const LevelTexture &t : level.textures) {
        odd += !power_of_two(t.width) || !power_of_two(t.height);
        missing += t.missing;
    }
    EXPECT_EQ(odd, m.non_power_of_two_textures);
    EXPECT_EQ(missing, m.missing_textures);
}

// The loaded level's working tables agree with its lumps: sizes, every face's
// vertices on its plane, light sampled where the grid puts it, rows inside
// the visibility lump.
inline void expect_consistent_tables()
{
    // Per-frame tables sized for this level.
    EXPECT_EQ(level.visible_leaves.size(), size_t(level.node_count) + 2);
    EXPECT_EQ(level.leaf_visible.size(), size_t(level.leaf_count));
    EXPECT_EQ(level.face_stamps.size(), size_t(level.face_count));
    EXPECT_EQ(level.poly_buffer.size(), size_t(level.max_face_vertices) + 1);
    EXPECT_GT(level.tree_depth, 0);
    EXPECT_LT(level.tree_depth, level.node_count + 1);
    EXPECT_EQ(level.node_stack.size(), 2 * size_t(level.tree_depth) + 2);

    int32_t next = 0;
    int off_plane = 0, grid_outside = 0, light_mismatch = 0;
    std::vector<float> positions;
    std::vector<int32_t> samples;
    for (int f = 0; f < level.face_count; f++) {
        const BspFace &face = level.faces[size_t(f)];
        const FaceRecord &rec = level.face_records[size_t(f)];
        ASSERT_EQ(rec.first_vertex, next);
        ASSERT_EQ(rec.vertex_count, face.edge_count);
        ASSERT_EQ(rec.texture, level.texinfo[face.texinfo].texture);
        next += rec.vertex_count;

        const BspPlane &plane = level.planes[face.plane];
        positions.clear();
        for (int i = 0; i < rec.vertex_count; i++) {
            const PolyVertex &v = loaded_face_vertex(f, i);
            // The engine-point plane test: every vertex lies on its plane.
            float tolerance = 0.05f + 1e-5f * std::fabs(plane.dist);
            off_plane += std::fabs(level_plane_dot(plane, v.x, v.y, v.z) - plane.dist) > tolerance;
            positions.insert(positions.end(), {v.x, v.y, v.z});
        }
        samples.resize(size_t(rec.vertex_count));
        if (face.light_offset == -1) {
            for (int i = 0; i < rec.vertex_count; i++)
                light_mismatch += loaded_face_vertex(f, i).c != level.unlit_light;
            continue;
        }
        light_grid_compute(plane.type, positions.data(), rec.vertex_count, samples.data());
        grid_outside += face.light_offset >= level.lighting_length;
        if (face.light_offset >= level.lighting_length)
            continue;
        // A sample past the lump's end takes its last byte.
        for (int i = 0; i < rec.vertex_count; i++) {
            const int64_t at = std::min<int64_t>(int64_t(face.light_offset) + samples[size_t(i)], level.lighting_length - 1);
            light_mismatch += loaded_face_vertex(f, i).c != lightmap_sample_to_light(level.lighting[at]);
        }
    }
    EXPECT_EQ(off_plane, 0);
    EXPECT_EQ(grid_outside, 0);
    EXPECT_EQ(light_mismatch, 0);

    for (const BspLeaf &leaf : level.leaves)
        EXPECT_TRUE(leaf.vis_offset == -1 || (leaf.vis_offset >= 0 && leaf.vis_offset < level.visibility_length));
}

inline volatile uint8_t texel_sink;

// Every Bitmap has power-of-two sides and contiguous rows, and (under the
// sanitizer) every texel its rows reach is readable.
inline void expect_drawable(int texture)
{
    for (int k = 0; k < 4; k++) {
        const Bitmap *b = texture_bitmap(texture, k);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(power_of_two(uint32_t(b->width))) << texture << "/" << k << ": " << b->width;
        EXPECT_TRUE(power_of_two(uint32_t(b->height))) << texture << "/" << k << ": " << b->height;
        for (int y = 0; y < b->height; y++) {
            ASSERT_EQ(bitmap_row(b, y), b->pixels + size_t(y) * size_t(b->width));
            for (int x = 0; x < b->width; x++)
                texel_sink = bitmap_row(b, y)[x];
        }
    }
}
