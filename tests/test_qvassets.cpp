// qvassets end to end: the archive it writes is complete, every member parses
// with the engine's own readers, the pictures fit the smallest screen where
// the game puts them, runs repeat byte for byte, and a user's folder is
// imported.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/bytes.h"
#include "assets/image.h"
#include "assets/pak.h"
#include "assets/palette.h"
#include "shell/credits.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "tests/support/fixture_levels.h"
#include "tests/support/png_read.h"
#include "tests/support/project_data.h"
#include "tests/support/qvassets_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_pak.h"
#include "content/default_palette.h"
#include "tools/common/pak_writer.h"

namespace {

namespace fs = std::filesystem;

// The engine's measure of a line in glyph set 0 (after font_load).
int text_width(const std::string &text)
{
    int width = 0;
    for (unsigned char c : text) {
        if (c == ' ') {
            width += 6;
            continue;
        }
        int j = c >= 33 && c <= 96 ? c - 33 : c >= 123 && c <= 126 ? c - 59 : -1;
        EXPECT_GE(j, 0) << "no glyph for " << c;
        if (j >= 0)
            width += image_width(glyph_table[0][j]) - 2;
    }
    return width;
}

// Rows of the glyphs of `text` that hold ink, relative to the text's top.
void ink_rows(const std::string &text, int &first, int &last)
{
    first = 1000;
    last = -1;
    for (unsigned char c : text) {
        int j = c >= 33 && c <= 96 ? c - 33 : c >= 123 && c <= 126 ? c - 59 : -1;
        if (j < 0)
            continue;
        const uint8_t *g = glyph_table[0][j];
        for (int y = 0; y < image_height(g); y++)
            for (int x = 0; x < image_width(g); x++)
                if (g[4 + y * image_width(g) + x]) {
                    first = std::min(first, y);
                    last = std::max(last, y);
                }
    }
}

class QvassetsArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new std::string(temp_path("content"));
        fs::create_directories(*dir);
        level = new std::string(project_level_0_path());
        ProgramRun r = run_tool("qvassets", "-o " + shell_quote(*dir + "/resource.pak") + " --level " + shell_quote(*level));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static void TearDownTestSuite()
    {
        delete dir;
        delete level;
        dir = level = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(dir, nullptr);
        members = read_archive(*dir + "/resource.pak");
        Settings.driver = DRIVER_SOFTWARE;
        ASSERT_EQ(font_load(), 0);
    }
    static std::string *dir;
    static std::string *level;
    Members members;
};

std::string *QvassetsArchive::dir = nullptr;
std::string *QvassetsArchive::level = nullptr;

TEST_F(QvassetsArchive, HoldsEveryMemberTheGameLoadsAndEachParses)
{
    for (const char *name : GAME_MEMBERS)
        EXPECT_TRUE(members.count(name)) << "missing " << name;
    ASSERT_TRUE(members.count("level_0.bsp"));
    EXPECT_EQ(members["level_0.bsp"], file_bytes(*level));
    // The statement of origin the engine's credit lines are chosen by.
    const std::vector<uint8_t> &origin = members["content origin.txt"];
    EXPECT_EQ(std::string(origin.begin(), origin.end()), "generated\n");

    const std::vector<uint8_t> &palette = members["game palette.pal"];
    ASSERT_EQ(palette.size(), 768u);
    EXPECT_TRUE(std::all_of(palette.begin(), palette.end(), [](uint8_t v) { return v <= 63; }));
    EXPECT_EQ(palette[0] + palette[1] + palette[2], 0) << "index 0 is black";
    palette_build_from(palette.data(), 1.0f);
    for (int i = 1; i < 256; i++)
        if (palette[size_t(i) * 3] + palette[size_t(i) * 3 + 1] + palette[size_t(i) * 3 + 2] > 0) {
            EXPECT_NE(palette_1555[i], 0) << "only black may take the transparent value, index " << i;
        }

    EXPECT_EQ(members["light table.raw"].size(), 65536u);
    EXPECT_EQ(members["random table.bin"].size(), 16384u);

    // The font: 136 records back to back, exactly filling the member.
    const std::vector<uint8_t> &font = members["game font.bsh"];
    size_t at = 0;
    for (int k = 0; k < 136; k++) {
        ASSERT_TRUE(range_inside(at, 4, font.size()));
        at += 4 + size_t(read_u16le(&font[at])) * read_u16le(&font[at + 2]);
        if (k == 67) {
            EXPECT_EQ(glyph_table[1][0], glyph_table[0][0] + at) << "set 1 starts with the 69th record";
        }
    }
    EXPECT_EQ(at, font.size());

    for (const char *name : GAME_MEMBERS)
        if (std::string(name).ends_with(".bsh")) {
            load_image(name);
        }
    for (const char *clip : CLIPS) {
        uint32_t size = 0;
        const uint8_t *format = nullptr, *data = nullptr;
        uint8_t *wav = wav_load(clip, &size, &format, &data);
        ASSERT_NE(wav, nullptr) << clip;
        EXPECT_EQ(read_u16le(format), 1) << clip << " is PCM";
        EXPECT_GT(size, 1000u) << clip;
        std::free(wav);
    }
}

