// font.cpp - FreeType text and the game font.
#include "content/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <filesystem>

struct FontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Releases the face before the library it belongs to, and skips either field when it is still
// null, so a handle that `font_open` abandons halfway is freed correctly.
void FontFaceDeleter::operator()(FontFace *f) const
{
    if (!f)
        return;
    if (f->face)
        FT_Done_Face(f->face);
    if (f->library)
        FT_Done_FreeType(f->library);
    delete f;
}

namespace {

// Lets a `unique_ptr` close the `popen` stream on every return path of `fc_match_bold_sans`.
struct PipeCloser {
    void operator()(std::FILE *pipe) const { pclose(pipe); }
};

// What fontconfig names for the bold DejaVu Sans, or "" when it cannot say.
std::string fc_match_bold_sans()
{
    // Standard error is discarded, so a missing fc-match gives an empty read and an empty result
    // rather than noise.
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen("fc-match -f '%{file}' 'DejaVu Sans:bold' 2>/dev/null", "r"));
    if (!pipe)
        return "";
    std::string path;
    char buffer[512];
    size_t n;
    // The '%{file}' format prints the bare path with no newline, so the whole output is taken as
    // the path; anything that is not an existing regular file is rejected below.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        path.append(buffer, n);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return "";
    return path;
}

// One glyph's coverage as floats 0..1, rows top first, with the placement FreeType reports for it.
struct GlyphBitmap {
    int left = 0;    // pen to the first column
    int top = 0;     // baseline to the first row (upwards)
    int width = 0;
    int rows = 0;
    int advance = 0; // whole pixels
    std::vector<float> alpha;
    // Unchecked access: callers keep x in [0, width) and y in [0, rows).
    float at(int x, int y) const { return alpha[size_t(y) * size_t(width) + size_t(x)]; }
};

// Renders one character, `pixel_width` x `pixel_height` pixels to the em
// (a narrower width condenses the letters, hinted at that size).
bool render_glyph(FontFace &f, int pixel_width, int pixel_height, uint32_t code, GlyphBitmap &out, std::string &error)
{
    // The size is set on every call because the game font uses a condensed 9 by 11 size while text
    // lines use square sizes on the same face.
    if (FT_Set_Pixel_Sizes(f.face, FT_UInt(pixel_width), FT_UInt(pixel_height)) != 0) {
        error = "cannot set the font to " + std::to_string(pixel_height) + " pixels";
        return false;
    }
    // Glyph index 0 is the font's missing-glyph box, so it counts as no glyph.
    FT_UInt index = FT_Get_Char_Index(f.face, code);
    if (index == 0) {
        error = "the font has no glyph for character code " + std::to_string(code);
        return false;
    }
    if (FT_Load_Glyph(f.face, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        error = "cannot render character code " + std::to_string(code);
        return false;
    }
    const FT_GlyphSlot slot = f.face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    // Only 8-bit grey bitmaps are read; an empty bitmap, as for a space, passes whatever its mode.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows != 0) {
        error = "unexpected bitmap mode for character code " + std::to_string(code);
        return false;
    }
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = int(bitmap.width);
    out.rows = int(bitmap.rows);
    // The advance is 26.6 fixed point; adding 32 before shifting rounds to the nearest pixel, e.g.
    // 7.5 px = 480 gives (480 + 32) >> 6 = 8.
    out.advance = int((slot->advance.x + 32) >> 6);
    out.alpha.assign(size_t(out.width) * size_t(out.rows), 0.0f);
    const float scale = bitmap.num_grays > 1 ? 1.0f / float(bitmap.num_grays - 1) : 1.0f;
    for (int y = 0; y < out.rows; y++) {
        // The pitch can exceed the width through row padding, so rows are stepped by pitch, not
        // width.
        const unsigned char *row = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        for (int x = 0; x < out.width; x++)
            out.alpha[size_t(y) * size_t(out.width) + size_t(x)] = float(row[x]) * scale;
    }
    return true;
}

