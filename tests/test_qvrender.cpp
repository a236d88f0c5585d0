// The headless renderer tool and the pieces of tools/common it brings: the
// PNG writer, palettes and light tables from files, the entity text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/png_read.h"
#include "support/temp_pak.h"
#include "tests/support/project_data.h"
#include "tools/common/colour_tables.h"
#include "tools/common/pak_writer.h"
#include "tools/common/png.h"

namespace {

// Reads a whole file through pak_file_read; a failed read is reported without stopping the test,
// and the caller gets whatever `bytes` holds.
std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(pak_file_read(path, bytes, error)) << error;
    return bytes;
}

// The project's palette as an 8-bit palette.lmp, the form users' files come in.
std::string palette_lmp()
{
    // The static lambda runs once per process, so every test shares one written file. Each value
    // is multiplied by 4, for example 63 becomes 252, to turn the project's levels into 8-bit
    // values.
    static const std::string path = [] {
        std::vector<uint8_t> levels = project_palette();
        for (uint8_t &v : levels)
            v = uint8_t(v * 4);
        return write_temp_file(levels, "palette.lmp");
    }();
    return path;
}

// A colour map (64 rows, row 0 the brightest) taken from the project's light
// table: row r is light level 255 - 4 r.
std::string colormap_lmp()
{
    static const std::string path = [] {
        const std::vector<uint8_t> table = project_light_table();
        std::vector<uint8_t> colormap(64 * 256);
        // Rows are copied only if the table has all 256 levels of 256 colours; otherwise the file
        // stays all zeros. Row 0 takes level 255 and row 63 takes level 3.
        for (size_t r = 0; r < 64 && table.size() == 65536; r++)
            std::copy_n(&table[(255 - 4 * r) * 256], 256, &colormap[r * 256]);
        return write_temp_file(colormap, "colormap.lmp");
    }();
    return path;
}

// ---------------------------------------------------------------------------
// PNG writer

// What the writer makes decodes to the pixels it was given, compressed, as a
// palette image where the pixels are indices.
TEST(Png, RoundTripIndexedAndRgb)
{
    struct Case {
        int width, height;
        int colours; // palette entries; 0: red, green and blue
    };
    // Zero colours selects the RGB writer; 256 fills a whole palette, and 1x1 with one colour is
    // the smallest image.
    for (Case c : {Case{1, 1, 1}, Case{3, 2, 0}, Case{200, 150, 0}, Case{200, 150, 256}, Case{5, 7, 3}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.colours));
        const size_t pixels = size_t(c.width) * size_t(c.height);
        std::vector<uint8_t> expected(pixels * 3), file;
        std::string error;
        if (c.colours == 0) {
            for (size_t i = 0; i < expected.size(); i++)
                expected[i] = uint8_t(i * 7 + i / 5);
            ASSERT_TRUE(png_encode_rgb(c.width, c.height, expected, file, error)) << error;
        } else {
            std::vector<uint8_t> palette(size_t(c.colours) * 3), indices(pixels);
            for (size_t i = 0; i < palette.size(); i++)
                palette[i] = uint8_t(i * 37 + 11);
            for (size_t i = 0; i < pixels; i++) {
                // Each index stays below `colours`, so every pixel has a palette entry; the
                // expected RGB is looked up from the palette, which lets the decoded pixels be
                // compared directly.
                indices[i] = uint8_t((i / 3 + i % 7) % size_t(c.colours));
                std::copy_n(&palette[indices[i] * 3], 3, &expected[i * 3]);
            }
            ASSERT_TRUE(png_encode_indexed(c.width, c.height, indices, palette, file, error)) << error;
        }
        DecodedPng png = decode_png(file);
        ASSERT_TRUE(png.ok) << png.error;
        EXPECT_EQ(png.width, uint32_t(c.width));
        EXPECT_EQ(png.height, uint32_t(c.height));
        EXPECT_EQ(png.palette, c.colours != 0);
        // Compression is only required of the two 200x150 cases (30000 pixels); tiny images need
        // not shrink.
        if (pixels > 1000) {
            EXPECT_TRUE(png.compressed);
        }
        EXPECT_EQ(png.rgb, expected);
    }
}