TEST_F(QvassetsArchive, TwoRunsWriteIdenticalBytes)
{
    const std::string again = *dir + "/again.pak";
    ProgramRun r = run_tool("qvassets", "-o " + shell_quote(again) + " --level " + shell_quote(*level) + " --quiet");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(file_bytes(*dir + "/resource.pak") == file_bytes(again));
}

TEST_F(QvassetsArchive, PicturesFitA320By200ScreenWhereTheGamePutsThem)
{
    const int W = 320, H = 200;
    struct Placement {
        const char *member;
        int x, y;       // where the game draws it
        int bottom_max; // rows it may reach (exclusive)
    };
    Image logo1 = load_image("belquarine software.bsh");
    Image logo2 = load_image("graphics and sounds from quake.bsh");
    Image quit = load_image("window (quit).bsh");
    Image rate = load_image("window (framerate).bsh");
    // The logos stay above the first splash text row, H - 51.
    const Placement placements[] = {
        {"belquarine software.bsh", W / 2 - logo1.width / 2, 20, H - 51},
        {"graphics and sounds from quake.bsh", W / 2 - logo2.width / 2, 20, H - 51},
        {"window (quit).bsh", W / 2 - quit.width / 2 + 1, 76, H},
        {"window (framerate).bsh", W - rate.width - 1, 1, H},
    };
    for (const Placement &p : placements) {
        Image image = load_image(p.member);
        EXPECT_GE(p.x, 0) << p.member;
        EXPECT_LE(p.x + image.width, W) << p.member;
        EXPECT_LE(p.y + image.height, p.bottom_max) << p.member;
    }

    // The weapon frames: the firing frame at y = H - h + 1; the idle frame
    // at rest h/3 + 1 rows lower, lifted by the bob up to h/3. Both pairs
    // are checked, the large one too.
    for (const char *member : {"shotgun0.bsh", "shotgun1.bsh", "shotgun2.bsh", "shotgun3.bsh"}) {
        Image frame = load_image(member);
        EXPECT_LE(frame.width, W) << member;
        EXPECT_GE(W / 2 - frame.width / 2, 0) << member;
        EXPECT_GE(H - frame.height + 1, 0) << member << " would start above the screen";
    }
}

TEST_F(QvassetsArchive, WindowsHoldTheirTextOnEveryScreenWidth)
{
    Image quit = load_image("window (quit).bsh");
    Image rate = load_image("window (framerate).bsh");
    int first = 0, last = 0;
    ink_rows("QUIT? (Y/N)", first, last);
    // Text at y = 78 inside the window at y = 76, with its rows inside.
    EXPECT_GE(78 + first, 76 + 1);
    EXPECT_LE(78 + last, 76 + quit.height - 2);
    ink_rows("0123456789", first, last);
    EXPECT_GE(3 + first, 1 + 1);
    EXPECT_LE(3 + last, 1 + rate.height - 2);

    for (int W : {320, 400, 640, 1600}) {
        SCOPED_TRACE(W);
        // The quit text is centred on the screen, the window one pixel right
        // of centre.
        int window_x = W / 2 - quit.width / 2 + 1;
        int text_x = W / 2 - text_width("QUIT? (Y/N)") / 2;
        EXPECT_GT(text_x, window_x + 2);
        EXPECT_LT(text_x + text_width("QUIT? (Y/N)") + 2, window_x + quit.width - 2);
        // Up to five digits, centred on the frame-rate window.
        window_x = W - rate.width - 1;
        for (const char *digits : {"8", "88888", "10000"}) {
            int x = W - rate.width / 2 - text_width(digits) / 2 - 2;
            EXPECT_GT(x, window_x + 1) << digits;
            EXPECT_LT(x + text_width(digits) + 2, window_x + rate.width - 1) << digits;
        }
    }
}