// Outline opacity at (x, y): the strongest neighbouring ink, diagonals
// counting a little less so that corners stay round.
template <typename Alpha>
float outline_alpha(const Alpha &alpha, int x, int y, int radius)
{
    // The strongest weighted coverage among the (2r+1)^2 - 1 neighbours, scaled by 1.5 and capped
    // at 1: a diagonal neighbour of full ink gives 0.75 * 1.5, capped to 1, and one of ink 0.5
    // gives 0.5625.
    float best = 0.0f;
    for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++) {
            if (dx == 0 && dy == 0)
                continue;
            float weight = (dx != 0 && dy != 0) ? 0.75f : 1.0f;
            best = std::max(best, alpha(x + dx, y + dy) * weight);
        }
    return std::min(best * 1.5f, 1.0f);
}

// Linear interpolation per channel: t = 0 gives p, t = 1 gives q.
Rgb mix(Rgb p, Rgb q, float t)
{
    return Rgb{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t};
}

} // namespace

// A requested path is returned without checking that it exists; `font_open` reports it if it
// cannot be opened.
std::string font_locate(const std::string &requested)
{
    if (!requested.empty())
        return requested;
    std::error_code ec;
    if (std::filesystem::is_regular_file(FONT_DEBIAN_PATH, ec))
        return FONT_DEBIAN_PATH;
    return fc_match_bold_sans();
}

FontHandle font_open(const std::string &path, std::string &error)
{
    // The handle is owned from the start so every early return frees what was opened; failed
    // FreeType calls reset their field to null so the deleter does not release it.
    FontHandle f(new FontFace);
    if (FT_Init_FreeType(&f->library) != 0) {
        f->library = nullptr;
        error = "cannot start FreeType";
        return nullptr;
    }
    if (FT_New_Face(f->library, path.c_str(), 0, &f->face) != 0) {
        f->face = nullptr;
        error = "cannot open the font " + path;
        return nullptr;
    }
    // Bitmap-only fonts are refused because glyphs are rendered at arbitrary pixel sizes.
    if (!FT_IS_SCALABLE(f->face)) {
        error = "the font " + path + " is not an outline font";
        return nullptr;
    }
    return f;
}

std::string font_name(const FontFace &f)
{
    // FreeType may leave the family or style name null.
    std::string name = f.face->family_name ? f.face->family_name : "unnamed font";
    if (f.face->style_name && std::string(f.face->style_name) != "Regular")
        name += std::string(" ") + f.face->style_name;
    return name;
}

// Two passes: the first renders each byte, records its pen position and grows the inked box; the
// second composites every glyph into that box. Bytes are taken as codes one by one, so multi-byte
// UTF-8 is not decoded, and glyphs with no ink still advance the pen.
bool font_render_line(FontFace &f, int pixel_size, const std::string &text, int tracking, TextCoverage &out,
                      std::string &error)
{
    struct Placed {
        GlyphBitmap glyph;
        int x;
    };
    std::vector<Placed> placed;
    int pen = 0, ascent = 0, descent = 0, left = 0, right = 0;
    bool any = false;
    for (char c : text) {
        unsigned char ch = static_cast<unsigned char>(c);
        GlyphBitmap glyph;
        if (!render_glyph(f, pixel_size, pixel_size, ch, glyph, error))
            return false;
        if (glyph.width > 0 && glyph.rows > 0) {
            int x0 = pen + glyph.left;
            // The first inked glyph seeds the box, since zero would be a wrong bound for glyphs
            // lying wholly above or right of the origin.
            if (!any) {
                left = x0;
                right = x0 + glyph.width;
                ascent = glyph.top;
                descent = glyph.rows - glyph.top;
                any = true;
            }
            left = std::min(left, x0);
            right = std::max(right, x0 + glyph.width);
            ascent = std::max(ascent, glyph.top);
            descent = std::max(descent, glyph.rows - glyph.top);
        }
        int advance = glyph.advance + tracking;
        placed.push_back(Placed{std::move(glyph), pen});
        pen += advance;
    }
    // Text with no ink at all, empty or only spaces, yields a 0 by 0 coverage and still succeeds.
    out = TextCoverage{};
    if (!any)
        return true;
    out.width = right - left;
    out.height = ascent + descent;
    out.baseline = ascent;
    out.alpha.assign(size_t(out.width) * size_t(out.height), 0.0f);
    for (const Placed &p : placed) {
        for (int y = 0; y < p.glyph.rows; y++)
            for (int x = 0; x < p.glyph.width; x++) {
                // Subtracting `left` keeps a glyph with a negative left bearing in range: with
                // left = -1, the pixel at pen + left lands in column 0.
                int tx = p.x + p.glyph.left + x - left;
                int ty = ascent - p.glyph.top + y;
                float &a = out.alpha[size_t(ty) * size_t(out.width) + size_t(tx)];
                // Glyphs that overlap, as with negative tracking, add their coverage, capped at 1.
                a = std::min(1.0f, a + p.glyph.at(x, y));
            }
    }
    return true;
}

