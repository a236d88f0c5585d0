// synthetic_level.h - small levels written straight into the global `level`,
// without a file or the loader, for tests of traversal and rendering.
//
//   SyntheticLevel s;
//   int p = s.plane(1, 0, 0, 100);                  // qx = 100
//   s.leaf();                                       // leaf 0: solid
//   int a = s.leaf(), b = s.leaf();
//   s.node(p, SyntheticLevel::leaf_child(a), SyntheticLevel::leaf_child(b));
//   s.finish();                                     // sizes the working tables
//
// Header-only: it needs nothing beyond the engine library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "level/level.h"
#include "level/textures.h"
#include "raster/bitmap.h"

struct SyntheticLevel {
    std::vector<std::vector<int>> leaf_faces;
    std::vector<uint8_t> visibility;

    SyntheticLevel()
    {
        level_unload();
        texture_stores().clear();
    }

    static int32_t leaf_child(int leaf) { return -1 - leaf; }

    // A plane in file coordinates: normal . (qx, qy, qz) against dist.
    int plane(float nx, float ny, float nz, float dist, int32_t type = 0)
    {
        level.planes.push_back({{nx, ny, nz}, dist, type});
        return int(level.planes.size()) - 1;
    }

    // Children: a node index, or leaf_child(leaf). The first node is the root.
    int node(int32_t plane_index, int32_t front, int32_t back)
    {
        level.nodes.push_back({plane_index, {front, back}, 0, 0});
        return int(level.nodes.size()) - 1;
    }

    int leaf(int32_t vis_offset = -1)
    {
        level.leaves.push_back({-1, vis_offset, 0, 0});
        leaf_faces.emplace_back();
        return int(level.leaves.size()) - 1;
    }

    // A face on `plane_index` with vertices in engine coordinates (x, y, z,
    // u, v, c each), drawn with `texture`.
    int face(int plane_index, int side, const std::vector<PolyVertex> &vertices, int texture = 0)
    {
        BspFace f{};
        f.plane = uint16_t(plane_index);
        f.side = uint16_t(side);
        f.edge_count = uint16_t(vertices.size());
        f.light_offset = -1;
        level.faces.push_back(f);
        level.face_records.push_back({int32_t(level.face_vertices.size()), int32_t(vertices.size()), texture});
        level.face_vertices.insert(level.face_vertices.end(), vertices.begin(), vertices.end());
        return int(level.faces.size()) - 1;
    }

    void leaf_holds(int leaf_index, std::vector<int> faces) { leaf_faces[size_t(leaf_index)] = std::move(faces); }

    // `textures` square textures of `size` texels, mip k (size >> k) square,
    // every texel of texture t equal to colour(t).
    static std::vector<std::vector<uint8_t>> &texture_stores()
    {
        static std::vector<std::vector<uint8_t>> stores;
        return stores;
    }
    void textures(int count, int size, uint8_t (*colour)(int texture))
    {
        surface_textures_free();
        for (int t = 0; t < count; t++) {
            for (int k = 0; k < 4; k++) {
                int side = std::max(size >> k, 1);
                Bitmap *bitmap = bitmap_create(8, side, side);
                texture_stores().emplace_back(size_t(side) * size_t(side), colour(t));
                bitmap_attach(bitmap, texture_stores().back().data(), true);
                texture_bitmaps.push_back(bitmap);
            }
        }
        texture_count = count;
    }

    // Counts, marksurfaces and the working tables, sized as the loader does.
    void finish()
    {
        level.marksurfaces.clear();
        for (size_t i = 0; i < leaf_faces.size(); i++) {
            level.leaves[i].first_marksurface = uint16_t(level.marksurfaces.size());
            level.leaves[i].marksurface_count = uint16_t(leaf_faces[i].size());
            for (int f : leaf_faces[i])
                level.marksurfaces.push_back(uint16_t(f));
        }
        level.plane_count = int32_t(level.planes.size());
        level.node_count = int32_t(level.nodes.size());
        level.face_count = int32_t(level.faces.size());
        level.leaf_count = int32_t(level.leaves.size());
        level.root = 0;
        level.visibility = visibility.empty() ? nullptr : visibility.data();
        level.visibility_length = int32_t(visibility.size());
        level.tree_depth = depth(0);
        level.max_face_vertices = 0;
        for (const FaceRecord &r : level.face_records)
            level.max_face_vertices = std::max(level.max_face_vertices, r.vertex_count);
        level_size_working_tables(level);
        level.unlit_light = 255;
        level.loaded = 1;
    }

    // Nodes on the longest path from `node` down (the tree must be a tree).
    int depth(int32_t node) const
    {
        if (node < 0 || size_t(node) >= level.nodes.size())
            return 0;
        const BspNode &n = level.nodes[size_t(node)];
        return 1 + std::max(depth(n.children[0]), depth(n.children[1]));
    }

    // Index of a leaf pointer in level.leaves.
    static int leaf_index(const BspLeaf *leaf) { return int(leaf - level.leaves.data()); }
};