TEST_F(QvassetsArchive, WeaponFramesAreTransparentAndMeetTheScreenEdgeAtRest)
{
    const int H = 200;
    for (auto [idle_name, firing_name] : {std::pair{"shotgun1.bsh", "shotgun3.bsh"}, std::pair{"shotgun0.bsh", "shotgun2.bsh"}}) {
        SCOPED_TRACE(idle_name);
        Image idle = load_image(idle_name), firing = load_image(firing_name);
        for (const Image *frame : {&idle, &firing}) {
            // A transparent background round an opaque gun.
            EXPECT_EQ(frame->at(0, 0), 0);
            EXPECT_EQ(frame->at(frame->width - 1, 0), 0);
            size_t opaque = size_t(std::count_if(frame->pixels.begin(), frame->pixels.end(), [](uint8_t p) { return p; }));
            EXPECT_GT(opaque, frame->pixels.size() / 8);
        }
        // At rest the idle frame's row on the screen's last row, and the
        // firing frame's, both hold the gun: it never floats above the edge.
        const int h = idle.height;
        const int idle_y = H - h + h / 3 + 1;
        EXPECT_TRUE(idle.row_opaque(H - 1 - idle_y));
        EXPECT_TRUE(firing.row_opaque(firing.height - 2));
        // Walking lifts the idle frame by up to a third: what comes into view
        // is more of the gun, not an empty edge.
        EXPECT_TRUE(idle.row_opaque(h - 2));
        // Firing shows the flash above the muzzle: the firing frame reaches
        // higher on the screen than the idle frame at rest.
        int idle_top = 0;
        while (!idle.row_opaque(idle_top))
            idle_top++;
        int firing_top = 0;
        while (!firing.row_opaque(firing_top))
            firing_top++;
        EXPECT_LT(H - firing.height + 1 + firing_top, idle_y + idle_top);
    }
}

TEST_F(QvassetsArchive, FontGlyphsSuitTheTextRowsAndTheTwoSetsDiffer)
{
    const std::vector<uint8_t> &palette = members["game palette.pal"];
    double mean[2][3] = {};
    for (int set = 0; set < 2; set++) {
        int count = 0;
        for (int j = 0; j < 68; j++) {
            const uint8_t *g = glyph_table[set][j];
            const int w = image_width(g), h = image_height(g);
            // Read-outs sit 12 rows above the bottom, text rows are 13 apart.
            EXPECT_LE(h, 12) << "set " << set << " glyph " << j;
            EXPECT_GE(w, 3);
            bool inked = false, clear = false;
            for (int k = 0; k < w * h; k++) {
                uint8_t p = g[4 + k];
                inked = inked || p != 0;
                clear = clear || p == 0;
                if (p)
                    for (int c = 0; c < 3; c++)
                        mean[set][c] += palette[size_t(p) * 3 + size_t(c)];
                count += p != 0;
            }
            EXPECT_TRUE(inked && clear) << "set " << set << " glyph " << j << ": a letter on a transparent ground";
        }
        for (double &m : mean[set])
            m /= count;
    }
    double distance = 0;
    for (int c = 0; c < 3; c++)
        distance += (mean[0][c] - mean[1][c]) * (mean[0][c] - mean[1][c]);
    EXPECT_GT(std::sqrt(distance), 10.0) << "the sets must be told apart by colour (6-bit levels)";

    // The longest line the game prints fits the smallest screen.
    EXPECT_LE(text_width("FOR DEMONSTRATION ONLY, DO NOT DISTRIBUTE!") + 2, 320);
    EXPECT_LE(text_width("- - - HIGHLY CONFIDENTIAL MATERIAL - - -") + 2, 320);
    for (int origin : {ORIGIN_UNKNOWN, ORIGIN_GENERATED, ORIGIN_IMPORTED})
        EXPECT_LE(text_width(credit_splash_line(origin)) + 2, 320) << credit_splash_line(origin);
}

// ---------------------------------------------------------------------------
// Importing a user's folder.

// A folder laid out as the real data is (maps/, librequake/ with a palette,
// a colour map and four clips), made of the project's own data.
TEST(QvassetsImport, TakesAFolderOfDataAndFillsInTheRest)
{
    const std::string data = temp_path("data");
    std::vector<uint8_t> palette = project_palette();
    for (uint8_t &v : palette)
        v = uint8_t(v * 4); // 8-bit levels, as a palette.lmp holds them
    write_file(data + "/librequake/palette.lmp", palette);
    std::vector<uint8_t> colormap(64 * 256);
    for (size_t i = 0; i < colormap.size(); i++)
        colormap[i] = uint8_t(i * 7 + i / 256);
    write_file(data + "/librequake/colormap.lmp", colormap);
    for (const char *clip : {"shotgn2.wav", "plyrjmp8.wav", "suck1.wav", "talk.wav"})
        write_file(data + "/librequake/" + clip, project_member(clip));
    for (const LevelSource &level : project_levels())
        write_file(data + "/maps/" + level.name + ".bsp", level_source_bytes(level));
    expect_import_of_data_folder(data);
}