TEST(Png, RejectsSizesThatDoNotFit)
{
    // `rgb` is 12 bytes and `palette` 6 bytes, that is 2 colours.
    std::vector<uint8_t> file, rgb(12), palette(6);
    std::string error;
    EXPECT_FALSE(png_encode_rgb(0, 4, {}, file, error));
    EXPECT_FALSE(png_encode_rgb(-2, 2, rgb, file, error));
    // 2 x 3 pixels need 18 bytes and only 12 are given.
    EXPECT_FALSE(png_encode_rgb(2, 3, rgb, file, error)); // needs 18 bytes
    EXPECT_FALSE(png_encode_rgb(70000, 1, rgb, file, error));
    EXPECT_FALSE(png_encode_indexed(2, 2, std::span<const uint8_t>(rgb).first(4), {}, file, error)); // no palette
    EXPECT_FALSE(png_encode_indexed(2, 2, std::span<const uint8_t>(rgb).first(4), std::vector<uint8_t>(257 * 3),
                                    file, error)); // a palette of 257 colours
    // 3 x 2 needs 6 indices and 12 are given, so the count must be exact, not merely large enough.
    EXPECT_FALSE(png_encode_indexed(3, 2, rgb, palette, file, error)); // needs 6 indices
    std::vector<uint8_t> indices = {0, 1, 2, 1};                       // 2 has no colour in `palette`
    // With 2 colours only indices 0 and 1 are valid, so the 2 must be refused.
    EXPECT_FALSE(png_encode_indexed(2, 2, indices, palette, file, error));
    EXPECT_FALSE(png_write_rgb("/nonexistent-dir/x.png", 2, 2, rgb, error));
    // A failure to write must name the path in its message.
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Palettes and light tables

TEST(ColourTables, PaletteDepthFromFlagOrLargestValue)
{
    std::vector<uint8_t> six(768, 63), eight(768, 10);
    // A single 64 is one more than a 6-bit value can hold, which should make the whole palette
    // read as 8-bit.
    eight[700] = 64;
    PaletteRgb rgb;
    std::string error;
    EXPECT_EQ(palette_detect_depth(six), PaletteDepth::bits6);
    EXPECT_EQ(palette_detect_depth(eight), PaletteDepth::bits8);
    ASSERT_TRUE(palette_to_rgb8(six, PaletteDepth::detect, rgb, error));
    // Detection picks 6 bits for an all-63 palette and scales each value by 4: 63 becomes 252.
    EXPECT_EQ(rgb[0], 252);
    ASSERT_TRUE(palette_to_rgb8(six, PaletteDepth::bits8, rgb, error));
    // Forcing 8 bits keeps the values as read.
    EXPECT_EQ(rgb[0], 63);
    ASSERT_TRUE(palette_to_rgb8(eight, PaletteDepth::detect, rgb, error));
    EXPECT_EQ(rgb[700], 64);
    // Forcing 6 bits on data that holds a 64 must fail.
    EXPECT_FALSE(palette_to_rgb8(eight, PaletteDepth::bits6, rgb, error));
    // 767 bytes is one short of 256 colours of 3 bytes.
    EXPECT_FALSE(palette_to_rgb8(std::vector<uint8_t>(767), PaletteDepth::bits8, rgb, error));
    // `rgb` still holds `eight` from the last successful conversion; 64 goes back to level 16.
    EXPECT_EQ(palette_rgb8_to_levels6(rgb)[700], 16);
}

TEST(ColourTables, ColormapRowsByLightLevel)
{
    // A stride of 257 means one extra byte after each row; both strides must give the same table.
    for (size_t stride : {256u, 257u}) {
        std::vector<uint8_t> colormap(64 * stride);
        for (size_t row = 0; row < 64; row++)
            for (size_t c = 0; c < 256; c++)
                colormap[row * stride + c] = uint8_t(row + c);
        std::vector<uint8_t> table;
        std::string error;
        ASSERT_TRUE(light_table_from_colormap(colormap, table, error)) << error;
        ASSERT_EQ(table.size(), 65536u);
        struct Case {
            int level, row;
        };
        // The cases fit row = (255 - level) / 4 rounded down: 251 gives 1, 128 gives 31 (127 / 4),
        // 0 gives 63. The expected byte row + colour wraps, so row 31 with colour 255 gives 30.
        for (Case c : {Case{255, 0}, Case{252, 0}, Case{251, 1}, Case{128, 31}, Case{3, 63}, Case{0, 63}})
            for (int colour : {0, 17, 255})
                EXPECT_EQ(table[size_t(c.level) * 256 + size_t(colour)], uint8_t(c.row + colour))
                    << "level " << c.level << " stride " << stride;
    }
    std::vector<uint8_t> table;
    std::string error;
    // 16383 bytes is one short of 64 rows of 256.
    EXPECT_FALSE(light_table_from_colormap(std::vector<uint8_t>(16383), table, error));
}

TEST(ColourTables, ComputedLightTableScalesTowardsNearestColour)
{
    // A palette of greys 0, 1, ..., 255 (index = level).
    PaletteRgb grey;
    // i / 3 gives each of the three channels of entry n the value n, so index equals grey level.
    for (size_t i = 0; i < 768; i++)
        grey[i] = uint8_t(i / 3);
    std::vector<uint8_t> table;
    light_table_from_palette(grey, table);
    ASSERT_EQ(table.size(), 65536u);
    for (int c : {0, 1, 100, 255}) {
        // Level 128 leaves the colour as it is; other levels scale by level / 128 and round down,
        // and 255 saturates: colour 100 at level 255 gives 199, colour 255 stays 255.
        EXPECT_EQ(table[128 * 256 + size_t(c)], c);                           // unchanged
        EXPECT_EQ(table[64 * 256 + size_t(c)], c * 64 / 128);                 // half as bright
        EXPECT_EQ(table[0 * 256 + size_t(c)], 0);                             // black
        EXPECT_EQ(table[255 * 256 + size_t(c)], std::min(255, c * 255 / 128)); // saturates
    }
}

// ---------------------------------------------------------------------------
// The tool

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun run_tool(const std::string &args)
{
    std::string out_path = temp_path("stdout"), err_path = temp_path("stderr");
    // Output paths and `args` go into the shell line without quoting, so they must not contain
    // spaces.
    std::string command = std::string(QV_BINARY_DIR) + "/qvrender " + args + " >" + out_path + " 2>" + err_path;
    int raw = std::system(command.c_str());
    ToolRun run;
    // std::system returns a wait status; a tool killed by a signal gives -1 here.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Both captured files are read back whole through their stream buffers.
    std::ifstream o(out_path), e(err_path);
    std::stringstream so, se;
    so << o.rdbuf();
    se << e.rdbuf();
    run.out = so.str();
    run.err = se.str();
    return run;
}

std::string level_0() { return project_level_0_path(); }

TEST(Qvrender, HelpAndUsageErrors)
{
    ToolRun help = run_tool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--bench"), std::string::npos);

    const std::string bsp = "--bsp " + level_0() + " --palette " + palette_lmp();
    // Each of these is a usage error with no level to load: status 2 and a message starting
    // "qvrender: ".
    const char *bad[] = {
        "",
        "--bsp x.bsp",                                // no palette
        "--pak a.pak --bsp b.bsp --out x.png",        // both sources
        "--level x.bsp --bsp b.bsp --palette p --out x.png",
        "--frobnicate",
    };
    for (const char *args : bad) {
        ToolRun r = run_tool(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("qvrender: "), std::string::npos) << args;
    }
    // With a valid level and palette, the rest must still be refused with status 2: --camera needs
    // exactly five numbers, rejects a trailing comma and a non-number, and conflicts with --start.
    const std::string bad_with_level[] = {
        bsp,                                  // nothing to do
        bsp + " --out x.png --mode 321x200",  // not a mode of the table
        bsp + " --out x.png --camera 1,2,3",  // too few numbers
        bsp + " --out x.png --camera 1,2,3,4,five",
        bsp + " --out x.png --camera 1,2,3,4,5,6,7", // too many
        bsp + " --out x.png --camera 1,2,3,4,5,",
        bsp + " --out x.png --start --camera 1,2,3,4,5",
        bsp + " --bench 0",
        bsp + " --out",
    };
    for (const std::string &args : bad_with_level)
        EXPECT_EQ(run_tool(args).status, 2) << args;
}

TEST(Qvrender, UnusableLevelIsFatal)
{
    // 300 bytes of one repeated value, an empty file and a missing path must all fail the same
    // way, with status 1.
    std::string garbage = write_temp_file(std::vector<uint8_t>(300, 0x41), "garbage.bsp");
    std::string empty = write_temp_file({}, "empty.bsp");
    for (const std::string &file : {garbage, empty, std::string("/nonexistent/level.bsp")}) {
        ToolRun r = run_tool("--bsp " + file + " --palette " + palette_lmp() + " --out " + temp_path("x.png"));
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_NE(r.err.find("Unable to read map file!"), std::string::npos) << r.err;
    }
    // The same garbage given as a palette must fail, with a message mentioning the palette.
    ToolRun r = run_tool("--bsp " + level_0() + " --palette " + garbage + " --out " + temp_path("x.png"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("palette"), std::string::npos) << r.err;
}

// The PNG is a palette image, every pixel a colour of the palette, and the
// frame is not flat.
void expect_palette_image(const std::string &path, uint32_t width, uint32_t height)
{
    DecodedPng png = decode_png(read_bytes(path));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.palette) << "the 8-bit frame is written as a palette image";
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    // The palette file given to the tool is read back, so every pixel can be checked against its
    // colours.
    std::vector<uint8_t> pal = read_bytes(palette_lmp());
    std::set<uint32_t> palette, seen;
    for (size_t i = 0; i + 2 < pal.size(); i += 3)
        palette.insert(uint32_t(pal[i]) << 16 | uint32_t(pal[i + 1]) << 8 | pal[i + 2]);
    size_t foreign = 0;
    for (size_t i = 0; i + 2 < png.rgb.size(); i += 3) {
        uint32_t colour = uint32_t(png.rgb[i]) << 16 | uint32_t(png.rgb[i + 1]) << 8 | png.rgb[i + 2];
        foreign += !palette.count(colour);
        seen.insert(colour);
    }
    EXPECT_EQ(foreign, 0u);
    // More than 20 distinct colours shows the frame is not flat.
    EXPECT_GT(seen.size(), 20u);
}

TEST(Qvrender, RendersALevelFromItsStart)
{
    std::string png = temp_path("start.png");
    ToolRun r = run_tool("--bsp " + level_0() + " --palette " + palette_lmp() + " --colormap " + colormap_lmp() +
                     " --start --mode 320x240 --out " + png);
    ASSERT_EQ(r.status, 0) << r.err;
    // A normal render reports a face count on stdout.
    EXPECT_NE(r.out.find("faces"), std::string::npos);
    expect_palette_image(png, 320, 240);
}

TEST(Qvrender, ReadsLevelAndPaletteFromAnArchive)
{
    // A 6-bit "game palette.pal" beside the level; no light table: computed.
    PaletteRgb rgb8;
    std::string error;
    ASSERT_TRUE(palette_to_rgb8(read_bytes(palette_lmp()), PaletteDepth::bits8, rgb8, error));
    // The 8-bit palette is turned into 6-bit levels for the archive's "game palette.pal". No light
    // table member is stored, so the tool has to compute one.
    auto levels = palette_rgb8_to_levels6(rgb8);
    std::vector<PakMember> members = {
        {"game palette.pal", std::vector<uint8_t>(levels.begin(), levels.end())},
        {"level_0.bsp", read_bytes(level_0())},
    };
    std::string pak = write_temp_file(build_pak(members), "resource.pak");
    std::string png = temp_path("heal.png");
    // With --pak, no --palette is given; the archive supplies the palette.
    ToolRun r = run_tool("--pak " + pak + " --start --mode 400x300 --out " + png);
    ASSERT_EQ(r.status, 0) << r.err;
    DecodedPng image = decode_png(read_bytes(png));
    EXPECT_EQ(image.width, 400u);
    EXPECT_EQ(image.height, 300u);

    // --level names a member the archive lacks, which fails like an unreadable level.
    ToolRun missing = run_tool("--pak " + pak + " --level nothing.bsp --out " + png);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Unable to read map file!"), std::string::npos);
}

TEST(Qvrender, BenchPrintsFramesAndMedians)
{
    ToolRun r = run_tool("--bsp " + level_0() + " --palette " + palette_lmp() +
                     " --nolight --camera 0,0,0,0,0 --mode 320x200 --bench 4 --repeat 1");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int frames = 0;
    bool median = false;
    while (std::getline(lines, line)) {
        int frame;
        double yaw, ms, faces, polygons, spans, pixels, overdraw, covered, memset_ms;
        // Only lines with exactly ten numbers count as frame rows; the header and summary lines
        // fail the scan and are skipped.
        if (std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &frame, &yaw, &ms, &faces, &polygons,
                        &spans, &pixels, &overdraw, &covered, &memset_ms) == 10) {
            EXPECT_EQ(frame, frames);
            // The yaw grows by 250 each frame: frame 2 is expected at 500.
            EXPECT_DOUBLE_EQ(yaw, frames * 250.0);
            EXPECT_GT(polygons, 0);
            // 320 x 200 is 64000 pixels, so with covered = 1 at least 63936 pixels must be drawn;
            // the 0.001 allows for rounding.
            EXPECT_GE(pixels, 320 * 200 * (covered - 0.001));
            EXPECT_NEAR(overdraw, pixels / (320 * 200), 0.001);
            frames++;
        }
        // rfind from position 0 tests whether the line starts with "median".
        median |= line.rfind("median", 0) == 0;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_TRUE(median);
}

} // namespace
