// The catalogue of malformed inputs: one row per kind of bad data, with what
// the reader makes of it (result, message, exit code). The readers' own suites
// test each rule in depth; this file is the one place that lists every bad
// input the system is known to meet and the outcome it must have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assets/bytes.h"
#include "assets/image.h"
#include "assets/palette.h"
#include "assets/pak.h"
#include "game/movement.h"
#include "level/level.h"
#include "platform/console_host.h"
#include "platform/headless_console.h"
#include "raster/bitmap.h"
#include "render/camera.h"
#include "render/faces.h"
#include "render/world.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "sound/sound.h"
#include "support/bsp_builder.h"
#include "support/game_archive.h"
#include "support/game_run.h"
#include "support/temp_pak.h"

namespace {

// ---- The archive ------------------------------------------------------------

std::vector<uint8_t> good_archive() { return build_pak({{"a.bin", bytes_of("abc")}, {"level_0.bsp", bytes_of("x")}}); }

// Each row spoils a fresh copy of a good archive with two members, a.bin and level_0.bsp. The
// spoils assume a 264-byte header and 264-byte entries: a 256-byte name, then a count (header) or
// offset (entry) at +256, then a size at +260.
TEST(Catalogue, Archives)
{
    struct Row {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
        int directory;        // pak_read_directory
        int32_t error;        // pak_error after the directory, or after loading a.bin when it read
        bool member_loads;    // pak_load("a.bin") gives the member
    };
    // Truncating at 200 bytes cuts the header, and 364 bytes cuts the first entry. A count of 40
    // with a size of 264 * 41 agrees with itself but runs past the file. A size of 264 cannot hold
    // two entries plus the header.
    const Row rows[] = {
        {"truncated inside the header", [](auto &a) { a.resize(200); }, -1, PAK_ERR_IO, false},
        {"truncated inside the directory", [](auto &a) { a.resize(264 + 100); }, -1, PAK_ERR_IO, false},
        {"wrong signature", [](auto &a) { a[0] = 'R'; }, -1, PAK_ERR_SIGNATURE, false},
        {"directory past the end", [](auto &a) { write_u32le(&a[256], 40); write_u32le(&a[260], 264 * 41); }, -1,
         PAK_ERR_IO, false},
        {"directory size disagreeing with the count", [](auto &a) { write_u32le(&a[260], 264); }, -1,
         PAK_ERR_DIRECTORY, false},
        {"member past the end", [](auto &a) { write_u32le(&a[264 + 256 + 4], uint32_t(a.size())); }, 0, PAK_ERR_IO,
         false},
        {"member offset past the end", [](auto &a) { write_u32le(&a[264 + 256], 0xFFFFFFF0u); }, 0, PAK_ERR_IO, false},
        {"name field without a terminator", [](auto &a) { std::memset(&a[264], 'a', 256); }, 0, PAK_ERR_NOT_FOUND,
         false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> archive = good_archive();
        r.spoil(archive);
        // This writes the bytes to a temporary file, points the reader at it and reads the
        // directory. A mismatch in the result stops this row's checks.
        ASSERT_EQ(install_pak_bytes(archive), r.directory);
        // When the directory is refused, only the error code is left to check.
        if (r.directory != 0) {
            EXPECT_EQ(pak_error, r.error);
            continue;
        }
        uint8_t *member = pak_load("a.bin");
        EXPECT_EQ(member != nullptr, r.member_loads);
        EXPECT_EQ(pak_error, r.error);
        // std::free of a null pointer does nothing, so this line is correct whether or not the
        // load succeeded.
        std::free(member);
        // The other member is untouched by the bad entry.
        uint8_t *other = pak_load("level_0.bsp");
        EXPECT_NE(other, nullptr);
        std::free(other);
    }
}

// ---- Levels -----------------------------------------------------------------

std::vector<uint8_t> cyclic_level()
{
    // This is the same spoil as the cyclic row below, built into file bytes for the death test.
    BspBuilder b = bsp_small_level();
    b.nodes[1].children[0] = 0; // node 1's front leads back to the root
    return b.build();
}

TEST(Catalogue, LevelsThatDoNotLoad)
{
    struct Row {
        const char *what;
        std::function<void(BspBuilder &)> spoil;
    };
    // Each spoil puts a single index or count one step outside what its table holds. Examples are
    // a surfedge range that starts at the table's end, and an edge vertex equal to the vertex
    // count (the vertex list is flat x, y, z floats).
    const Row rows[] = {
        {"a face's plane", [](BspBuilder &b) { b.faces[0].plane = 99; }},
        {"a face's texinfo", [](BspBuilder &b) { b.faces[1].texinfo = 7; }},
        {"a face's surfedges", [](BspBuilder &b) { b.faces[2].first_surfedge = int32_t(b.surfedges.size()); }},
        {"a surfedge's edge", [](BspBuilder &b) { b.surfedges[0] = int32_t(b.edges.size()) + 5; }},
        {"an edge's vertex", [](BspBuilder &b) { b.edges[1][0] = uint16_t(b.vertices.size() / 3); }},
        {"a texinfo's texture", [](BspBuilder &b) { b.texinfo[0].texture = 2; }},
        {"a marksurface's face", [](BspBuilder &b) { b.marksurfaces[0] = uint16_t(b.faces.size()); }},
        {"a leaf's marksurfaces", [](BspBuilder &b) { b.leaves[1].marksurface_count = 40; }},
        {"a node's plane", [](BspBuilder &b) { b.nodes[1].plane = 3; }},
        {"a node's child node", [](BspBuilder &b) { b.nodes[0].children[0] = 2; }},
        {"a node's child leaf", [](BspBuilder &b) { b.nodes[1].children[0] = -3; }},
        {"a node's faces", [](BspBuilder &b) { b.nodes[1].face_count = 4; }},
        {"the world's root node", [](BspBuilder &b) { b.model_headnodes = {2}; }},
        {"a cyclic node tree", [](BspBuilder &b) { b.nodes[1].children[0] = 0; }},
        {"a lightmap starting at the lighting lump's end",
         [](BspBuilder &b) { b.faces[0].light_offset = int32_t(b.lighting.size()); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from an unspoiled level, so every load meets exactly one fault.
        BspBuilder b = bsp_small_level();
        r.spoil(b);
        EXPECT_EQ(bsp_load(b.build()), 1);
    }
    // Each lump in turn running one byte past the end of the file.
    const std::vector<uint8_t> good = bsp_small_level().build();
    for (int lump = 0; lump < LUMP_COUNT; lump++) {
        SCOPED_TRACE(testing::Message() << "lump " << lump << " past the end");
        std::vector<uint8_t> f = good;
        const int32_t offset = bsp_lump_offset(f, lump);
        // The size is chosen so that offset + size equals the file length plus one.
        bsp_set_lump(f, lump, offset, int32_t(f.size()) - offset + 1);
        EXPECT_EQ(bsp_load(f), 1);
    }
    // Unloading leaves no level in the globals for the tests that follow.
    level_unload();
}

// The deepest tree a file can hold (child indices are 16-bit) loads and is
// walked like any other: the walks' stack is sized by the depth at load.
TEST(Catalogue, NodeTreeAsDeepAsTheFormatAllows)
{
    BspBuilder b = bsp_small_level();
    // Every point of the level lies in front of x = -100000: each chain node
    // leads on to the next, and finally to the small level's own root.
    const int far_plane = b.add_plane(1, 0, 0, -100000, 0);
    int next = 0;
    // Node indices run from 0 to 32766, so 32767 nodes is as many as a non-negative 16-bit child
    // index can name.
    while (b.nodes.size() < 32767)
        next = b.add_node(far_plane, next, -1);
    b.model_headnodes = {next};
    ASSERT_EQ(bsp_load(b.build()), 0);
    // A depth equal to the node count means every node lies on the one deepest path.
    EXPECT_EQ(level.tree_depth, 32767);

    settings_reset();
    Settings.screen_width = 320;
    Settings.screen_height = 200;
    set_viewport(0, 0, 320, 200);
    Bitmap *frame = bitmap_create(8, 320, 200);
    ASSERT_NE(frame, nullptr);
    std::memset(frame->pixels, 0, 320 * 200);
    frame_bitmap = frame;
    // The eye is at engine (64, -24, 64), inside the small level, with yaw 500. Every one of its
    // walks passes the whole chain.
    Camera = {};
    Camera.x = 64;
    Camera.y = -24;
    Camera.z = 64;
    Camera.yaw = 500;
    render_world();
    EXPECT_GT(render_stats.faces_drawn, 0);
    // The segment keeps x and z at 64 and runs 50 units along y from the eye's -24 to 26. A return
    // of 1 means it hit something on the way.
    SegmentTest down{};
    down.start[0] = down.end[0] = 64;
    down.start[2] = down.end[2] = 64;
    down.start[1] = -24;
    down.end[1] = 26;
    EXPECT_EQ(collide_segment(&down), 1) << "the floor under the eye";
    frame_bitmap = nullptr;
    bitmap_free(frame);
    level_unload();
}

TEST(CatalogueDeathTest, UnloadableLevelEndsTheRun)
{
    std::vector<PakMember> members = game_members();
    replace_member(members, "level_0.bsp", cyclic_level());
    // run_start loads the archive with the cyclic level, and game_step(0) is expected to reach the
    // level load. That load must end the process with code 1 and the fatal message. If run_start
    // fails, exit(0) makes the expectation fail.
    EXPECT_EXIT(
        {
            if (run_start(members))
                game_step(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "fatal: Unable to read map file!");
}

TEST(Catalogue, VisibilityRowRunningPastTheLumpRendersWithoutFault)
{
    BspBuilder b = bsp_small_level();
    // The single zero byte opens a run of zeros whose count byte would lie past the end of the
    // lump.
    b.visibility = {0x00}; // a run of zero bytes whose count lies past the lump
    ASSERT_EQ(bsp_load(b.build()), 0);
    settings_reset();
    Settings.nolight = 1;
    Settings.screen_width = 320;
    Settings.screen_height = 200;
    set_viewport(0, 0, 320, 200);
    Bitmap *frame = bitmap_create(8, 320, 200);
    frame_bitmap = frame;
    Camera = {};
    Camera.x = 64;
    Camera.y = -24;
    Camera.z = 64;
    camera_update();
    // The level loads and the render returns 0 while reading the short visibility row.
    EXPECT_EQ(render_world(), 0);
    frame_bitmap = nullptr;
    bitmap_free(frame);
    level_unload();
}

// ---- Colour tables ----------------------------------------------------------

TEST(CatalogueDeathTest, ShortTables)
{
    // 767 bytes is one short of 256 colours of three bytes each.
    ASSERT_EQ(install_pak({{"game palette.pal", std::vector<uint8_t>(767, 1)}}), 0);
    EXPECT_EXIT(palette_build(), ::testing::ExitedWithCode(1), "8-bit palette not found in RESOURCE.PAK!");

    random_reset();
    // 4 * 4096 - 1 is one byte short of 16384.
    ASSERT_EQ(install_pak({{"random table.bin", std::vector<uint8_t>(4 * 4096 - 1, 1)}}), 0);
    EXPECT_EXIT(random_next(), ::testing::ExitedWithCode(1), "Unable to load random table!");

    // A short light table is no table: the software path draws unlit.
    ASSERT_EQ(install_pak({{"light table.raw", std::vector<uint8_t>(65535, 1)}}), 0);
    light_table_load();
    EXPECT_EQ(light_table, nullptr);
}

// ---- Images and the font ----------------------------------------------------

TEST(Catalogue, ImagesAndFont)
{
    struct Row {
        const char *what;
        std::vector<uint8_t> bytes;
        bool fits;
    };
    // Dropping the last byte leaves the header declaring 16 by 16 pixels, one more than the bytes
    // that follow.
    std::vector<uint8_t> oversized = make_image(16, 16);
    oversized.pop_back();
    // The last row is a four-byte header declaring 65535 by 65535 with no pixels after it. The
    // two-byte row cannot hold a header at all.
    const Row rows[] = {
        {"zero-sized image", make_image(0, 0), false},
        {"zero width, rows declared", make_image(0, 40), false},
        {"exactly its pixels", make_image(3, 5), true},
        {"shorter than its header", {3, 0}, false},
        {"pixels missing (oversized header)", oversized, false},
        {"65535 x 65535 in four bytes", {0xFF, 0xFF, 0xFF, 0xFF}, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // image_fits judges the bytes alone, and image_load through the archive must come to the
        // same verdict.
        EXPECT_EQ(image_fits(r.bytes.data(), r.bytes.size()), r.fits);
        ASSERT_EQ(install_pak({{"picture.bsh", r.bytes}}), 0);
        uint8_t *image = image_load("picture.bsh");
        EXPECT_EQ(image != nullptr, r.fits);
        std::free(image);
    }

    std::vector<uint8_t> font = make_font();
    font.pop_back(); // the last glyph one pixel short
    ASSERT_EQ(install_pak({{"game font.bsh", font}}), 0);
    // font_load returns 1 when the font does not load.
    EXPECT_EQ(font_load(), 1);
}

// ---- Sound clips ------------------------------------------------------------

std::vector<uint8_t> chunk(const char *id, std::vector<uint8_t> body, uint32_t declared = UINT32_MAX)
{
    // Sized once and filled: appending the body with insert() makes GCC 12 at
    // -O3 report a copy past the 8-byte header (-Warray-bounds) that never happens.
    std::vector<uint8_t> c(8 + body.size());
    std::memcpy(c.data(), id, 4);
    // Passing UINT32_MAX means "declare the real body size". Any other value is written as given,
    // so a chunk can claim more bytes than it holds.
    write_u32le(&c[4], declared == UINT32_MAX ? uint32_t(body.size()) : declared);
    std::copy(body.begin(), body.end(), c.begin() + 8);
    // A pad byte is added only for honest odd sizes. For example, a 3-byte body gives 8 + 3 + 1 =
    // 12 bytes, while an overridden declaration gets no pad.
    if (body.size() % 2 && declared == UINT32_MAX)
        c.push_back(0); // the pad byte after an odd-sized chunk
    return c;
}

std::vector<uint8_t> wav(std::vector<std::vector<uint8_t>> chunks)
{
    std::vector<uint8_t> w(12);
    std::memcpy(w.data(), "RIFF", 4);
    std::memcpy(&w[8], "WAVE", 4);
    for (const auto &c : chunks)
        w.insert(w.end(), c.begin(), c.end());
    // The RIFF size counts everything after its own eight bytes. wav({}) gives 12 bytes with a
    // declared size of 4.
    write_u32le(&w[4], uint32_t(w.size() - 8));
    return w;
}

TEST(Catalogue, SoundClips)
{
    const std::vector<uint8_t> fmt16(16, 1), samples(10, 0x80);
    struct Row {
        const char *what;
        std::vector<uint8_t> bytes;
        int parsed;
        uint32_t data_size;
    };
    // "data" declares 11 bytes but holds 10, and "fmt " declares 400. The odd 3-byte junk chunk is
    // padded to 4, so the 10-byte data after it still parses. Odd-sized data reports its true 3
    // bytes.
    const Row rows[] = {
        {"data chunk past the end", wav({chunk("fmt ", fmt16), chunk("data", samples, 11)}), 0, 0},
        {"fmt chunk past the end", wav({chunk("fmt ", fmt16, 400), chunk("data", samples)}), 0, 0},
        {"skipped chunk past the end", wav({chunk("fmt ", fmt16), chunk("LIST", {1, 2}, 0xFFFFFFF0u)}), 0, 0},
        {"odd-sized chunk before the data", wav({chunk("fmt ", fmt16), chunk("junk", {1, 2, 3}), chunk("data", samples)}),
         1, 10},
        {"odd-sized data", wav({chunk("fmt ", fmt16), chunk("data", {1, 2, 3})}), 1, 3},
        {"a fmt chunk of 13 bytes (too short for its fields)",
         wav({chunk("fmt ", std::vector<uint8_t>(13, 1)), chunk("data", samples)}), 0, 0},
        {"a RIFF header only", wav({}), 0, 0},
        {"shorter than a RIFF header", {'R', 'I', 'F', 'F', 4, 0}, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const uint8_t *format = nullptr, *data = nullptr;
        uint32_t data_size = 0, format_size = 0;
        // On success, wav_parse returns 1 and sets the format and data pointers and sizes to spans
        // inside the given bytes.
        EXPECT_EQ(wav_parse(r.bytes.data(), r.bytes.size(), &format, &data, &data_size, &format_size), r.parsed);
        if (r.parsed) {
            EXPECT_EQ(data_size, r.data_size);
            // Both reported spans must end within the buffer.
            EXPECT_LE(size_t(data - r.bytes.data()) + data_size, r.bytes.size());
            EXPECT_LE(size_t(format - r.bytes.data()) + format_size, r.bytes.size());
        }
    }
}

// ---- The console ------------------------------------------------------------

TEST(Catalogue, GammaThatIsNotAFiniteNumberGivesThePaletteOfGammaOne)
{
    std::vector<uint8_t> levels(768);
    // The levels run from 0 to 63; for example, i = 10 gives 70 % 64 = 6.
    for (size_t i = 0; i < levels.size(); i++)
        levels[i] = uint8_t((i * 7) % 64);
    palette_build_from(levels.data(), 1.0f);
    // This snapshot of the gamma-one palette is the expected result for every value typed below.
    std::vector<uint8_t> expected(&palette_8bit[0][0], &palette_8bit[0][0] + sizeof palette_8bit);

    ASSERT_EQ(install_pak({{"level_0.bsp", bytes_of("x")}}), 0);
    // "1e99" is too large for a float and reads as infinity, so all four values leave gamma
    // non-finite.
    for (const char *typed : {"gamma nan\r", "gamma inf\r", "gamma -inf\r", "gamma 1e99\r"}) {
        SCOPED_TRACE(typed);
        // Settings, console, commands and host are reset for each value, so one typed line does
        // not affect the next.
        settings_reset();
        console_reset();
        commands_reset();
        console_host_use(nullptr);
        headless_console_reset();
        headless_console_type(typed);
        int code = 0;
        console_phase(&code);
        EXPECT_FALSE(std::isfinite(Settings.gamma));
        palette_build_from(levels.data(), Settings.gamma);
        // A palette built from a non-finite gamma must match the gamma-one palette byte for byte.
        EXPECT_EQ(std::memcmp(expected.data(), palette_8bit, sizeof palette_8bit), 0);
    }
    // Settings are reset so the non-finite gamma from the last line does not reach later tests.
    settings_reset();
}

} // namespace
