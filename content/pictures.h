// pictures.h - the splash logos and the two overlay windows (tools only).
//
// Where the frame driver puts them (the smallest screen is 320 x 200):
// - the logos at x = W/2 - w/2, y = 20, above three text lines whose first
//   row is H - 51 (149 at 320 x 200), so a logo is at most 129 rows high;
// - the quit window at x = W/2 - w/2 + 1, y = 76, with "QUIT? (Y/N)" printed
//   in the game font at y = 78, centred on the screen;
// - the frame-rate window in the top right corner at x = W - w - 1, y = 1,
//   with a number of up to five digits printed at y = 3, centred on it.
// All four are drawn opaque.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "content/common.h"
#include "content/font.h"

constexpr int LOGO_Y = 20;
constexpr int LOGO_MAX_HEIGHT = 129;
constexpr int QUIT_WINDOW_Y = 76;
constexpr int QUIT_TEXT_Y = 78;
constexpr const char *QUIT_TEXT = "QUIT? (Y/N)";
constexpr int FRAME_RATE_WINDOW_Y = 1;
constexpr int FRAME_RATE_TEXT_Y = 3;
constexpr int FRAME_RATE_DIGITS = 5;

// What the archive's content came from, for the credits logo.
struct ContentOrigin {
    std::string font_name;    // e.g. "DejaVu Sans Bold"
    std::string font_package; // Debian package, or "" when not known
    std::vector<std::string> imported; // kinds taken from the user's files ("LEVELS", "PALETTE", ...)
    std::vector<std::string> generated; // kinds made by the tools
};

// "belquarine software.bsh": the product logo. Its emblem is shaded in the
// default palette (`own`, with its light table); the picture is matched to
// `target`.
bool logo_product(FontFace &face, const PaletteMatcher &own, std::span<const uint8_t> light_table,
                  const PaletteMatcher &target, IndexedImage &out, std::string &error);

// "graphics and sounds from quake.bsh": where the content comes from.
bool logo_credits(FontFace &face, const PaletteMatcher &palette, const ContentOrigin &origin, IndexedImage &out,
                  std::string &error);

// "window (quit).bsh": a panel round QUIT_TEXT as the game font prints it.
IndexedImage window_quit(const GameFont &font, const PaletteMatcher &palette);

// "window (framerate).bsh": a panel for FRAME_RATE_DIGITS digits.
IndexedImage window_frame_rate(const GameFont &font, const PaletteMatcher &palette);

// Where the frame driver starts the frame-rate number `digits` on a screen
// `screen_width` wide, with the window `window_width` wide.
int frame_rate_text_x(const GameFont &font, int screen_width, int window_width, const std::string &digits);
