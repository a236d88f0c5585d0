// Level loading: the project's levels, the decoded tables and the light grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "assets/pak.h"
#include "level/level.h"
#include "level/textures.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/level_checks.h"
#include "tests/support/temp_pak.h"

namespace {

class LevelLoad : public ::testing::Test {
protected:
    void SetUp() override { settings_reset(); }
    void TearDown() override
    {
        level_unload();
        settings_reset();
    }
};

const PolyVertex &face_vertex(int face, int i)
{
    return level.face_vertices[size_t(level.face_records[size_t(face)].first_vertex + i)];
}

// ---------------------------------------------------------------------------
// The project's levels: level_0 and the fixture that carries what levels made
// elsewhere carry (faces of 20 vertices, textures of odd sizes and a missing
// one, a leaf without a visibility row)

TEST_F(LevelLoad, ProjectLevelsLoadWithConsistentTables)
{
    const LevelFacts features = {"features", 28, 3, 5, 144, 29, 20, 2, 1};
    for (const LevelSource &source : project_levels()) {
        SCOPED_TRACE(source.name);
        testing::internal::CaptureStderr();
        ASSERT_EQ(bsp_load(level_source_bytes(source), source.name.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(level.loaded, 1);
        if (source.name == features.file) {
            expect_level_facts(features);
            EXPECT_EQ(level.leaves[2].vis_offset, -1); // room B: no row of its own
        }
        EXPECT_NE(std::strstr(level.entities, "info_player_start"), nullptr);
        EXPECT_EQ(level.unlit_light, 5);
        expect_consistent_tables();
    }
}

// ---------------------------------------------------------------------------
// The small fixture: what each table holds

TEST_F(LevelLoad, VerticesInEngineCoordinatesWithTextureCoordinates)
{
    ASSERT_EQ(bsp_load(bsp_small_level().build()), 0);
    ASSERT_EQ(level.face_count, 3);
    // Floor quad: file (qx, qy, 0) -> engine (qx, 0, qy); u = qx, v = -qy.
    const float floor[4][3] = {{0, 0, 0}, {0, 0, 128}, {128, 0, 128}, {128, 0, 0}};
    for (int i = 0; i < 4; i++) {
        const PolyVertex &v = face_vertex(0, i);
        EXPECT_EQ(v.x, floor[i][0]);
        EXPECT_EQ(v.y, floor[i][1]);
        EXPECT_EQ(v.z, floor[i][2]);
        EXPECT_EQ(v.u, floor[i][0]);
        EXPECT_EQ(v.v, -floor[i][2]);
    }
    // Wall quad on x = 0: file z up is engine -Y; u = qy + 8, v = -qz + 4.
    const PolyVertex &top = face_vertex(1, 2); // file (0, 128, 64)
    EXPECT_EQ(top.x, 0);
    EXPECT_EQ(top.y, -64);
    EXPECT_EQ(top.z, 128);
    EXPECT_EQ(top.u, 136);
    EXPECT_EQ(top.v, -60);
    EXPECT_EQ(level.face_records[2].texture, 1);
    EXPECT_STREQ(level.entities, bsp_small_level().entities.c_str());
}

TEST_F(LevelLoad, WorkingTablesSizedAtLoad)
{
    ASSERT_EQ(bsp_load(bsp_small_level().build()), 0);
    EXPECT_EQ(level.tree_depth, 2);
    EXPECT_EQ(level.node_stack.size(), 6u);
    EXPECT_EQ(level.node_stack_top, 0);
    EXPECT_EQ(level.visible_leaves.size(), 4u);
    EXPECT_EQ(level.poly_buffer.size(), 5u);
    EXPECT_EQ(level.leaf_visible, std::vector<uint8_t>(2, 0));
    EXPECT_EQ(level.face_stamps, std::vector<int32_t>(3, 0));
    EXPECT_EQ(level.root, 0);
}

TEST_F(LevelLoad, LightFromLightmapOrUnlitValue)
{
    struct Case {
        int driver;
        int floor_light, wall_light, unlit_light;
    };
    // Floor lightmap 200, wall 100, the triangle has none: one light under
    // both drivers.
    for (Case c : {Case{0, 200, 100, 5}, Case{1, 200, 100, 5}}) {
        SCOPED_TRACE(c.driver);
        Settings.driver = c.driver;
        ASSERT_EQ(bsp_load(bsp_small_level().build()), 0);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(face_vertex(0, i).c, c.floor_light);
            EXPECT_EQ(face_vertex(1, i).c, c.wall_light);
        }
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(face_vertex(2, i).c, c.unlit_light);
        EXPECT_EQ(Settings.nolight, 0);
    }
}

// A lightmap whose grid runs past the end of the lighting lump (the last one,
// a sample or more short): the level loads, and the samples past the end take
// the lump's last byte; nothing past it is read.
TEST_F(LevelLoad, LightGridPastTheLumpsEndTakesItsLastByte)
{
    BspBuilder b = bsp_small_level();
    // Face 1's lightmap is the last of the lump: 1 short, then all but 1 left.
    const int32_t offset = b.faces[1].light_offset;
    const size_t grid = b.lighting.size() - size_t(offset);
    for (size_t keep : {grid - 1, size_t(1)}) {
        SCOPED_TRACE(keep);
        BspBuilder cut = b;
        cut.lighting.resize(size_t(offset) + keep);
        for (size_t i = 0; i < keep; i++)
            cut.lighting[size_t(offset) + i] = uint8_t(10 + i);
        ASSERT_EQ(bsp_load(cut.build()), 0);
        const FaceRecord &rec = level.face_records[1];
        std::vector<float> positions = cut.face_positions(1);
        std::vector<int32_t> samples(size_t(rec.vertex_count));
        light_grid_compute(level.planes[cut.faces[1].plane].type, positions.data(), rec.vertex_count, samples.data());
        bool past_the_end = false;
        for (int i = 0; i < rec.vertex_count; i++) {
            const size_t sample = std::min(size_t(samples[size_t(i)]), keep - 1);
            past_the_end |= size_t(samples[size_t(i)]) >= keep;
            EXPECT_EQ(face_vertex(1, i).c, lightmap_sample_to_light(10 + int(sample))) << i;
        }
        EXPECT_TRUE(past_the_end) << "the case must reach past the lump";
    }
}

TEST_F(LevelLoad, NoLightDataTurnsLightingOff)
{
    BspBuilder b = bsp_small_level();
    b.lighting.clear();
    for (BspFace &f : b.faces)
        f.light_offset = -1;
    ASSERT_EQ(bsp_load(b.build()), 0);
    EXPECT_EQ(level.unlit_light, 255);
    EXPECT_EQ(Settings.nolight, 1);
    for (const PolyVertex &v : level.face_vertices)
        EXPECT_EQ(v.c, 255);
}

TEST_F(LevelLoad, LightmapSampleToLight)
{
    struct Case {
        int driver, sample, light;
    };
    const Case cases[] = {{0, 0, 5}, {0, 4, 5}, {0, 5, 5}, {0, 6, 6}, {0, 255, 255},
                          {1, 0, 5}, {1, 4, 5}, {1, 5, 5}, {1, 6, 6}, {1, 255, 255}};
    for (Case c : cases) {
        Settings.driver = c.driver;
        EXPECT_EQ(lightmap_sample_to_light(c.sample), c.light) << c.driver << " " << c.sample;
    }
}

TEST_F(LevelLoad, GlideScalesTextureCoordinatesToTheTextureSize)
{
    Settings.driver = DRIVER_GLIDE;
    ASSERT_EQ(bsp_load(bsp_small_level().build()), 0);
    // Floor texture 64 x 64: u = qx / 64 * 256 (256 spans a texture); wall
    // texture 32 x 16.
    EXPECT_FLOAT_EQ(face_vertex(0, 2).u, 128.0f / 64.0f * 256.0f);
    EXPECT_FLOAT_EQ(face_vertex(0, 2).v, -128.0f / 64.0f * 256.0f);
    EXPECT_FLOAT_EQ(face_vertex(1, 2).u, 136.0f / 32.0f * 256.0f);
    EXPECT_FLOAT_EQ(face_vertex(1, 2).v, -60.0f / 16.0f * 256.0f);
}

TEST_F(LevelLoad, NegativeSurfedgeTakesTheSecondVertex)
{
    BspBuilder b = bsp_small_level();
    // Rebuild the triangle from reversed edges walked backwards: the same
    // vertices in the same order, but only if the second vertex is taken.
    BspFace &tri = b.faces[2];
    for (int i = 0; i < tri.edge_count; i++) {
        int32_t &se = b.surfedges[size_t(tri.first_surfedge + i)];
        std::array<uint16_t, 2> e = b.edges[size_t(se)];
        b.edges.push_back({e[1], e[0]});
        se = -int32_t(b.edges.size() - 1);
    }
    ASSERT_EQ(bsp_load(b.build()), 0);
    const float expect[3][3] = {{0, 0, 128}, {64, -64, 128}, {128, 0, 128}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(face_vertex(2, i).x, expect[i][0]) << i;
        EXPECT_EQ(face_vertex(2, i).y, expect[i][1]) << i;
        EXPECT_EQ(face_vertex(2, i).z, expect[i][2]) << i;
    }
}

TEST_F(LevelLoad, FloorLightmapRowsCountFromTheLargestZ)
{
    BspBuilder b = bsp_small_level();
    // Floor grid: 9 x 9 samples at offset 0; sample i holds 10 + i.
    for (int i = 0; i < 81; i++)
        b.lighting[size_t(i)] = uint8_t(10 + i);
    ASSERT_EQ(bsp_load(b.build()), 0);
    // Engine (0,0,0): row 8, column 0; (0,0,128): row 0; (128,0,128): column 8; (128,0,0): 8, 8.
    const int expect[4] = {10 + 72, 10 + 0, 10 + 8, 10 + 80};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(face_vertex(0, i).c, expect[i]) << i;
}

TEST(LightGrid, ColumnsRowsAndWidth)
{
    struct Case {
        const char *what;
        int type;
        std::vector<float> positions; // engine x, y, z
        LightGrid grid;
        std::vector<int32_t> samples;
    };
    const Case cases[] = {
        // Wall facing X: columns along Z, rows down from the smallest Y.
        {"type 0", 0, {5, -40, 8, 5, -40, 40, 5, 0, 40}, {4, 4}, {0, 2, 14}},
        {"type 3", 3, {5, -40, 8, 5, -40, 40, 5, 0, 40}, {4, 4}, {0, 2, 14}},
        // Wall facing Y: columns along X.
        {"type 1", 1, {8, -40, 5, 40, -40, 5, 40, 0, 5}, {4, 4}, {0, 2, 14}},
        {"type 4", 4, {8, -40, 5, 40, -40, 5, 40, 0, 5}, {4, 4}, {0, 2, 14}},
        // Floor: columns along X, rows counted from the largest Z.
        {"type 2", 2, {8, 0, 40, 40, 0, 40, 40, 0, 8}, {4, 3}, {0, 2, 10}},
        {"type 5", 5, {8, 0, 40, 40, 0, 40, 40, 0, 8}, {4, 3}, {0, 2, 10}},
        {"other", 7, {8, 0, 40, 40, 0, 40, 40, 0, 8}, {4, 3}, {0, 2, 10}},
        // Negative coordinates: floor(-24 / 16) = -2, ceil(-1 / 16) = 0.
        {"negative", 2, {-24, 0, 0, -1, 0, 0}, {3, 1}, {0, 2}},
        // Width uses the floored minimum; columns the unrounded one.
        {"width", 2, {15, 0, 0, 17, 0, 0}, {3, 1}, {0, 1}},
        {"one point", 0, {3, 3, 3}, {2, 1}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int n = int(c.positions.size() / 3);
        std::vector<int32_t> samples(size_t(n), -1);
        LightGrid g = light_grid_compute(c.type, c.positions.data(), n, samples.data());
        EXPECT_EQ(g.width, c.grid.width);
        EXPECT_EQ(g.height, c.grid.height);
        EXPECT_EQ(samples, c.samples);
    }
}

TEST(LightGrid, UnusableInputGivesNoGrid)
{
    int32_t sample = 0;
    float nan_point[3] = {0, std::nanf(""), 0};
    float far_point[3] = {0, 0, 1e9f};
    EXPECT_EQ(light_grid_compute(0, nan_point, 0, &sample).width, 0);
    EXPECT_EQ(light_grid_compute(0, nan_point, 1, &sample).width, 0);
    EXPECT_EQ(light_grid_compute(0, far_point, 1, &sample).width, 0);
}

TEST_F(LevelLoad, LoadsTheArchiveMember)
{
    ASSERT_EQ(install_pak({{"level_0.bsp", bsp_small_level().build()}, {"other.bsp", bytes_of("junk")}}), 0);
    ASSERT_EQ(level_load("level_0.bsp"), 0);
    EXPECT_EQ(level.loaded, 1);
    EXPECT_EQ(level.face_count, 3);

    // A missing member and a member that is no level both fail, and leave no level.
    struct Case {
        const char *name;
        int32_t pak_error;
    };
    for (Case c : {Case{"missing.bsp", PAK_ERR_NOT_FOUND}, Case{"other.bsp", 0}}) {
        pak_error = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(level_load(c.name), 1) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.name), std::string::npos) << err;
        EXPECT_EQ(pak_error, c.pak_error) << c.name;
        EXPECT_EQ(level.loaded, 0);
    }
}

// ---------------------------------------------------------------------------
// Levels that are unusual but valid

TEST_F(LevelLoad, MissingVisibilityRowsLoad)
{
    BspBuilder b = bsp_small_level();
    b.leaves[1].vis_offset = -1;
    b.visibility.clear();
    ASSERT_EQ(bsp_load(b.build()), 0);
    EXPECT_EQ(level.visibility_length, 0);
    EXPECT_EQ(level.leaves[1].vis_offset, -1);
}

TEST_F(LevelLoad, VisibilityRowOutsideTheLumpBecomesNoRow)
{
    BspBuilder b = bsp_small_level();
    b.leaves[1].vis_offset = 1; // the lump is 1 byte long
    testing::internal::CaptureStderr();
    ASSERT_EQ(bsp_load(b.build()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("visibility"), std::string::npos) << err;
    EXPECT_EQ(level.leaves[1].vis_offset, -1);
}

TEST_F(LevelLoad, LoadingAnotherLevelReplacesTheFirst)
{
    BspBuilder big = bsp_small_level();
    big.add_face(0, 0, 0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}});
    ASSERT_EQ(bsp_load(big.build()), 0);
    EXPECT_EQ(level.face_count, 4);
    EXPECT_EQ(level.poly_buffer.size(), 6u);
    // Loading the same level again, and then a smaller one: every table is
    // the new level's, and (under the sanitizer) nothing of the old leaks.
    ASSERT_EQ(bsp_load(big.build()), 0);
    EXPECT_EQ(level.face_count, 4);
    ASSERT_EQ(bsp_load(bsp_small_level().build()), 0);
    EXPECT_EQ(level.face_count, 3);
    EXPECT_EQ(level.face_records.size(), 3u);
    EXPECT_EQ(level.face_vertices.size(), 11u);
    EXPECT_EQ(level.poly_buffer.size(), 5u);
    EXPECT_EQ(texture_count, 2);
}

} // namespace
