// Real levels load: the facts known of the shared maps, consistent tables and
// drawable textures on every level of the folder, the accelerated driver's
// texture memory, and the loader's memory error on a large level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "level/glide_textures.h"
#include "level/level.h"
#include "level/textures.h"
#include "platform/glide/glide.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/level_checks.h"
#include "tests/support/testdata.h"

namespace {

class RealLevel : public ::testing::TestWithParam<LevelSource> {
protected:
    void SetUp() override { settings_reset(); }
    void TearDown() override
    {
        level_unload();
        settings_reset();
    }
};

TEST_P(RealLevel, LoadsWithConsistentTablesAndDrawableTextures)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(bsp_load(level_source_bytes(GetParam()), GetParam().name.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(level.loaded, 1);
    EXPECT_NE(std::strstr(level.entities, "info_player_start"), nullptr);
    EXPECT_EQ(level.unlit_light, 5);
    expect_consistent_tables();
    ASSERT_EQ(texture_count, int(level.textures.size()));
    for (int t = 0; t < texture_count; t++)
        expect_drawable(t);
}

INSTANTIATE_TEST_SUITE_P(RealLevels, RealLevel, ::testing::ValuesIn(real_levels()), level_source_name);

// What is known of each of the shared maps.
TEST(RealLevelFacts, SharedMapsHoldWhatTheyAreKnownToHold)
{
    const LevelFacts maps[] = {
        {"pd_heal.bsp", 451, 176, 18, 1903, 251, 8, 0, 0},
        {"pd_keys.bsp", 1269, 430, 15, 5548, 728, 11, 1, 0},
        {"pd_zombies.bsp", 1166, 381, 20, 5480, 636, 13, 0, 0},
        {"pd_lava.bsp", 1267, 463, 26, 5743, 732, 15, 0, 0},
        {"pd_gallery.bsp", 5687, 1781, 59, 26768, 3020, 17, 5, 1},
        {"start.bsp", 5313, 2154, 55, 24081, 3306, 14, 5, 0},
    };
    settings_reset();
    for (const LevelFacts &m : maps) {
        SCOPED_TRACE(m.file);
        QV_NEED_TESTDATA_FILE(std::string("maps/") + m.file);
        ASSERT_EQ(bsp_load(testdata_file(std::string("maps/") + m.file), m.file), 0);
        expect_level_facts(m);
    }
    level_unload();
}

// A real level whose last lightmap belongs to a face whose light grid is a
// sample larger than the lightmap the file holds for it (the grid runs past
// the lump's end): it loads, and its tables hold.
TEST(RealLevelFacts, LastLightmapSmallerThanItsGridLoads)
{
    QV_NEED_TESTDATA_FILE("maps/pd_gallery.bsp");
    settings_reset();
    const std::vector<uint8_t> file = testdata_file("maps/pd_gallery.bsp");
    ASSERT_EQ(bsp_load(file), 0);
    // Each lightmap's stored size: up to the next lightmap, or the lump's end.
    std::vector<int32_t> offsets;
    for (const BspFace &face : level.faces)
        if (face.light_offset >= 0)
            offsets.push_back(face.light_offset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    int chosen = -1;
    int32_t stored = 0;
    std::vector<float> positions;
    std::vector<int32_t> samples;
    for (int f = 0; f < level.face_count && chosen < 0; f++) {
        const BspFace &face = level.faces[size_t(f)];
        if (face.light_offset < 0)
            continue;
        const FaceRecord &rec = level.face_records[size_t(f)];
        positions.clear();
        for (int i = 0; i < rec.vertex_count; i++) {
            const PolyVertex &v = loaded_face_vertex(f, i);
            positions.insert(positions.end(), {v.x, v.y, v.z});
        }
        samples.resize(size_t(rec.vertex_count));
        const LightGrid grid =
            light_grid_compute(level.planes[face.plane].type, positions.data(), rec.vertex_count, samples.data());
        auto next = std::upper_bound(offsets.begin(), offsets.end(), face.light_offset);
        const int32_t size = (next == offsets.end() ? level.lighting_length : *next) - face.light_offset;
        if (grid.width * grid.height > size && *std::max_element(samples.begin(), samples.end()) >= size) {
            chosen = f;
            stored = size;
        }
    }
    ASSERT_GE(chosen, 0) << "no face of pd_gallery has a grid larger than its lightmap";

    // Its lightmap moved to the end of the lump.
    auto lumps = bsp_split_lumps(file);
    std::vector<uint8_t> &light = lumps[LUMP_LIGHTING];
    const int32_t old_offset = level.faces[size_t(chosen)].light_offset;
    const int32_t new_offset = int32_t(light.size());
    light.insert(light.end(), light.begin() + old_offset, light.begin() + old_offset + stored);
    write_u32le(&lumps[LUMP_FACES][size_t(chosen) * BSP_FACE_SIZE + 16], uint32_t(new_offset));
    testing::internal::CaptureStderr();
    ASSERT_EQ(bsp_load(bsp_join_lumps(lumps)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(level.faces[size_t(chosen)].light_offset, new_offset);
    expect_consistent_tables();
    level_unload();
}

// pd_keys' 128 x 192 door: a 128 x 256 store, each row a row of the door
// resampled at texel centres, so the door shows whole.
TEST(RealLevelFacts, OddSizedTextureIsResampled)
{
    QV_NEED_TESTDATA_FILE("maps/pd_keys.bsp");
    settings_reset();
    ASSERT_EQ(bsp_load(testdata_file("maps/pd_keys.bsp")), 0);
    int door = -1;
    for (int t = 0; t < texture_count; t++)
        if (level.textures[size_t(t)].height == 192)
            door = t;
    ASSERT_GE(door, 0);
    const Bitmap *b = texture_bitmap(door, 0);
    EXPECT_EQ(b->width, 128);
    EXPECT_EQ(b->height, 256);
    for (int y : {0, 5, 63, 200, 255}) {
        const uint32_t from = texture_sample_index(uint32_t(y), 192, 256);
        EXPECT_EQ(0, std::memcmp(bitmap_row(b, y), level.textures[size_t(door)].mips[0] + from * 128, 128)) << y;
    }
    level_unload();
}

// start.bsp's textures, laid out one after another, fit the accelerated
// driver's texture memory.
TEST(RealLevelFacts, StartFitsTheAcceleratedTextureMemory)
{
    QV_NEED_TESTDATA_FILE("maps/start.bsp");
    settings_reset();
    Settings.driver = DRIVER_GLIDE;
    ASSERT_EQ(bsp_load(testdata_file("maps/start.bsp")), 0);
    ASSERT_FALSE(texture_infos.empty());
    EXPECT_EQ(texture_infos.size(), level.textures.size());
    for (size_t i = 1; i < texture_infos.size(); i++)
        EXPECT_EQ(texture_addresses[i], texture_addresses[i - 1] + grTexTextureMemRequired(3, &texture_infos[i - 1]));
    level_unload();
    settings_reset();
}

// Running out of memory for the tables of a large level is reported as the
// archive's memory error. The address-space limit cannot be used under the
// sanitizer, which reserves huge ranges of its own.
#ifndef QV_SANITIZE
TEST(RealLevelMemory, TableAllocationFailureSetsTheMemoryError)
{
    QV_NEED_TESTDATA_FILE("maps/pd_gallery.bsp");
    std::vector<uint8_t> file = testdata_file("maps/pd_gallery.bsp");
    ASSERT_FALSE(file.empty());
    // A fresh process: memory freed by earlier tests would otherwise serve
    // the tables under the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            uint8_t *copy = bsp_malloc_copy(file);
            long pages = 0;
            std::FILE *statm = std::fopen("/proc/self/statm", "r");
            if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
                std::_Exit(2);
            std::fclose(statm);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(pages) * 4096 + 64 * 1024;
            setrlimit(RLIMIT_AS, &limit);
            int result = level_load_buffer(copy, file.size(), "pd_gallery.bsp");
            std::_Exit(result == 1 && pak_error == PAK_ERR_MEMORY && !level.loaded ? 0 : 1);
        },
        testing::ExitedWithCode(0), "out of memory");
}
#endif

} // namespace