struct ImportCase {
    const char *name;
    std::map<std::string, std::vector<uint8_t>> files; // path under the folder -> bytes
    const char *note;                                  // expected in the output ("" = none)
    void (*check)(Members &members);
};

std::vector<uint8_t> six_bit_palette()
{
    std::vector<uint8_t> p(768);
    for (size_t i = 0; i < 256; i++) {
        p[i * 3] = uint8_t(i / 4);
        p[i * 3 + 1] = uint8_t((255 - i) / 4);
        p[i * 3 + 2] = uint8_t((i * 7) % 64);
    }
    return p;
}

// A PCM WAV of 100 frames in the given format.
std::vector<uint8_t> wav_of(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t align = uint16_t(channels * bits / 8);
    const uint32_t data = 100u * align;
    std::vector<uint8_t> w(44 + data, 0x40);
    std::memcpy(w.data(), "RIFF", 4);
    write_u32le(&w[4], 36 + data);
    std::memcpy(&w[8], "WAVEfmt ", 8);
    write_u32le(&w[16], 16);
    write_u16le(&w[20], tag);
    write_u16le(&w[22], channels);
    write_u32le(&w[24], rate);
    write_u32le(&w[28], rate * align);
    write_u16le(&w[32], align);
    write_u16le(&w[34], bits);
    std::memcpy(&w[36], "data", 4);
    write_u32le(&w[40], data);
    return w;
}

std::vector<uint8_t> bsp_of_version(int32_t version)
{
    std::vector<uint8_t> bytes(4 + 15 * 8 + 16, 0);
    write_u32le(bytes.data(), uint32_t(version));
    return bytes;
}

TEST(QvassetsImport, TakesWhatIsUsableAndReportsWhatIsNot)
{
    const std::vector<ImportCase> cases = {
        {"a 6-bit palette, no colormap: the light table is computed from it",
         {{"art/MINE.PAL", six_bit_palette()}},
         "palette from",
         [](Members &m) {
             EXPECT_EQ(m["game palette.pal"], six_bit_palette());
             const std::vector<uint8_t> &light = m["light table.raw"];
             ASSERT_EQ(light.size(), 65536u);
             for (int c = 0; c < 256; c++)
                 EXPECT_EQ(light[128 * 256 + size_t(c)], c);
         }},
        {"a clip that is not a WAV is replaced by the made one",
         {{"talk.wav", std::vector<uint8_t>(100, 'x')}},
         "skipped",
         [](Members &m) {
             const std::vector<uint8_t> &wav = m["talk.wav"];
             EXPECT_EQ(parses_as_wav(wav), 1);
         }},
        {"a level of another version is left out", {{"maps/other.bsp", bsp_of_version(30)}}, "not a BSP version 29",
         [](Members &m) { EXPECT_FALSE(m.count("other.bsp")); }},
        {"a level the game loads goes in, named as its file",
         {{"maps/Room.bsp", fixture_features_level().build()}},
         "level Room.bsp",
         [](Members &m) { EXPECT_EQ(m["Room.bsp"], fixture_features_level().build()); }},
        {"a level the game cannot load is left out (a header alone)",
         {{"maps/level_0.bsp", bsp_of_version(29)}},
         "the game cannot load it",
         [](Members &m) { EXPECT_FALSE(m.count("level_0.bsp")); }},
        {"a clip at 0 samples a second is replaced by the made one",
         {{"talk.wav", wav_of(1, 1, 0, 16)}},
         "not PCM of 8 or 16 bits",
         [](Members &m) { EXPECT_NE(m["talk.wav"], wav_of(1, 1, 0, 16)); }},
        {"a clip of 32-bit samples is replaced by the made one",
         {{"land.wav", wav_of(1, 1, 22050, 32)}},
         "not PCM of 8 or 16 bits",
         [](Members &m) { EXPECT_NE(m["land.wav"], wav_of(1, 1, 22050, 32)); }},
        {"a clip the game plays goes in as it is",
         {{"land.wav", wav_of(1, 1, 11025, 8)}},
         "clip land.wav",
         [](Members &m) { EXPECT_EQ(m["land.wav"], wav_of(1, 1, 11025, 8)); }},
        {"a palette of the wrong size is left out", {{"palette.lmp", std::vector<uint8_t>(700, 1)}}, "768 bytes",
         [](Members &m) {
             EXPECT_TRUE(std::equal(default_palette.begin(), default_palette.end(), m["game palette.pal"].begin()));
         }},
        {"a colormap without its palette is left out",
         {{"colormap.lmp", std::vector<uint8_t>(16384, 7)}},
         "none was given",
         [](Members &m) { EXPECT_EQ(m["light table.raw"][128 * 256 + 5], 5); }},
    };
    for (const ImportCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_path("case");
        for (const auto &[path, bytes] : c.files)
            write_file(fs::path(dir) / "user" / path, bytes);
        const std::string pak = dir + "/resource.pak";
        ProgramRun r = run_tool("qvassets", "-o " + shell_quote(pak) + " --from " + shell_quote(dir + "/user"));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
        Members members = read_archive(pak);
        for (const char *name : GAME_MEMBERS)
            EXPECT_TRUE(members.count(name)) << "missing " << name;
        c.check(members);
    }
}

