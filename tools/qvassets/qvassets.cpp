// qvassets - builds resource.pak: the default content, or a user's own data
// with the default content filling in what it lacks.
//
// Everything generated comes from this project's code (and the glyph outlines
// of a Debian-packaged font), seeded with fixed values: the same inputs give
// the same archive, byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "content/content.h"
#include "content/pictures.h"
#include "content/shotgun.h"
#include "tools/common/pak_writer.h"
#include "tools/common/png.h"
#include "tools/common/tool_output.h"

namespace {

namespace fs = std::filesystem;

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAULT = 1;
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: qvassets -o FILE [--from DIR]... [--level FILE] [--levels-dir DIR]...\n"
    "                [--font FILE] [--png-dir DIR] [--require-level] [--quiet]\n"
    "\n"
    "  -o FILE          the archive to write (resource.pak)\n"
    "  --from DIR       take a user's own data from DIR and its subfolders: a palette\n"
    "                   (6-bit .pal, or an 8-bit 768-byte palette.lmp), colormap.lmp\n"
    "                   (the light table), .bsp levels, and .wav clips named as the\n"
    "                   game's clips; everything missing is generated\n"
    "  --level FILE     store FILE as the default level \"level_0.bsp\"\n"
    "  --levels-dir DIR add every .bsp file of DIR under its own name\n"
    "  --font FILE      render the lettering with this font instead of DejaVu Sans Bold\n"
    "  --png-dir DIR    also write every picture as a PNG in the archive's palette\n"
    "                   (transparent pixels magenta), the font as a sheet, the\n"
    "                   palette, the light table and screens laid out as the game\n"
    "                   places the pictures on 320 x 200\n"
    "  --require-level  fail when there is no level_0.bsp\n"
    "  --quiet          print nothing but errors\n"
    "\n"
    "Exit status: 0 on success, 1 on a fault, 2 on a usage error.\n";

void complain(const std::string &message) { std::fprintf(stderr, "qvassets: %s\n", message.c_str()); }

int usage_error(const std::string &message)
{
    complain(message);
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}

// ---------------------------------------------------------------------------
// Pictures as PNG files.

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

constexpr uint8_t MAGENTA[3] = {255, 0, 255};

Picture picture_of(const IndexedImage &image, const std::array<uint8_t, 768> &palette, bool transparent, int scale)
{
    Picture p{image.width * scale, image.height * scale, {}};
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            uint8_t index = image.pixels[size_t(y / scale) * size_t(image.width) + size_t(x / scale)];
            uint8_t *out = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
            for (int c = 0; c < 3; c++)
                out[c] = transparent && index == 0 ? MAGENTA[c] : uint8_t(palette[size_t(index) * 3 + size_t(c)] * 4);
        }
    return p;
}

bool write_picture(const fs::path &dir, const std::string &name, const Picture &p, std::string &error)
{
    return png_write_rgb((dir / (name + ".png")).string(), p.width, p.height, p.rgb, error);
}

// A stand-in for a frame of the game behind the overlays: a dim corridor
// of the palette's browns and greys, so that placement can be judged.
IndexedImage backdrop(const std::array<uint8_t, 768> &palette_levels, int width, int height)
{
    const PaletteMatcher palette = palette_matcher(std::span<const uint8_t, 768>(palette_levels));
    IndexedImage screen;
    screen.width = width;
    screen.height = height;
    screen.pixels.resize(size_t(width) * size_t(height));
    std::array<uint8_t, 64> wall{}, floor{};
    for (int k = 0; k < 64; k++) {
        float t = float(k) / 63.0f;
        wall[size_t(k)] = uint8_t(palette_match(palette, lab_from_rgb(Rgb{40 + 60 * t, 36 + 50 * t, 30 + 36 * t}), 1));
        floor[size_t(k)] = uint8_t(palette_match(palette, lab_from_rgb(Rgb{30 + 70 * t, 24 + 50 * t, 18 + 30 * t}), 1));
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            float dx = float(x - width / 2) / float(width / 2), dy = float(y - height / 2) / float(height / 2);
            float distance = std::max(std::fabs(dx), std::fabs(dy));
            int shade = std::clamp(int(distance * 63.0f), 0, 63);
            bool is_floor = dy > std::fabs(dx);
            screen.pixels[size_t(y) * size_t(width) + size_t(x)] = is_floor ? floor[size_t(shade)] : wall[size_t(shade)];
        }
    return screen;
}

