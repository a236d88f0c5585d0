// Malformed levels: every fault is refused with one diagnostic line and
// leaves nothing behind. Run under the sanitizer build to catch any read
// outside the file.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include <sys/resource.h>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "level/level.h"
#include "level/textures.h"
#include "raster/bitmap.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"
#include "tests/support/project_data.h"

namespace {

class LevelMalformed : public ::testing::Test {
protected:
    void SetUp() override { settings_reset(); }
    void TearDown() override
    {
        level_unload();
        settings_reset();
    }
};

size_t line_count(const std::string &s)
{
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

void expect_clean_failure(const std::vector<uint8_t> &file, const char *expect_in_message)
{
    testing::internal::CaptureStderr();
    int result = bsp_load(file);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(line_count(err), 1u) << err;
    EXPECT_NE(err.find(expect_in_message), std::string::npos) << err;
    EXPECT_EQ(level.loaded, 0);
    EXPECT_EQ(level.file, nullptr);
    EXPECT_TRUE(level.face_records.empty());
    EXPECT_TRUE(level.face_vertices.empty());
    EXPECT_TRUE(level.textures.empty());
    EXPECT_TRUE(level.texture_store.empty());
    EXPECT_EQ(texture_count, 0);
    EXPECT_TRUE(texture_bitmaps.empty());
}

// The byte offset of miptex `i`'s header in a built file.
size_t miptex_at(const std::vector<uint8_t> &file, int i)
{
    size_t lump = size_t(bsp_lump_offset(file, LUMP_TEXTURES));
    return lump + read_u32le(&file[lump + 4 + 4 * size_t(i)]);
}

struct RecordCase {
    const char *what;
    const char *message; // a word the diagnostic must contain
    // Each case edits a freshly built fixture before it is encoded, so every file differs from a
    // valid one only in the fault the case names.
    std::function<void(BspBuilder &)> damage;
};

TEST_F(LevelMalformed, BadRecordsAndIndicesAreRefused)
{
    const RecordCase cases[] = {
        {"face plane", "plane", [](BspBuilder &b) { b.faces[0].plane = 3; }},
        {"face texinfo", "texinfo", [](BspBuilder &b) { b.faces[1].texinfo = 2; }},
        {"face of 2 vertices", "vertices", [](BspBuilder &b) { b.faces[2].edge_count = 2; }},
        {"face of 0 vertices", "vertices", [](BspBuilder &b) { b.faces[2].edge_count = 0; }},
        {"face surfedges past the end", "surfedges", [](BspBuilder &b) { b.faces[2].first_surfedge = 9; }},
        {"face first surfedge negative", "surfedges", [](BspBuilder &b) { b.faces[0].first_surfedge = -1; }},
        {"face surfedges huge", "surfedges",
         [](BspBuilder &b) {
             // The start alone fits in int32, but start plus 65535 edges does not, so the range
             // check must not wrap when it adds the count to the start.
             b.faces[0].first_surfedge = INT32_MAX;
             b.faces[0].edge_count = 65535;
         }},
        {"faces sharing surfedges", "more than",
         [](BspBuilder &b) {
             // Face 2 is moved onto surfedges that start at 0, so it runs over entries that
             // another face lists as well; the refusal must mention "more than".
             b.faces[2].first_surfedge = 0;
             b.faces[2].edge_count = 4;
         }},
        {"lightmap at the lighting lump's end", "lighting",
         [](BspBuilder &b) { b.faces[1].light_offset = int32_t(b.lighting.size()); }},
        {"lightmap offset past the lump", "lighting", [](BspBuilder &b) { b.faces[0].light_offset = INT32_MAX; }},
        {"lightmap without light data", "lighting", [](BspBuilder &b) { b.lighting.clear(); }},
        {"lightmap offset below -1", "lightmap", [](BspBuilder &b) { b.faces[0].light_offset = -2; }},
        {"surfedge past the edges", "edge", [](BspBuilder &b) { b.surfedges[0] = int32_t(b.edges.size()); }},
        {"negative surfedge past the edges", "edge",
         [](BspBuilder &b) { b.surfedges[3] = -int32_t(b.edges.size()); }},
        {"surfedge INT32_MIN", "edge", [](BspBuilder &b) { b.surfedges[1] = INT32_MIN; }},
        {"edge vertex", "vertex", [](BspBuilder &b) { b.edges[4][1] = uint16_t(b.vertices.size() / 3); }},
        {"texinfo texture", "texture", [](BspBuilder &b) { b.texinfo[1].texture = 2; }},
        {"texinfo texture negative", "texture", [](BspBuilder &b) { b.texinfo[0].texture = -1; }},
        {"texinfo not finite", "finite", [](BspBuilder &b) { b.texinfo[0].s[1] = std::nanf(""); }},
        {"plane not finite", "finite", [](BspBuilder &b) { b.planes[2].dist = INFINITY; }},
        {"vertex far away", "vertex", [](BspBuilder &b) { b.vertices[4] = 1e30f; }},
        {"vertex NaN", "vertex", [](BspBuilder &b) { b.vertices[0] = std::nanf(""); }},
        {"marksurface face", "marksurface", [](BspBuilder &b) { b.marksurfaces[2] = 3; }},
        {"leaf marksurfaces past the end", "marksurfaces", [](BspBuilder &b) { b.leaves[1].marksurface_count = 4; }},
        {"leaf first marksurface far", "marksurfaces", [](BspBuilder &b) { b.leaves[0].first_marksurface = 65535; }},
        {"node plane", "plane", [](BspBuilder &b) { b.nodes[1].plane = 3; }},
        {"node plane negative", "plane", [](BspBuilder &b) { b.nodes[0].plane = -1; }},
        {"node child node", "node 2", [](BspBuilder &b) { b.nodes[0].children[0] = 2; }},
        {"node child leaf", "leaf 2", [](BspBuilder &b) { b.nodes[1].children[0] = -3; }},
        {"node child leaf far", "leaf 32767", [](BspBuilder &b) { b.nodes[1].children[1] = -32768; }},
        {"node faces", "faces", [](BspBuilder &b) { b.nodes[1].face_count = 3; }},
        {"cycle back to the root", "twice", [](BspBuilder &b) { b.nodes[1].children[1] = 0; }},
        {"node its own child", "twice", [](BspBuilder &b) { b.nodes[1].children[0] = 1; }},
        {"node reached twice", "twice",
         [](BspBuilder &b) {
             // The new node's index is given to a child of the root and to a child of node 1, so
             // the walk reaches it on two paths without any cycle and must still refuse it.
             int shared = b.add_node(2, -2, -1);
             b.nodes[0].children[1] = shared;
             b.nodes[1].children[1] = shared;
         }},
        {"no model", "model", [](BspBuilder &b) { b.model_headnodes.clear(); }},
        {"root past the nodes", "root", [](BspBuilder &b) { b.model_headnodes = {2}; }},
        {"root negative", "root", [](BspBuilder &b) { b.model_headnodes = {-1}; }},
        {"root without nodes", "root",
         [](BspBuilder &b) {
             // With the node table emptied, headnode 0 names a node that does not exist.
             b.nodes.clear();
             b.model_headnodes = {0};
         }},
        {"texture of width 0", "size", [](BspBuilder &b) { b.textures[1].width = 0; }},
        {"texture too tall", "size", [](BspBuilder &b) { b.textures[0].height = 5000; }},
        {"texture larger than its data", "mip level",
         [](BspBuilder &b) {
             // A 4096 x 4096 texture needs far more pixel bytes than the fixture's texture lump
             // carries, so its mip levels cannot fit.
             b.textures[1].width = 4096;
             b.textures[1].height = 4096;
         }},
        {"texture lump shorter than its count", "directory",
         [](BspBuilder &b) { b.lump_override[LUMP_TEXTURES] = std::vector<uint8_t>{1, 0}; }},
        {"texture count past the lump", "directory",
         [](BspBuilder &b) { b.lump_override[LUMP_TEXTURES] = std::vector<uint8_t>{0xff, 0xff, 0xff, 0x7f}; }},
        {"texture count negative", "directory",
         [](BspBuilder &b) { b.lump_override[LUMP_TEXTURES] = std::vector<uint8_t>{0xfe, 0xff, 0xff, 0xff}; }},
        {"miptex offset past the lump", "texture 1",
         [](BspBuilder &b) {
             // In the encoded lump the count is at byte 0 and entry 0 at byte 4, so byte 8 is
             // texture 1's offset. Pointing it 20 bytes before the end leaves too little room for
             // a miptex header, whose mip offsets alone run from byte 24 to byte 40.
             std::vector<uint8_t> lump = b.lump_bytes(LUMP_TEXTURES);
             write_u32le(&lump[8], uint32_t(lump.size() - 20));
             b.lump_override[LUMP_TEXTURES] = lump;
         }},
        {"miptex offset negative", "texture 0",
         [](BspBuilder &b) {
             std::vector<uint8_t> lump = b.lump_bytes(LUMP_TEXTURES);
             // As unsigned, uint32_t(-2) is 0xfffffffe, which reads back as -2 when taken as a
             // signed offset.
             write_u32le(&lump[4], uint32_t(-2));
             b.lump_override[LUMP_TEXTURES] = lump;
         }},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.what);
        BspBuilder b = bsp_small_level();
        c.damage(b);
        expect_clean_failure(b.build(), c.message);
    }
}

TEST_F(LevelMalformed, MipLevelOffsetsOutsideTheLumpAreRefused)
{
    // Each of texture 1's four mip offsets gets three bad values. They are stored 4 bytes apart
    // from 24 bytes into its miptex header. One value is near INT32_MAX, which a 32-bit sum with
    // the lump's offset would overflow. One is negative when read as signed. The last is the
    // lump's own length, which starts exactly at the lump's end.
    const std::vector<uint8_t> good = bsp_small_level().build();
    for (int k = 0; k < 4; k++) {
        for (uint32_t bad : {0x7ffffff0u, 0xfffffff0u, uint32_t(bsp_lump_length(good, LUMP_TEXTURES))}) {
            SCOPED_TRACE(testing::Message() << "mip " << k << " offset " << bad);
            std::vector<uint8_t> file = good;
            write_u32le(&file[miptex_at(file, 1) + 24 + 4 * size_t(k)], bad);
            expect_clean_failure(file, "mip level");
        }
    }
}

TEST_F(LevelMalformed, HeaderAndLumpsOutsideTheFileAreRefused)
{
    const std::vector<uint8_t> good = bsp_small_level().build();
    // An empty file and a file one byte shorter than the header must both fail on the header,
    // before any lump is looked at.
    expect_clean_failure({}, "header");
    expect_clean_failure(std::vector<uint8_t>(good.begin(), good.begin() + BSP_HEADER_SIZE - 1), "header");
    // Cut anywhere inside the lumps: the last lump no longer fits.
    for (size_t cut : {size_t(BSP_HEADER_SIZE), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(cut);
        expect_clean_failure(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), "lump");
    }
    // Every lump is tried in turn, because each has its own header entry and each must be
    // range-checked before its bytes are read. The valid file's offset and length for that lump
    // anchor the five patches.
    for (int lump = 0; lump < LUMP_COUNT; lump++) {
        SCOPED_TRACE(lump);
        int32_t offset = bsp_lump_offset(good, lump);
        int32_t length = bsp_lump_length(good, lump);
        struct Patch {
            int32_t offset, length;
        };
        const Patch patches[] = {
            {offset, int32_t(good.size()) - offset + 1}, // one byte past the end
            {int32_t(good.size()) + 1, 0},               // starts past the end
            {INT32_MAX, INT32_MAX},                      // would overflow 32-bit sums
            {-4, length},
            {offset, -1},
        };
        for (Patch p : patches) {
            std::vector<uint8_t> file = good;
            bsp_set_lump(file, lump, p.offset, p.length);
            expect_clean_failure(file, "lump");
        }
    }
}

// What one level may cost. Texture entries that all point at one texture
// share its copy; past the limits on textures, copies and leaf lists a level
// is refused with a line that says which.
TEST_F(LevelMalformed, TextureBombSharesItsCopyAndLimitsHold)
{
    // Entries 2.. all point at texture 2, 2049 x 2049 (copied to 4096 x 4096).
    auto bomb = [](int entries) {
        // The fixture's two textures keep entries 0 and 1. The 2049 x 2049 pattern is appended as
        // texture 2, and its directory offset is read back from the encoded lump.
        BspBuilder b = bsp_small_level();
        b.textures.push_back(bsp_pattern_texture("big", 2049, 2049));
        std::vector<uint8_t> lump = b.lump_bytes(LUMP_TEXTURES);
        const uint32_t big = read_u32le(&lump[4 + 4 * 2]);
        std::vector<uint8_t> out(4 + 4 * size_t(entries));
        write_u32le(&out[0], uint32_t(entries));
        // Offsets count from the lump's start. When the directory grows from 3 entries to
        // `entries`, the texture data moves down by 4 bytes per added entry: for 100 entries,
        // shift = 4 * 97 = 388.
        const uint32_t shift = uint32_t(4 * (entries - 3)); // the directory grew by this much
        for (int i = 0; i < entries; i++)
            write_u32le(&out[4 + 4 * size_t(i)], (i < 2 ? read_u32le(&lump[4 + 4 * size_t(i)]) : big) + shift);
        // The texture data behind the old 3-entry directory (4 + 12 bytes) is appended unchanged
        // after the new, longer one.
        out.insert(out.end(), lump.begin() + 4 + 4 * 3, lump.end());
        b.lump_override[LUMP_TEXTURES] = out;
        return b.build();
    };
    ASSERT_EQ(bsp_load(bomb(100)), 0);
    EXPECT_EQ(level.texture_store.size(), 4u) << "one copy of each mip level, shared by 98 entries";
    // The first and last shared entries hold the same pixel pointer, so the texture is copied once
    // rather than once per entry; the copy is 4096 wide.
    EXPECT_EQ(texture_bitmap(2, 0)->pixels, texture_bitmap(99, 0)->pixels);
    EXPECT_EQ(texture_bitmap(99, 0)->width, 4096);

    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        const char *message;
    };
    // Four distinct textures of this size cannot share a copy, so each needs its own 4096 x 4096
    // copy.
    BspBuilder four = bsp_small_level();
    for (int i = 0; i < 4; i++)
        four.textures.push_back(bsp_pattern_texture("big" + std::to_string(i), 2049, 2049));
    BspBuilder storm = bsp_small_level();
    // All 65535 marksurface entries name face 0, and leaf 1 lists every one of them.
    storm.marksurfaces.assign(65535, 0);
    storm.leaves[1].marksurface_count = 65535;
    for (int i = 0; i < 15; i++)
        storm.add_leaf(-1, 0, 65535);
    // This file is encoded before the 17th leaf is added. Its 16 x 65535 = 1048560 listed faces
    // are the largest total here, and that total must still load at the end.
    const std::vector<uint8_t> within = storm.build(); // 16 x 65535 listed: just within
    storm.add_leaf(-1, 0, 65535);
    const Case cases[] = {
        {"more textures than a level may have", bomb(LEVEL_MAX_TEXTURES + 1), "textures, more than"},
        {"four distinct 2049 x 2049 textures: too many texels of copies", four.build(), "texels of copies"},
        {"a leaf storm: 17 leaves listing 65535 faces each", storm.build(), "faces in all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(bsp_load(c.file), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    // Loading the 16-leaf file last shows that the limit refuses the 17th leaf and not the 16th.
    ASSERT_EQ(bsp_load(within), 0);
}

TEST_F(LevelMalformed, FailedLoadThenLoadAgain)
{
    const std::vector<uint8_t> good = bsp_small_level().build();
    BspBuilder broken = bsp_small_level();
    // Node 1's second child now points back at the root, a cycle that the loader refuses as a node
    // reached twice.
    broken.nodes[1].children[1] = 0;

    ASSERT_EQ(bsp_load(good), 0);
    ASSERT_EQ(texture_count, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(bsp_load(broken.build()), 1);
    // The diagnostics are captured only to keep them off the output; their wording is checked in
    // the record cases.
    testing::internal::GetCapturedStderr();
    // The first level is gone with the failed load; nothing points into it.
    EXPECT_EQ(level.loaded, 0);
    EXPECT_EQ(texture_count, 0);
    EXPECT_TRUE(texture_bitmaps.empty());

    testing::internal::CaptureStderr();
    EXPECT_EQ(bsp_load(broken.build()), 1);
    testing::internal::GetCapturedStderr();
    // A good level must load after two failed ones, and loading it again over itself must leave
    // exactly one level's two textures.
    ASSERT_EQ(bsp_load(good), 0);
    EXPECT_EQ(level.face_count, 3);
    ASSERT_EQ(bsp_load(good), 0);
    EXPECT_EQ(level.face_count, 3);
    EXPECT_EQ(texture_count, 2);
}

// Running out of memory for the tables is reported as the archive's memory
// error. The address-space limit cannot be used under the sanitizer, which
// reserves huge ranges of its own.
#ifndef QV_SANITIZE
TEST(LevelMemory, TableAllocationFailureSetsTheMemoryError)
{
    std::vector<uint8_t> file = project_level_0();
    // An empty vector means the project's level file could not be read.
    ASSERT_FALSE(file.empty());
    // A fresh process: memory freed by earlier tests would otherwise serve
    // the tables under the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the child, the level is copied to the heap first. Then the address space is capped at the
    // process's current size plus 64 KiB, so the table allocations cannot be met. The size is the
    // first field of /proc/self/statm, in pages taken as 4096 bytes. The child exits 0 only if the
    // load returned 1, set the archive's memory error and left no level. It exits 2 if statm
    // cannot be read, and its stderr must match "out of memory".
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
            int result = level_load_buffer(copy, file.size(), "level_0.bsp");
            std::_Exit(result == 1 && pak_error == PAK_ERR_MEMORY && !level.loaded ? 0 : 1);
        },
        testing::ExitedWithCode(0), "out of memory");
}
#endif

} // namespace
