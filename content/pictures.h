// pictures.h - the splash logos and the two overlay windows (tools only).
//
// Sized for where the frame driver puts them (shell/frame_driver.h; the
// smallest screen is 320 x 200): a logo above the splash text, whose first
// line is H - 51 (149 at 320 x 200), so a logo is at most 129 rows high; the
// quit window round "QUIT? (Y/N)" in the game font; the frame-rate window
// round a number of up to five digits. All four are drawn opaque.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "content/common.h"
#include "content/font.h"
#include "shell/frame_driver.h"

constexpr int LOGO_MAX_HEIGHT = 200 - SPLASH_TEXT_FIRST_ROW_UP - SPLASH_LOGO_Y;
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

