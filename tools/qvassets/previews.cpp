// previews.cpp - qvassets --png-dir: the archive's pictures as PNG files,
// and screens laid out as the game places them.
#include "tools/qvassets/previews.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <vector>

#include "content/pictures.h"
#include "content/shotgun.h"
#include "game/weapon.h"
#include "tools/common/png.h"

namespace {

namespace fs = std::filesystem;

// A picture in the archive's palette, written as a palette image.
struct Picture {
    // Dimensions after scaling; indices holds width times height palette indices, row by row.
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
    // Three bytes per index, so entry k's red, green and blue sit at 3k, 3k+1 and 3k+2.
    std::array<uint8_t, 768> palette{}; // 8-bit levels
};

// Used only for index 0 of transparent pictures, where the key would otherwise show the palette's
// own colour.
constexpr uint8_t MAGENTA[3] = {255, 0, 255};

// `image` enlarged `scale` times; with `transparent`, index 0 (the
// transparent key) shows magenta.
Picture picture_of(const IndexedImage &image, const std::array<uint8_t, 768> &palette, bool transparent, int scale)
{
    Picture p{image.width * scale, image.height * scale, {}, {}};
    p.indices.resize(size_t(p.width) * size_t(p.height));
    // Nearest-neighbour enlargement: each output pixel takes source pixel (x / scale, y / scale),
    // so with scale 2 output column 5 reads source column 2.
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            p.indices[size_t(y) * size_t(p.width) + size_t(x)] =
                image.pixels[size_t(y / scale) * size_t(image.width) + size_t(x / scale)];
    // Levels are multiplied by 4, so 63 becomes 252; for a transparent picture the first three
    // bytes, index 0's colour, become magenta instead.
    for (size_t i = 0; i < p.palette.size(); i++)
        p.palette[i] = transparent && i < 3 ? MAGENTA[i] : uint8_t(palette[i] * 4);
    return p;
}

bool write_picture(const fs::path &dir, const std::string &name, const Picture &p, std::string &error)
{
    // The member name keeps its own extension, so "game font.bsh" is written as "game
    // font.bsh.png".
    return png_write_indexed((dir / (name + ".png")).string(), p.width, p.height, p.indices, p.palette, error);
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
    // Two 64-step ramps of palette indices, dark to light, one for the walls and one for the
    // floor.
    std::array<uint8_t, 64> wall{}, floor{};
    for (int k = 0; k < 64; k++) {
        // t runs from 0 to 1, so the wall ramp goes from RGB (40, 36, 30) to (100, 86, 66); each
        // colour is matched to a palette index through Lab.
        float t = float(k) / 63.0f;
        wall[size_t(k)] = uint8_t(palette_match(palette, lab_from_rgb(Rgb{40 + 60 * t, 36 + 50 * t, 30 + 36 * t}), 1));
        floor[size_t(k)] = uint8_t(palette_match(palette, lab_from_rgb(Rgb{30 + 70 * t, 24 + 50 * t, 18 + 30 * t}), 1));
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Offsets from the centre, scaled to about -1..1 on each axis.
            float dx = float(x - width / 2) / float(width / 2), dy = float(y - height / 2) / float(height / 2);
            // The larger of the two offsets gives square rings, so the shade is 0 at the centre
            // and 63 at the border: at the left edge dx is -1, giving shade 63.
            float distance = std::max(std::fabs(dx), std::fabs(dy));
            int shade = std::clamp(int(distance * 63.0f), 0, 63);
            // Screen y grows downward, so this is the wedge below both diagonals, the corridor's
            // floor.
            bool is_floor = dy > std::fabs(dx);
            screen.pixels[size_t(y) * size_t(width) + size_t(x)] = is_floor ? floor[size_t(shade)] : wall[size_t(shade)];
        }
    return screen;
}

// Exact, case-sensitive match on the member name; null when absent, and the callers then leave
// that overlay out.
const IndexedImage *find_image(const Content &content, const std::string &member)
{
    for (const ContentImage &image : content.images)
        if (image.member == member)
            return &image.image;
    return nullptr;
}

void print_centred(const GameFont &font, IndexedImage &screen, int y, int set, const std::string &text)
{
    // Starts the text half its width left of the middle: a 320-wide screen and 100-wide text give
    // x 110.
    game_font_draw(font, screen, screen.width / 2 - game_font_text_width(font, text) / 2, y, set, text);
}

} // namespace