void canvas_draw_text(Canvas &canvas, const TextCoverage &text, int x, int y, Rgb top, Rgb bottom, int outline,
                      Rgb outline_colour)
{
    // `TextCoverage::at` returns 0 outside the text, so the outline may sample beyond its edges.
    auto ink = [&](int tx, int ty) { return text.at(tx, ty); };
    if (outline > 0) {
        // The outline pass covers a margin of `outline` pixels on every side and is painted first,
        // so the fill lies over its inner part.
        for (int ty = -outline; ty < text.height + outline; ty++)
            for (int tx = -outline; tx < text.width + outline; tx++) {
                float o = outline_alpha(ink, tx, ty, outline);
                canvas_blend(canvas, x + tx, y + ty, outline_colour, o);
            }
    }
    for (int ty = 0; ty < text.height; ty++) {
        // The gradient runs from 0 on the top row to 1 on the bottom row; one-row text takes the
        // top colour.
        float t = text.height > 1 ? float(ty) / float(text.height - 1) : 0.0f;
        Rgb fill = mix(top, bottom, t);
        for (int tx = 0; tx < text.width; tx++)
            canvas_blend(canvas, x + tx, y + ty, fill, text.at(tx, ty));
    }
}

// ---------------------------------------------------------------------------
// The game font.

namespace {

// Capitals 8 pixels high; condensed, so that the longest line the game
// prints ("FOR DEMONSTRATION ONLY, DO NOT DISTRIBUTE!") fits 320 pixels.
constexpr int GAME_FONT_PIXELS = 11;
// A narrower width than height condenses the letters horizontally.
constexpr int GAME_FONT_PIXEL_WIDTH = 9;
constexpr int GAME_FONT_BASELINE = 9;  // rows above the baseline: outline row 0, caps on rows 1..8
constexpr int GAME_FONT_CAP_TOP = 1;

struct FontStyle {
    Rgb top;
    Rgb bottom;
};

// Set 0 warm gold, set 1 cool cyan: the two are told apart at a glance.
constexpr FontStyle GAME_FONT_STYLES[2] = {
    {{255, 250, 214}, {236, 168, 52}},
    {{210, 250, 255}, {64, 170, 236}},
};

} // namespace

// Glyphs 0..63 are codes 33..96 and glyphs 64..67 are codes 123..126, e.g. glyph 32 is 65 ('A');
// `glyph_of` is the inverse.
int game_font_code(int glyph) { return glyph < 64 ? 33 + glyph : 123 + (glyph - 64); }

