// pictures.cpp - logos and overlay windows.
#include "content/pictures.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "content/scene.h"
#include "content/default_palette.h"

namespace {

constexpr float PI = 3.14159265358979f;

// Linear blend per channel: t = 0 gives p, t = 1 gives q, and t = 0.5 halfway, so mixing
// {44,60,96} with {20,28,52} at 0.5 gives {32,44,74}.
Rgb mix(Rgb p, Rgb q, float t) { return Rgb{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t}; }

// Covers columns x..x+w-1 and rows y..y+h-1 at full opacity through canvas_blend; a width or
// height of zero or less draws nothing.
void fill_rect(Canvas &canvas, int x, int y, int w, int h, Rgb colour)
{
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            canvas_blend(canvas, i, j, colour, 1.0f);
}

// A raised panel: dark outer line, light top-left bevel, dark bottom-right
// bevel, and a fill that darkens downwards.
void draw_panel(Canvas &canvas, int x, int y, int w, int h, Rgb fill_top, Rgb fill_bottom, Rgb light, Rgb dark,
                Rgb rim)
{
    // The fill goes row by row from fill_top on the first row to fill_bottom on the last. For h =
    // 1 the divisor would be zero, so that single row takes fill_top.
    for (int j = 0; j < h; j++) {
        Rgb fill = mix(fill_top, fill_bottom, h > 1 ? float(j) / float(h - 1) : 0.0f);
        fill_rect(canvas, x, y + j, w, 1, fill);
    }
    // The one-pixel rim is drawn after the fill so it replaces the fill's outermost rows and
    // columns.
    fill_rect(canvas, x, y, w, 1, rim);
    fill_rect(canvas, x, y + h - 1, w, 1, rim);
    fill_rect(canvas, x, y, 1, h, rim);
    fill_rect(canvas, x + w - 1, y, 1, h, rim);
    // The light bevel is drawn before the dark one, so at the top-right and bottom-left inner
    // corners, where they overlap, the dark colour ends up on top.
    fill_rect(canvas, x + 1, y + 1, w - 2, 1, light);
    fill_rect(canvas, x + 1, y + 1, 1, h - 2, light);
    fill_rect(canvas, x + 1, y + h - 2, w - 2, 1, dark);
    fill_rect(canvas, x + w - 2, y + 1, 1, h - 2, dark);
}

// Shared colours for the two overlay windows, so the quit and frame-rate panels match.
constexpr Rgb PANEL_TOP{44, 60, 96};
constexpr Rgb PANEL_BOTTOM{20, 28, 52};
constexpr Rgb PANEL_LIGHT{120, 144, 188};
constexpr Rgb PANEL_DARK{10, 14, 28};
constexpr Rgb PANEL_RIM{0, 0, 0};

// The largest single-digit width. A number sized as this times its digit count fits whatever
// digits it shows.
int max_digit_width(const GameFont &font)
{
    int widest = 0;
    for (char d = '0'; d <= '9'; d++)
        widest = std::max(widest, game_font_text_width(font, std::string(1, d)));
    return widest;
}

// The rows a line of the game font inks, relative to its top.
void font_ink_rows(const GameFont &font, const std::string &text, int &first, int &last)
{
    // These start values mean no inked row has been seen. If nothing inks, for example an empty
    // string or only spaces, the caller gets first = GAME_FONT_HEIGHT and last = -1.
    first = GAME_FONT_HEIGHT;
    last = -1;
    for (char c : text) {
        unsigned char ch = static_cast<unsigned char>(c);
        int code = ch;
        // Maps a character code to a glyph slot: codes 33..96 take slots 0..63 and codes 123..126
        // take slots 64..67. Space, lower case and anything else get -1 and add no ink. For
        // example '!' is slot 0 and '{' is slot 64.
        int j = code >= 33 && code <= 96 ? code - 33 : code >= 123 && code <= 126 ? code - 59 : -1;
        if (j < 0)
            continue;
        // Only the first glyph set is measured, and a glyph pixel counts as ink when its index is
        // non-zero.
        const IndexedImage &g = font.glyphs[0][size_t(j)];
        for (int y = 0; y < g.height; y++)
            for (int x = 0; x < g.width; x++)
                if (g.pixels[size_t(y) * size_t(g.width) + size_t(x)] != 0) {
                    first = std::min(first, y);
                    last = std::max(last, y);
                }
    }
}

// Draws a line of FreeType text centred on `centre_x` with its top at y.
bool text_centred(Canvas &canvas, FontFace &face, int pixel_size, const std::string &text, int tracking, int centre_x,
                  int y, Rgb top, Rgb bottom, int outline, std::string &error)
{
    // On a render failure the message is left in `error`, nothing is drawn, and false is passed
    // up.
    TextCoverage line;
    if (!font_render_line(face, pixel_size, text, tracking, line, error))
        return false;
    // The left edge is centre_x minus half the rendered width, rounded down, so an odd width puts
    // the extra column right of centre.
    canvas_draw_text(canvas, line, centre_x - line.width / 2, y, top, bottom, outline, Rgb{0, 0, 0});
    return true;
}

// Renders only to measure the text. A failure is reported as width 0 and its message is dropped,
// so wrap then treats that candidate as fitting.
int text_width(FontFace &face, int pixel_size, const std::string &text, int tracking)
{
    TextCoverage line;
    std::string error;
    if (!font_render_line(face, pixel_size, text, tracking, line, error))
        return 0;
    return line.width;
}

// Splits `text` at spaces into lines no wider than `width`.
std::vector<std::string> wrap(FontFace &face, int pixel_size, const std::string &text, int tracking, int width)
{
    // Words are never split. A word wider than `width` gets a line to itself, and runs of spaces
    // produce no empty words. Empty text gives no lines.
    std::vector<std::string> lines;
    std::string line, word;
    auto flush_word = [&]() {
        if (word.empty())
            return;
        std::string candidate = line.empty() ? word : line + " " + word;
        // The first word of a line is always accepted. Otherwise, if adding the word makes the
        // line too wide, the current line is closed and the word starts the next one.
        if (!line.empty() && text_width(face, pixel_size, candidate, tracking) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        word.clear();
    };
    for (char c : text) {
        if (c == ' ')
            flush_word();
        else
            word += c;
    }
    // The last word has no space after it, so it is flushed here, and the unfinished line is then
    // kept.
    flush_word();
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The emblem: a five-sided crystal (a pentagonal bipyramid) turned towards
// the light, drawn with the engine's rasterizer like the weapon.
Canvas emblem(int size, const PaletteMatcher &palette, std::span<const uint8_t> light_table)
{
    // The crystal is a small scene: ten triangles, two per edge of a five-point ring, one joining
    // the top apex and one the bottom apex.
    Scene scene;
    // Each texture is 4 x 4 texels of one palette index, nine steps into its ramp. Any shading
    // comes from the per-vertex light level.
    SceneTexture gem{4, 4, std::vector<uint8_t>(16, uint8_t(RAMP_TEAL * PALETTE_RAMP_SIZE + 9))};
    SceneTexture gold{4, 4, std::vector<uint8_t>(16, uint8_t(RAMP_GOLD * PALETTE_RAMP_SIZE + 9))};
    scene.textures = {gem, gold};
    // The key light comes from the upper left and the front. It is set here in place of the
    // SceneLighting defaults.
    scene.lighting.towards_light = {-0.5f, -0.7f, -0.5f};
    scene.lighting.ambient = 0.30f;
    scene.lighting.key = 1.0f;

    // Turned about y, then tipped towards the eye, then pushed away.
    const float yaw = 0.35f, tilt = 0.45f, distance = 4.2f;
    // Rotates a model point about the y axis by yaw, then about the x axis by tilt, then moves it
    // `distance` along z. No model point is further than 1.35 from the origin, so every z stays at
    // or above about 2.85, well past the renderer's near limit.
    auto place = [&](Vec3 p) {
        Vec3 a{p.x * std::cos(yaw) + p.z * std::sin(yaw), p.y, -p.x * std::sin(yaw) + p.z * std::cos(yaw)};
        Vec3 b{a.x, a.y * std::cos(tilt) - a.z * std::sin(tilt), a.y * std::sin(tilt) + a.z * std::cos(tilt)};
        return Vec3{b.x, b.y, b.z + distance};
    };
    // In this view space y points down, so the apex at y = -1.35 is the upper one.
    const Vec3 top = place({0, -1.35f, 0}), bottom = place({0, 1.35f, 0});
    Vec3 ring[5];
    // The ring lies in the model's xz plane with radius 1, one point every 72 degrees.
    for (int i = 0; i < 5; i++) {
        float a = 2 * PI * float(i) / 5.0f;
        ring[i] = place({std::cos(a), 0, std::sin(a)});
    }
    // The crystal's centre is used to decide which way each face normal should point.
    const Vec3 centre = place({0, 0, 0});
    for (int i = 0; i < 5; i++) {
        const Vec3 p = ring[i], q = ring[(i + 1) % 5];
        for (int half = 0; half < 2; half++) {
            Vec3 apex = half ? bottom : top;
            // The face normal comes from the edge cross product. Its sign depends on the order of
            // p, q and apex, which is corrected in the next steps.
            Vec3 n = normalised(cross(q - p, apex - p));
            Vec3 middle = (p + q + apex) * (1.0f / 3.0f);
            // The normal is turned to point away from the crystal's centre, so lighting treats it
            // as the outer side.
            if (dot(n, middle - centre) < 0)
                n = n * -1.0f;
            std::vector<SceneVertex> face = {{p, n, 0, 0}, {q, n, 3, 0}, {apex, n, 0, 3}};
            // scene_render finds facing from the winding of the first three vertices. The second
            // and third are swapped so the winding agrees with the outward normal; otherwise front
            // faces would be culled as facing away.
            Vec3 winding = cross(face[1].position - face[0].position, face[2].position - face[0].position);
            if (dot(winding, n) < 0)
                std::swap(face[1], face[2]);
            // Alternates the two textures by (i + half), so neighbouring faces around the ring and
            // across it differ, like a chequer. The material has diffuse 1.0, specular 0.9 and
            // shininess 10.
            SceneMaterial m{(i + half) % 2 == 0 ? 0 : 1, 0, 1.0f, 0.9f, 10.0f};
            scene.polygons.push_back(ScenePolygon{face, m, false});
        }
    }
    SceneView view;
    view.width = size;
    view.height = size;
    // Centring on size/2 - 0.5 puts the crystal's axis on the middle of the canvas, between the
    // two middle pixels when size is even.
    view.centre_x = float(size) / 2.0f - 0.5f;
    view.centre_y = float(size) / 2.0f - 0.5f;
    // With focal = 1.45 * size and the centre at z = 4.2, a unit of x near the centre spans about
    // 0.35 * size pixels. The crystal is then about 80% of the canvas wide.
    view.focal = float(size) * 1.45f;
    view.supersample = 4;
    return scene_render(scene, view, light_table, palette);
}

// A soft glow behind a point: light that fades with distance.
void draw_glow(Canvas &canvas, float cx, float cy, float radius, Rgb colour, float strength)
{
    // Every pixel of the canvas is visited, and only those within `radius` of the centre are
    // tinted.
    for (int y = 0; y < canvas.height; y++)
        for (int x = 0; x < canvas.width; x++) {
            // d is the distance as a fraction of radius. The added opacity is strength * (1 -
            // d)^2, so at d = 0.5 with strength 0.45 it is about 0.11.
            float d = std::hypot(float(x) - cx, float(y) - cy) / radius;
            if (d < 1.0f)
                canvas_blend(canvas, x, y, colour, strength * (1.0f - d) * (1.0f - d));
        }
}

// Size of both logos. The credits logo may grow taller than this, up to LOGO_MAX_HEIGHT.
constexpr int LOGO_WIDTH = 296;
constexpr int LOGO_HEIGHT = 112;

void logo_frame(Canvas &canvas)
{
    // A dark panel with a thin gold line inside its rim.
    draw_panel(canvas, 0, 0, canvas.width, canvas.height, Rgb{18, 22, 40}, Rgb{4, 4, 8}, Rgb{70, 84, 120},
               Rgb{8, 8, 12}, Rgb{0, 0, 0});
    // A one-pixel gold outline four pixels inside the panel edge, drawn over the panel's bevel.
    const Rgb gold{176, 132, 56};
    const int inset = 4;
    fill_rect(canvas, inset, inset, canvas.width - 2 * inset, 1, gold);
    fill_rect(canvas, inset, canvas.height - inset - 1, canvas.width - 2 * inset, 1, gold);
    fill_rect(canvas, inset, inset, 1, canvas.height - 2 * inset, gold);
    fill_rect(canvas, canvas.width - inset - 1, inset, 1, canvas.height - 2 * inset, gold);
}

} // namespace

bool logo_product(FontFace &face, const PaletteMatcher &own, std::span<const uint8_t> light_table,
                  const PaletteMatcher &target, IndexedImage &out, std::string &error)
{
    // The panel covers the whole canvas, so the opaque black start is fully drawn over.
    Canvas canvas = canvas_make(LOGO_WIDTH, LOGO_HEIGHT, Rgba{0, 0, 0, 1});
    logo_frame(canvas);

    const int emblem_size = 80;
    // An 80-pixel emblem with a 12-pixel left margin, centred vertically: (112 - 80) / 2 = 16.
    const int emblem_x = 12, emblem_y = (LOGO_HEIGHT - emblem_size) / 2;
    // The glow is centred on the emblem at (52, 56) and reaches 54 pixels, a little past the
    // emblem's edge.
    draw_glow(canvas, float(emblem_x + emblem_size / 2), float(emblem_y + emblem_size / 2), 54.0f, Rgb{40, 120, 140},
              0.45f);
    // The emblem is shaded with `own` and its light table. Only the final quantise matches the
    // logo to `target`.
    Canvas gem = emblem(emblem_size, own, light_table);
    for (int y = 0; y < gem.height; y++)
        for (int x = 0; x < gem.width; x++) {
            const Rgba &p = gem.at(x, y);
            // Each emblem pixel is blended at its coverage alpha. Pixels the crystal does not
            // cover, and partly covered edges, let the glow show through.
            canvas_blend(canvas, emblem_x + x, emblem_y + y, Rgb{p.r, p.g, p.b}, p.a);
        }

    // The word mark and the line under it, centred in the space right of
    // the emblem.
    const int text_centre = (emblem_x + emblem_size + LOGO_WIDTH - 8) / 2;
    TextCoverage word;
    if (!font_render_line(face, 27, "QUINTAVEL", 0, word, error))
        return false;
    const int word_y = 30;
    // A shadow first, then the letters.
    TextCoverage shadow = word;
    canvas_draw_text(canvas, shadow, text_centre - word.width / 2 + 2, word_y + 2, Rgb{0, 0, 0}, Rgb{0, 0, 0}, 1,
                     Rgb{0, 0, 0});
    canvas_draw_text(canvas, word, text_centre - word.width / 2, word_y, Rgb{255, 244, 190}, Rgb{222, 128, 36}, 1,
                     Rgb{40, 16, 0});
    // The rule sits 6 rows below the word mark, using the height of its rendered coverage.
    const int rule_y = word_y + word.height + 6;
    for (int x = text_centre - word.width / 2; x < text_centre + word.width / 2; x++) {
        // t runs from 0 at the centre to about 1 at each end, so the rule's opacity 1 - t*t fades
        // out towards its ends.
        float t = std::fabs(float(x - text_centre)) / float(word.width / 2);
        canvas_blend(canvas, x, rule_y, Rgb{176, 132, 56}, 1.0f - t * t);
    }
    // The tag line starts 6 rows under the rule. If rendering fails here, `out` is left untouched.
    if (!text_centred(canvas, face, 10, "SOFTWARE 3D ENGINE", 2, text_centre, rule_y + 6, Rgb{200, 220, 240},
                      Rgb{130, 160, 200}, 1, error))
        return false;
    // The whole picture is matched to `target` only at the end, after all blending is done in full
    // colour.
    out = canvas_quantise(canvas, target, true);
    return true;
}

bool logo_credits(FontFace &face, const PaletteMatcher &palette, const ContentOrigin &origin, IndexedImage &out,
                  std::string &error)
{
    // Every line is centred on the middle column. Wrapping keeps each line within 10 pixels of
    // either edge.
    const int centre = LOGO_WIDTH / 2;
    const int text_width_limit = LOGO_WIDTH - 20;

    // A line of the credits with its size and colours. `gap` adds rows above it.
    struct Line {
        std::string text;
        int size;
        Rgb top, bottom;
        int gap; // rows before it
    };
    std::vector<Line> lines;
    const Rgb label_top{150, 170, 200}, label_bottom{110, 130, 170};
    const Rgb item_top{255, 250, 220}, item_bottom{230, 190, 110};
    // The gap is given only to the first wrapped line of a piece of text, so a wrapped item reads
    // as one block.
    auto add_wrapped = [&](const std::string &text, int size, Rgb top, Rgb bottom, int gap) {
        bool first = true;
        for (const std::string &l : wrap(face, size, text, 1, text_width_limit)) {
            lines.push_back(Line{l, size, top, bottom, first ? gap : 0});
            first = false;
        }
    };
    // Joins with ", " and puts " AND " before the last item, so {"A", "B", "C"} gives "A, B AND C"
    // and a single item stands alone.
    auto join = [](const std::vector<std::string> &items) {
        std::string s;
        for (size_t i = 0; i < items.size(); i++) {
            if (i > 0)
                s += i + 1 == items.size() ? " AND " : ", ";
            s += items[i];
        }
        return s;
    };

    // With imports there is more to say, in smaller letters.
    const bool mixed = !origin.imported.empty();
    const int item_size = mixed ? 9 : 10;
    add_wrapped(mixed ? "CONTENT SOURCES" : "MADE FROM SCRATCH", mixed ? 12 : 14, Rgb{255, 240, 180},
                Rgb{220, 140, 50}, 0);
    if (!origin.generated.empty()) {
        add_wrapped("GENERATED BY QUINTAVEL'S OWN TOOLS:", 9, label_top, label_bottom, mixed ? 3 : 4);
        add_wrapped(join(origin.generated), item_size, item_top, item_bottom, 0);
    }
    if (mixed) {
        add_wrapped("TAKEN FROM YOUR OWN FILES:", 9, label_top, label_bottom, 3);
        add_wrapped(join(origin.imported), item_size, item_top, item_bottom, 0);
    }
    // The typeface name is upper-cased byte by byte through unsigned char, so bytes above 127 are
    // passed to toupper safely.
    std::string font = "TYPEFACE: " + origin.font_name;
    for (char &c : font)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    add_wrapped(font, item_size, item_top, item_bottom, mixed ? 3 : 4);
    if (!origin.font_package.empty()) {
        std::string package = origin.font_package;
        for (char &c : package)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        add_wrapped("FROM THE DEBIAN PACKAGE " + package, 9, label_top, label_bottom, 0);
    }

    // Measure, then centre the block vertically in a panel as tall as it
    // needs (within what fits above the splash text).
    std::vector<TextCoverage> rendered(lines.size());
    // Each line takes gap + size + 2 rows. For example a 14-point heading, then a 9-point label
    // with gap 4, then a 10-point item is 16 + 15 + 12 = 43 rows.
    int total = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        if (!font_render_line(face, lines[i].size, lines[i].text, 1, rendered[i], error))
            return false;
        // Rows by the font size, not the inked height, so lines align.
        total += lines[i].gap + lines[i].size + 2;
    }
    // At least the standard logo height, with 18 rows of margin around the text. A block too tall
    // for the space above the splash text is an error, and no picture is made.
    const int height = std::max(LOGO_HEIGHT, total + 18);
    if (height > LOGO_MAX_HEIGHT) {
        error = "the credits do not fit the logo";
        return false;
    }
    Canvas canvas = canvas_make(LOGO_WIDTH, height, Rgba{0, 0, 0, 1});
    logo_frame(canvas);
    // The block is centred vertically. With height 112 and total 43 it starts at row 34.
    int y = (height - total) / 2;
    for (size_t i = 0; i < lines.size(); i++) {
        y += lines[i].gap;
        const TextCoverage &t = rendered[i];
        // The baseline sits `size` rows below the line's top.
        canvas_draw_text(canvas, t, centre - t.width / 2, y + lines[i].size - t.baseline, lines[i].top,
                         lines[i].bottom, 1, Rgb{0, 0, 0});
        // Advances by the same row count used in the measuring loop, so the block takes up exactly
        // `total` rows plus its gaps.
        y += lines[i].size + 2;
    }
    // Unlike logo_product, this logo is matched to one palette only.
    out = canvas_quantise(canvas, palette, true);
    return true;
}

// The window is sized from where the text's ink falls in the game font, not from the font's full
// height.
IndexedImage window_quit(const GameFont &font, const PaletteMatcher &palette)
{
    // The window is placed one pixel right of the text's centring, and
    // QUIT_TEXT_Y - QUIT_WINDOW_Y rows above the text: wide and tall enough
    // for the text with a margin on every side.
    int first = 0, last = 0;
    font_ink_rows(font, QUIT_TEXT, first, last);
    // The rows from the window's top to the first inked row of QUIT_TEXT.
    const int top_margin = QUIT_TEXT_Y - QUIT_WINDOW_Y + first; // rows above the ink
    // The bottom margin is made equal to the top margin, but never less than 2 rows, so the ink
    // sits centred in the panel.
    const int height = QUIT_TEXT_Y - QUIT_WINDOW_Y + last + 1 + std::max(top_margin, 2);
    // The text width plus 30, rounded down to an even number. For example 81 gives 111, which
    // rounds down to 110.
    const int width = (game_font_text_width(font, QUIT_TEXT) + 2 + 28) / 2 * 2;
    Canvas canvas = canvas_make(width, height, Rgba{0, 0, 0, 1});
    draw_panel(canvas, 0, 0, width, height, PANEL_TOP, PANEL_BOTTOM, PANEL_LIGHT, PANEL_DARK, PANEL_RIM);
    return canvas_quantise(canvas, palette, true);
}

// A panel sized for FRAME_RATE_DIGITS digits, each as wide as the widest digit.
IndexedImage window_frame_rate(const GameFont &font, const PaletteMatcher &palette)
{
    int first = 0, last = 0;
    font_ink_rows(font, "0123456789", first, last);
    // The margin above the digits' ink is repeated below it. Unlike the quit window, it has no
    // 2-row minimum.
    const int rows_above = FRAME_RATE_TEXT_Y - FRAME_RATE_WINDOW_Y + first;
    const int height = FRAME_RATE_TEXT_Y - FRAME_RATE_WINDOW_Y + last + 1 + rows_above;
    const int text = max_digit_width(font) * FRAME_RATE_DIGITS;
    // The digits' width plus 14, rounded down to an even number.
    const int width = (text + 2 + 12) / 2 * 2;
    Canvas canvas = canvas_make(width, height, Rgba{0, 0, 0, 1});
    draw_panel(canvas, 0, 0, width, height, PANEL_TOP, PANEL_BOTTOM, PANEL_LIGHT, PANEL_DARK, PANEL_RIM);
    return canvas_quantise(canvas, palette, true);
}