// Files an import cannot take are skipped by their size or first bytes,
// without being read whole (these are sparse: 1 GiB each on paper).
TEST(QvassetsImport, SkipsHugeAndForeignFilesUnread)
{
    const std::string dir = temp_path("huge");
    write_file(fs::path(dir) / "maps/huge.bsp", {29, 0, 0, 0});
    fs::resize_file(fs::path(dir) / "maps/huge.bsp", uintmax_t(1) << 30);
    write_file(fs::path(dir) / "talk.wav", {'R', 'I', 'F', 'F'});
    fs::resize_file(fs::path(dir) / "talk.wav", uintmax_t(1) << 30);
    write_file(fs::path(dir) / "maps/other.bsp", std::vector<uint8_t>(1 << 20, 30));
    write_file(fs::path(dir) / "palette.lmp", std::vector<uint8_t>(769, 1));
    const std::string pak = dir + "/resource.pak";
    ProgramRun r = run_tool("qvassets", "-o " + shell_quote(pak) + " --from " + shell_quote(dir));
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char *note : {"huge.bsp: 1073741824 bytes, more than", "talk.wav: 1073741824 bytes, more than",
                             "other.bsp: not a BSP version 29 level", "palette.lmp: a palette has 768 bytes"})
        EXPECT_NE(r.out.find(note), std::string::npos) << note << "\n" << r.out;
}

// --png-dir: every picture a compressed palette image in the archive's
// palette; where a picture has transparency its transparent pixels are
// magenta, which no screen shows.
TEST(QvassetsCli, PngDirWritesPaletteImages)
{
    const std::string dir = temp_path("previews");
    ProgramRun r = run_tool("qvassets", "-o " + shell_quote(temp_path("resource.pak")) + " --png-dir " +
                                            shell_quote(dir) + " --quiet");
    ASSERT_EQ(r.status, 0) << r.out;
    auto has_magenta = [](const DecodedPng &png) {
        for (size_t i = 0; i + 2 < png.rgb.size(); i += 3)
            if (png.rgb[i] == 255 && png.rgb[i + 1] == 0 && png.rgb[i + 2] == 255)
                return true;
        return false;
    };
    size_t files = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const DecodedPng png = decode_png(bytes);
        ASSERT_TRUE(png.ok) << png.error;
        EXPECT_TRUE(png.palette);
        if (png.width * png.height >= 10000) { // smaller ones are mostly their palette
            EXPECT_TRUE(png.compressed);
        }
        if (name.rfind("shotgun", 0) == 0) {
            EXPECT_TRUE(has_magenta(png));
        }
        if (name.rfind("screen ", 0) == 0) {
            EXPECT_FALSE(has_magenta(png));
        }
        files++;
    }
    EXPECT_GE(files, 18u);
}

TEST(QvassetsCli, RefusesBadUseWithoutWritingAnArchive)
{
    const std::string dir = temp_path("cli");
    fs::create_directories(dir);
    const std::string pak = dir + "/resource.pak";
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"", 2},
        {"-o", 2},
        {"-o " + shell_quote(pak) + " --bogus", 2},
        {"-o " + shell_quote(pak) + " --from " + shell_quote(dir + "/no such folder"), 1},
        {"-o " + shell_quote(pak) + " --level " + shell_quote(dir + "/no such level.bsp") + " --require-level", 1},
    };
    for (const Case &c : cases) {
        ProgramRun r = run_tool("qvassets", c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_FALSE(fs::exists(pak)) << c.args;
        EXPECT_FALSE(fs::exists(pak + ".part")) << c.args;
    }
}

} // namespace
