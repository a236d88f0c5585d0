// font.h - text rendered with FreeType, and the game font (tools only).
//
// The content uses one outline font from a Debian package: DejaVu Sans Bold
// of fonts-dejavu-core. It is found at its fixed Debian path; failing that,
// fontconfig's fc-match is asked for "DejaVu Sans:bold".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/common.h"

constexpr const char *FONT_DEBIAN_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char *FONT_DEBIAN_PACKAGE = "fonts-dejavu-core";

struct FontFace; // a FreeType library and one face, released together
struct FontFaceDeleter {
    void operator()(FontFace *face) const;
};
using FontHandle = std::unique_ptr<FontFace, FontFaceDeleter>;

// The font file to use: `requested` when not empty, else the Debian path when
// it exists, else what fc-match names. Empty when none is found.
std::string font_locate(const std::string &requested);

// Opens a font file. Null, with `error` set, on failure.
FontHandle font_open(const std::string &path, std::string &error);

// "DejaVu Sans Bold": the face's family and style names.
std::string font_name(const FontFace &face);

// Anti-aliased coverage of a line of text at a pixel size: `height` rows
// from the highest to the lowest inked row of the font's glyphs for these
// characters, the baseline `baseline` rows from the top; `advance` is the pen
// position after the last character.
struct TextCoverage {
    int width = 0;
    int height = 0;
    int baseline = 0;
    std::vector<float> alpha; // 0..1, rows top first
    float at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0.0f;
        return alpha[size_t(y) * size_t(width) + size_t(x)];
    }
};

// Renders `text` at `pixel_size` with hinting, `tracking` extra pixels between
// characters. False, with `error` set, when a character cannot be rendered.
bool font_render_line(FontFace &face, int pixel_size, const std::string &text, int tracking, TextCoverage &out,
                      std::string &error);

// Paints text coverage onto a canvas with its top-left at (x, y): the fill
// runs from `top` to `bottom` colour down the text's height, and an outline
// of `outline` pixels (0 for none) in `outline_colour` surrounds it.
void canvas_draw_text(Canvas &canvas, const TextCoverage &text, int x, int y, Rgb top, Rgb bottom, int outline,
                      Rgb outline_colour);

// ---------------------------------------------------------------------------
// The game font: two sets of 68 glyphs (codes 33..96, then 123..126), each a
// .bsh image GAME_FONT_HEIGHT rows high with one row and column of dark
// outline around the letter and one more column on the right, so that the
// engine's pen advance (glyph width - 2) leaves the outlines of neighbouring
// letters just touching.

constexpr int GAME_FONT_HEIGHT = 12; // text rows are 13 pixels apart; read-outs sit 12 above the bottom
constexpr int GAME_FONT_GLYPHS = 68;

struct GameFont {
    std::array<std::array<IndexedImage, GAME_FONT_GLYPHS>, 2> glyphs;
};

// The character code of glyph j.
int game_font_code(int glyph);

// Renders both sets into `palette` colours. False, with `error` set, when the
// font cannot render a glyph.
bool game_font_build(FontFace &face, const PaletteMatcher &palette, GameFont &font, std::string &error);

// "game font.bsh": set 0 then set 1, glyph records back to back.
std::vector<uint8_t> game_font_bytes(const GameFont &font);

// The engine's measure of a line in set 0: 6 per space, glyph width - 2 per
// other character that has a glyph (lower case counts as upper case here).
int game_font_text_width(const GameFont &font, const std::string &text);

// Draws a line as the engine's text drawing does (upper-cased, glyphs with
// transparency, pen advancing by width - 2 or 6 for a space), clipped to the
// image. For previews and for checking layouts.
void game_font_draw(const GameFont &font, IndexedImage &target, int x, int y, int set, const std::string &text);

// Copies `image` into `target` at (x, y), clipped; with `transparent` index 0
// is skipped.
void image_blit(IndexedImage &target, const IndexedImage &image, int x, int y, bool transparent);