bool game_font_build(FontFace &f, const PaletteMatcher &palette, GameFont &font, std::string &error)
{
    // The darkest opaque entry is used, so the outline is never index 0, the transparent key.
    const Rgb outline = palette.rgb[size_t(palette_darkest_opaque(palette))];
    for (int j = 0; j < GAME_FONT_GLYPHS; j++) {
        GlyphBitmap glyph;
        if (!render_glyph(f, GAME_FONT_PIXEL_WIDTH, GAME_FONT_PIXELS, uint32_t(game_font_code(j)), glyph, error))
            return false;
        // One outline column on the left, the ink, then at least one column free on the right.
        // Example: left -1, ink width 7, advance 8 gives shift 1, ink_right 7, advance 8 and width
        // 10, so the engine's step of width - 2 equals the advance.
        const int shift = std::max(0, -glyph.left); // never ink left of the outline column
        const int ink_right = glyph.left + shift + glyph.width;
        const int advance = std::max(glyph.advance, ink_right + 1);
        const int width = advance + 2;
        auto ink = [&](int x, int y) {
            // Image coordinates to glyph bitmap coordinates.
            int gx = x - 1 - glyph.left - shift;
            // Every glyph's baseline falls on row 9: a capital with top 8 starts on row 1, just
            // below the outline row.
            int gy = y - (GAME_FONT_BASELINE - glyph.top);
            if (gx < 0 || gy < 0 || gx >= glyph.width || gy >= glyph.rows)
                return 0.0f;
            return glyph.at(gx, gy);
        };
        for (int set = 0; set < 2; set++) {
            const FontStyle &style = GAME_FONT_STYLES[set];
            Canvas canvas = canvas_make(width, GAME_FONT_HEIGHT);
            for (int y = 0; y < GAME_FONT_HEIGHT; y++) {
                // The gradient spans the capitals; what reaches beyond them
                // takes the end colours.
                float t = float(y - GAME_FONT_CAP_TOP) / float(GAME_FONT_BASELINE - 1 - GAME_FONT_CAP_TOP);
                Rgb fill = mix(style.top, style.bottom, std::clamp(t, 0.0f, 1.0f));
                for (int x = 0; x < width; x++) {
                    float a = ink(x, y);
                    // At each pixel the outline is blended before the ink, so ink covers the
                    // outline where both fall.
                    float o = outline_alpha(ink, x, y, 1);
                    canvas_blend(canvas, x, y, outline, o);
                    canvas_blend(canvas, x, y, fill, a);
                }
            }
            // Both sets share one rendered bitmap and one width, so glyph widths are the same in
            // set 0 and set 1.
            font.glyphs[size_t(set)][size_t(j)] = canvas_quantise(canvas, palette, false);
        }
    }
    return true;
}

// No header or count is written: set 0 glyphs 0..67, then set 1, in that order.
std::vector<uint8_t> game_font_bytes(const GameFont &font)
{
    std::vector<uint8_t> out;
    for (const auto &set : font.glyphs)
        for (const IndexedImage &glyph : set) {
            std::vector<uint8_t> bytes = image_encode(glyph);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    return out;
}

namespace {

// Lower case 97..122 folds onto 65..90; codes 33..96 map to 0..63 and 123..126 to 64..67; anything
// else is -1.
int glyph_of(int code)
{
    if (code >= 'a' && code <= 'z')
        code -= 32;
    if (code >= 33 && code <= 96)
        return code - 33;
    if (code >= 123 && code <= 126)
        return code - 59;
    return -1;
}

} // namespace

// Unlike `game_font_draw`, which skips unknown characters, a single character with no glyph makes
// the whole width 0. Only set 0 is measured, which serves both sets since their widths match.
int game_font_text_width(const GameFont &font, const std::string &text)
{
    int width = 0;
    for (char c : text) {
        unsigned char ch = static_cast<unsigned char>(c);
        if (ch == ' ') {
            width += 6;
            continue;
        }
        int j = glyph_of(ch);
        if (j < 0)
            return 0;
        width += font.glyphs[0][size_t(j)].width - 2;
    }
    return width;
}

// Clipping is per pixel, so x and y may be negative or run past the target.
void image_blit(IndexedImage &target, const IndexedImage &image, int x, int y, bool transparent)
{
    for (int r = 0; r < image.height; r++) {
        int ty = y + r;
        if (ty < 0 || ty >= target.height)
            continue;
        for (int c = 0; c < image.width; c++) {
            int tx = x + c;
            if (tx < 0 || tx >= target.width)
                continue;
            uint8_t p = image.pixels[size_t(r) * size_t(image.width) + size_t(c)];
            if (transparent && p == 0)
                continue;
            target.pixels[size_t(ty) * size_t(target.width) + size_t(tx)] = p;
        }
    }
}

// `set` must be 0 or 1; characters with no glyph are skipped without moving the pen.
void game_font_draw(const GameFont &font, IndexedImage &target, int x, int y, int set, const std::string &text)
{
    for (char c : text) {
        unsigned char ch = static_cast<unsigned char>(c);
        if (ch == ' ') {
            x += 6;
            continue;
        }
        int j = glyph_of(ch);
        if (j < 0)
            continue;
        const IndexedImage &glyph = font.glyphs[size_t(set)][size_t(j)];
        image_blit(target, glyph, x, y, true);
        x += glyph.width - 2;
    }
}