const IndexedImage *find_image(const Content &content, const std::string &member)
{
    for (const ContentImage &image : content.images)
        if (image.member == member)
            return &image.image;
    return nullptr;
}

void print_centred(const GameFont &font, IndexedImage &screen, int y, int set, const std::string &text)
{
    game_font_draw(font, screen, screen.width / 2 - game_font_text_width(font, text) / 2, y, set, text);
}

bool write_previews(const Content &content, const fs::path &dir, std::string &error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot make " + dir.string() + ": " + ec.message();
        return false;
    }
    const auto &palette = content.palette;
    for (const ContentImage &image : content.images)
        if (!write_picture(dir, image.member, picture_of(image.image, palette, image.transparent, 1), error))
            return false;

    // The font: each set on its own rows, in glyph order.
    {
        IndexedImage sheet;
        sheet.width = 17 * 14;
        sheet.height = 2 * 4 * (GAME_FONT_HEIGHT + 2);
        sheet.pixels.assign(size_t(sheet.width) * size_t(sheet.height), 0);
        for (int set = 0; set < 2; set++)
            for (int j = 0; j < GAME_FONT_GLYPHS; j++)
                image_blit(sheet, content.font.glyphs[size_t(set)][size_t(j)], (j % 17) * 14,
                           (set * 4 + j / 17) * (GAME_FONT_HEIGHT + 2), false);
        if (!write_picture(dir, "game font.bsh", picture_of(sheet, palette, true, 3), error))
            return false;
    }
    // The palette, 16 x 16 swatches, and the light table (row = level).
    {
        IndexedImage swatches;
        swatches.width = swatches.height = 16 * 12;
        swatches.pixels.resize(size_t(swatches.width) * size_t(swatches.height));
        for (int y = 0; y < swatches.height; y++)
            for (int x = 0; x < swatches.width; x++)
                swatches.pixels[size_t(y) * size_t(swatches.width) + size_t(x)] = uint8_t((y / 12) * 16 + x / 12);
        if (!write_picture(dir, "game palette.pal", picture_of(swatches, palette, false, 1), error))
            return false;
        IndexedImage table;
        table.width = table.height = 256;
        table.pixels = content.light_table;
        if (!write_picture(dir, "light table.raw", picture_of(table, palette, false, 2), error))
            return false;
    }

    // Screens as the game lays them out at 320 x 200.
    const int W = 320, H = 200;
    const GameFont &font = content.font;
    struct Splash {
        const char *logo;
        const char *name;
        const char *lines[3];
    };
    const Splash splashes[2] = {
        {"belquarine software.bsh", "screen splash 1",
         {"QUINTAVEL (SAMPLE LINE)", "- - - HIGHLY CONFIDENTIAL MATERIAL - - -",
          "FOR DEMONSTRATION ONLY, DO NOT DISTRIBUTE!"}},
        {"graphics and sounds from quake.bsh", "screen splash 2",
         {"SAMPLE CREDIT LINE ONE", "SAMPLE CREDIT LINE TWO", "SAMPLE CREDIT LINE THREE"}},
    };
    for (const Splash &s : splashes) {
        IndexedImage screen = backdrop(palette, W, H);
        if (const IndexedImage *logo = find_image(content, s.logo))
            image_blit(screen, *logo, W / 2 - logo->width / 2, LOGO_Y, false);
        for (int k = 0; k < 3; k++)
            print_centred(font, screen, H - 51 + 13 * k, 0, s.lines[k]);
        if (!write_picture(dir, s.name, picture_of(screen, palette, false, 2), error))
            return false;
    }
    {
        IndexedImage screen = backdrop(palette, W, H);
        if (const IndexedImage *window = find_image(content, "window (quit).bsh"))
            image_blit(screen, *window, W / 2 - window->width / 2 + 1, QUIT_WINDOW_Y, false);
        print_centred(font, screen, QUIT_TEXT_Y, 0, QUIT_TEXT);
        if (const IndexedImage *window = find_image(content, "window (framerate).bsh")) {
            image_blit(screen, *window, W - window->width - 1, FRAME_RATE_WINDOW_Y, false);
            game_font_draw(font, screen, frame_rate_text_x(font, W, window->width, "88888"), FRAME_RATE_TEXT_Y, 0,
                           "88888");
        }
        game_font_draw(font, screen, 2, H - 12, 0, "X=1234,Y=-56,Z=789");
        print_centred(font, screen, 1, 1, "COLLISION: X=512,Y=-64,Z=1024");
        if (!write_picture(dir, "screen quit and read-outs", picture_of(screen, palette, false, 2), error))
            return false;
    }
    struct Weapon {
        const char *member;
        const char *name;
        bool firing;
        int width, height;
    };
    const Weapon weapons[4] = {
        {"shotgun1.bsh", "screen weapon idle 320x200", false, 320, 200},
        {"shotgun3.bsh", "screen weapon firing 320x200", true, 320, 200},
        {"shotgun0.bsh", "screen weapon idle 640x480", false, 640, 480},
        {"shotgun2.bsh", "screen weapon firing 640x480", true, 640, 480},
    };
    for (const Weapon &w : weapons) {
        const IndexedImage *frame = find_image(content, w.member);
        if (!frame)
            continue;
        IndexedImage screen = backdrop(palette, w.width, w.height);
        int y = w.firing ? w.height - frame->height + 1 : shotgun_idle_rest_y(w.height, frame->height);
        image_blit(screen, *frame, w.width / 2 - frame->width / 2, y, true);
        if (!write_picture(dir, w.name, picture_of(screen, palette, false, w.width == 320 ? 2 : 1), error))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    tool_start("qvassets");
    ContentOptions options;
    std::string output, png_dir;
    bool require_level = false, quiet = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "-o") {
            if (!value(output))
                return usage_error("-o needs a file name");
        } else if (arg == "--from") {
            if (!value(v))
                return usage_error("--from needs a folder");
            options.import_dirs.push_back(v);
        } else if (arg == "--level") {
            if (!value(options.default_level))
                return usage_error("--level needs a file");
        } else if (arg == "--levels-dir") {
            if (!value(v))
                return usage_error("--levels-dir needs a folder");
            options.level_dirs.push_back(v);
        } else if (arg == "--font") {
            if (!value(options.font_path))
                return usage_error("--font needs a file");
        } else if (arg == "--png-dir") {
            if (!value(png_dir))
                return usage_error("--png-dir needs a folder");
        } else if (arg == "--require-level") {
            require_level = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            return EXIT_OK;
        } else {
            return usage_error("unknown argument " + arg);
        }
    }
    if (output.empty())
        return usage_error("no output file (-o FILE)");

    Content content;
    std::string error;
    if (!content_build(options, content, error)) {
        complain(error);
        return EXIT_FAULT;
    }
    if (!quiet)
        for (const std::string &note : content.notes)
            std::fprintf(stderr, "qvassets: %s\n", note.c_str());
    bool has_level = false;
    for (const PakMember &m : content.members)
        has_level = has_level || m.name == "level_0.bsp";
    if (require_level && !has_level) {
        complain("no level_0.bsp (give one with --level or in a --from folder)");
        return EXIT_FAULT;
    }

    // Written whole or not at all: an interrupted run never leaves a
    // half-written archive where the game looks for one.
    if (!pak_write(output, content.members, error)) {
        complain(error);
        return EXIT_FAULT;
    }
    if (!png_dir.empty() && !write_previews(content, png_dir, error)) {
        complain(error);
        return EXIT_FAULT;
    }
    if (!quiet)
        std::fprintf(stderr, "qvassets: wrote %s (%zu members)\n", output.c_str(), content.members.size());
    return EXIT_OK;
}