bool write_previews(const Content &content, const fs::path &dir, std::string &error)
{
    std::error_code ec;
    // Succeeds quietly when the folder already exists; only a real error stops here.
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot make " + dir.string() + ": " + ec.message();
        return false;
    }
    const auto &palette = content.palette;
    // Every archive picture at its own size, with the transparent key shown only for pictures
    // marked transparent.
    for (const ContentImage &image : content.images)
        if (!write_picture(dir, image.member, picture_of(image.image, palette, image.transparent, 1), error))
            return false;

    // The font: each set on its own rows, in glyph order.
    {
        IndexedImage sheet;
        // Seventeen glyph cells of 14 pixels per row and four rows per set, each row
        // GAME_FONT_HEIGHT plus 2 high; glyph 20 of set 1 lands in cell column 3 (x 42) and row 5.
        sheet.width = 17 * 14;
        sheet.height = 2 * 4 * (GAME_FONT_HEIGHT + 2);
        // Zero is the transparent key, so the background comes out magenta.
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
        // Copied as it is, so the table has to hold 256 x 256 indices, one row per level.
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
            image_blit(screen, *logo, splash_logo_x(W, logo->width), SPLASH_LOGO_Y, false);
        for (int k = 0; k < 3; k++)
            print_centred(font, screen, H - SPLASH_TEXT_FIRST_ROW_UP + SPLASH_TEXT_LINE_STEP * k, 0, s.lines[k]);
        // Doubled, so the PNG comes out 640 x 400.
        if (!write_picture(dir, s.name, picture_of(screen, palette, false, 2), error))
            return false;
    }
    {
        IndexedImage screen = backdrop(palette, W, H);
        if (const IndexedImage *window = find_image(content, "window (quit).bsh"))
            image_blit(screen, *window, quit_window_x(W, window->width), QUIT_WINDOW_Y, false);
        print_centred(font, screen, QUIT_TEXT_Y, 0, QUIT_TEXT);
        if (const IndexedImage *window = find_image(content, "window (framerate).bsh")) {
            image_blit(screen, *window, frame_rate_window_x(W, window->width), FRAME_RATE_WINDOW_Y, false);
            // The read-out's x is derived from the window's width and the sample text's own width.
            game_font_draw(font, screen, frame_rate_text_x(W, window->width, game_font_text_width(font, "88888")), FRAME_RATE_TEXT_Y, 0,
                           "88888");
        }
        // A sample position read-out, drawn at the bottom left.
        game_font_draw(font, screen, 2, H - 12, 0, "X=1234,Y=-56,Z=789");
        // A sample collision line, centred on the top row in font set 1.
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
        // A frame missing from the archive is skipped, not treated as an error.
        if (!frame)
            continue;
        IndexedImage screen = backdrop(palette, w.width, w.height);
        // A firing frame ends one row past the bottom: on a 200-high screen a 60-high frame starts
        // at 141. Idle frames sit where weapon_rest_y puts them.
        int y = w.firing ? w.height - frame->height + 1 : weapon_rest_y(w.height, frame->height);
        image_blit(screen, *frame, w.width / 2 - frame->width / 2, y, true);
        // The 320 x 200 screens are doubled and the 640 x 480 ones kept as they are, so every
        // weapon PNG is 640 wide.
        if (!write_picture(dir, w.name, picture_of(screen, palette, false, w.width == 320 ? 2 : 1), error))
            return false;
    }
    return true;
}

