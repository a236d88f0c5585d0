// texture_gen.cpp - the procedural textures.
//
// Each generator paints a ColourImage in 6-bit levels. Noise comes from an
// integer hash of lattice points whose coordinates wrap at the texture's size,
// so every pattern tiles; no library random generator is used, because their
// sequences differ between standard libraries and the output must not.
#include "content/texture_gen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/default_palette.h"

namespace {

constexpr int SIZE = 64;

// Mixes all 32 bits with two xor-shift and multiply rounds. Unsigned arithmetic wraps modulo 2^32,
// so the result depends only on the input, on any compiler and standard library.
uint32_t hash_u32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Hashes the seed first, then folds in b and then a, each scaled by a different odd constant
// first, so swapping a and b gives a different value. Negative coordinates reach here converted to
// uint32_t, which wraps modulo 2^32 and is well defined.
uint32_t hash3(uint32_t a, uint32_t b, uint32_t seed)
{
    return hash_u32(a * 0x9e3779b1U ^ hash_u32(b * 0x85ebca77U ^ hash_u32(seed)));
}

// A value in [0, 1) from integer coordinates.
float hash01(int a, int b, uint32_t seed)
{
    // Keeps the top 24 bits and multiplies by 2^-24; float holds 24 bits exactly, so the largest
    // value is 16777215/16777216 and never rounds up to 1.0.
    return float(hash3(uint32_t(a), uint32_t(b), seed) >> 8) * (1.0f / 16777216.0f);
}

// The % of a negative value keeps its sign, so the second add and % bring it into [0, period):
// wrap(-1, 64) gives -1 + 64 = 63, then 63 % 64 = 63. The period must be positive.
int wrap(int v, int period) { return ((v % period) + period) % period; }

// Value noise on a lattice of `period` cells across the texture; (u, v) in
// texture units [0, 1). Wraps at the texture's edges.
float value_noise(float u, float v, int period, uint32_t seed)
{
    float x = u * float(period), y = v * float(period);
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    // Smoothstep fade 3t^2 - 2t^3: its slope is zero at the lattice points, which hides the grid's
    // seams.
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    // The corners are wrapped to the period, so the last cell (x0 = period - 1) blends into
    // lattice point 0 on its right. This is what makes the noise tile.
    float a = hash01(wrap(x0, period), wrap(y0, period), seed);
    float b = hash01(wrap(x0 + 1, period), wrap(y0, period), seed);
    float c = hash01(wrap(x0, period), wrap(y0 + 1, period), seed);
    float d = hash01(wrap(x0 + 1, period), wrap(y0 + 1, period), seed);
    float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// Sum of octaves, result in about [0, 1).
float fbm(float u, float v, int period, int octaves, uint32_t seed)
{
    // Each octave doubles the lattice period and halves its weight, and adds 101 per octave to the
    // seed. Dividing by the summed weights brings the result back to value_noise's range. For 3
    // octaves the weights are 0.5, 0.25 and 0.125, totalling 0.875. Doubled periods still divide
    // the texture evenly, so the sum tiles too.
    float sum = 0, weight = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += value_noise(u, v, period << o, seed + uint32_t(o) * 101U) * weight;
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

// A colour in 6-bit levels. Values may leave 0..63 during blending; Canvas::set clamps them.
struct Rgb {
    float r, g, b;
};

// Linear blend: t = 0 gives a, t = 1 gives b.
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }

// Owns the ColourImage being painted. The constructor zero-fills three floats per texel and one
// full-bright flag per texel.
struct Canvas {
    ColourImage image;
    explicit Canvas(int w = SIZE, int h = SIZE)
    {
        image.width = w;
        image.height = h;
        image.rgb.assign(size_t(w) * size_t(h) * 3, 0.0f);
        image.fullbright.assign(size_t(w) * size_t(h), 0);
    }
    // Coordinates wrap, so writes past an edge land on the opposite side. The glow flag is
    // rewritten on every call, so repainting a texel without glow clears it.
    void set(int x, int y, Rgb c, bool glow = false)
    {
        size_t i = size_t(wrap(y, image.height)) * size_t(image.width) + size_t(wrap(x, image.width));
        image.rgb[i * 3] = std::clamp(c.r, 0.0f, 63.0f);
        image.rgb[i * 3 + 1] = std::clamp(c.g, 0.0f, 63.0f);
        image.rgb[i * 3 + 2] = std::clamp(c.b, 0.0f, 63.0f);
        image.fullbright[i] = glow ? 1 : 0;
    }
    // Samples at texel centres: texel 0 of 64 maps to 0.5 / 64.
    float u(int x) const { return (float(x) + 0.5f) / float(image.width); }
    float v(int y) const { return (float(y) + 0.5f) / float(image.height); }
};

// Blocks laid in courses: bricks, stone, tiles, flagstones. Each block gets
// its own shade; mortar lines sit at the bottom and right of every block, with
// a lighter top-left and darker bottom-right rim for relief.
struct BlockStyle {
    // Block size in texels, mortar included.
    int block_w, block_h;
    int course_shift; // horizontal offset of odd courses
    int mortar;       // mortar width in texels
    Rgb colour_a, colour_b;
    bool checker; // alternate colour_a/colour_b like tiles, else mix randomly
    // Spread of per-block brightness: each block's shade is 1 +/- variation / 2.
    float variation;
    Rgb mortar_colour;
    float grain; // noise strength
    // Base seed; the painter adds 3, 5 and 7 to it for its separate hashes.
    uint32_t seed;
};

// Odd courses are shifted by course_shift before the column is found, so a half-block shift lays
// running bond. The last `mortar` texels of each block in x or y are mortar. For brick (32 x 16,
// mortar 2), in_x 30-31 and in_y 14-15 are mortar. The block's first row or column is brightened,
// and the texel just before the mortar (in_x 29 or in_y 13) is darkened. The bright test runs
// first, so it wins at their corners. Block colour and shade are hashed from (column, course), so
// each block is uniform apart from the grain.
void paint_blocks(Canvas &c, const BlockStyle &s)
{
    for (int y = 0; y < c.image.height; ++y) {
        int course = y / s.block_h;
        int in_y = y % s.block_h;
        int shift = (course & 1) ? s.course_shift : 0;
        for (int x = 0; x < c.image.width; ++x) {
            int xs = wrap(x + shift, c.image.width);
            int column = xs / s.block_w;
            int in_x = xs % s.block_w;
            float n = fbm(c.u(x), c.v(y), 8, 3, s.seed);
            float fine = hash01(x, y, s.seed + 7);
            if (in_x >= s.block_w - s.mortar || in_y >= s.block_h - s.mortar) {
                c.set(x, y, scale(s.mortar_colour, 0.8f + 0.4f * n + 0.1f * fine));
                continue;
            }
            float pick = hash01(column, course, s.seed + 3);
            // A checkered style alternates colours by the parity of column + course; otherwise
            // each block gets its own random mix of the two colours.
            Rgb base = s.checker ? (((column + course) & 1) ? s.colour_b : s.colour_a) : mix(s.colour_a, s.colour_b, pick);
            float shade = 1.0f + s.variation * (hash01(column, course, s.seed + 5) - 0.5f);
            shade *= 1.0f + s.grain * (n - 0.5f) + 0.5f * s.grain * (fine - 0.5f);
            if (in_x == 0 || in_y == 0)
                shade *= 1.15f;
            else if (in_x == s.block_w - s.mortar - 1 || in_y == s.block_h - s.mortar - 1)
                shade *= 0.8f;
            c.set(x, y, scale(base, shade));
        }
    }
}

Canvas gen_brick()
{
    Canvas c;
    // Fields in BlockStyle order: 32 x 16 blocks, half-block shift, 2-texel mortar, two colours,
    // random mix, variation, mortar colour, grain, seed. 32 and 16 divide 64, so the blocks line
    // up at the edges.
    paint_blocks(c, {32, 16, 16, 2, {50, 22, 15}, {44, 26, 18}, false, 0.35f, {36, 34, 30}, 0.5f, 11});
    return c;
}

Canvas gen_stone()
{
    Canvas c;
    paint_blocks(c, {32, 32, 16, 2, {38, 37, 34}, {31, 31, 30}, false, 0.3f, {14, 13, 12}, 0.7f, 23});
    return c;
}

Canvas gen_tiles()
{
    Canvas c;
    // A shift of 0 with checker set gives a plain grid of alternating tiles.
    paint_blocks(c, {32, 32, 0, 2, {52, 46, 36}, {46, 24, 16}, true, 0.08f, {22, 21, 19}, 0.25f, 31});
    return c;
}

Canvas gen_bluetile()
{
    Canvas c;
    paint_blocks(c, {16, 16, 0, 1, {16, 36, 40}, {30, 44, 50}, true, 0.1f, {40, 40, 38}, 0.2f, 37});
    return c;
}

Canvas gen_slate()
{
    Canvas c;
    // An 8-texel shift offsets each course by a quarter block.
    paint_blocks(c, {32, 16, 8, 1, {22, 25, 30}, {28, 30, 33}, false, 0.4f, {8, 9, 10}, 0.6f, 41});
    return c;
}

Canvas gen_moss()
{
    Canvas c;
    paint_blocks(c, {32, 16, 16, 2, {34, 35, 30}, {28, 30, 27}, false, 0.3f, {12, 14, 10}, 0.6f, 43});
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // Moss appears only where this low-frequency noise passes 0.52. Its blend weight rises
            // from 0 to 1 between 0.52 and about 0.687 (0.52 + 1/6).
            float m = fbm(c.u(x), c.v(y), 4, 4, 47);
            if (m < 0.52f)
                continue;
            // The row stride is SIZE, which matches the default canvas width that Canvas() gave
            // this image.
            size_t i = (size_t(y) * SIZE + size_t(x)) * 3;
            Rgb old{c.image.rgb[i], c.image.rgb[i + 1], c.image.rgb[i + 2]};
            float t = std::min(1.0f, (m - 0.52f) * 6.0f);
            Rgb moss = scale(Rgb{20, 34, 12}, 0.7f + 0.6f * hash01(x, y, 49));
            c.set(x, y, mix(old, moss, t));
        }
    return c;
}

Canvas gen_metal()
{
    Canvas c;
    const Rgb base{32, 36, 42};
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // Brushed: noise stretched along x.
            float brushed = value_noise(c.u(x) * 0.125f, c.v(y), 64, 53) * 0.6f + fbm(c.u(x), c.v(y), 4, 2, 59) * 0.4f;
            float shade = 0.85f + 0.3f * brushed;
            // 32 x 32 panels: the last row and column form a dark seam, the first a bright edge.
            int px = x % 32, py = y % 32;
            if (px == 31 || py == 31)
                shade = 0.35f;
            else if (px == 0 || py == 0)
                shade = 1.35f;
            // Rivets near each panel corner.
            for (int ry : {4, 27})
                for (int rx : {4, 27}) {
                    // Four rivets per panel, at (4,4), (4,27), (27,4) and (27,27). Within d2 <= 3
                    // the upper-left half is lit and the rest dimmed. The lower-right ring at d2
                    // 4..5 is shadow. For example, dx = -1, dy = -1 gives d2 = 2, so the shade is
                    // 1.5.
                    int dx = px - rx, dy = py - ry;
                    int d2 = dx * dx + dy * dy;
                    if (d2 <= 3)
                        shade = (dx + dy < 0) ? 1.5f : 0.9f;
                    else if (d2 <= 5 && dx + dy > 0)
                        shade = 0.5f;
                }
            c.set(x, y, scale(base, shade));
        }
    return c;
}

Canvas gen_wood()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // Four 16-texel planks across the tile.
            int plank = x / 16;
            int in_x = x % 16;
            // Each plank is cut somewhere along its length.
            int cut = int(hash01(plank, 0, 61) * SIZE);
            int along = wrap(y - cut, SIZE);
            float tone = 0.8f + 0.35f * hash01(plank, along < 32 ? 0 : 1, 67);
            float warp = fbm(c.u(x), c.v(y), 4, 3, 71) * 6.0f;
            // Sine stripes along x, displaced by noise, make wavy grain lines that run down the
            // planks.
            float grain = std::sin((float(x) + warp) * 2.2f + float(plank) * 1.7f);
            float shade = tone * (0.85f + 0.12f * grain + 0.1f * (hash01(x, y, 73) - 0.5f));
            // The last column of a plank is a dark gap, and the joint row is drawn dark too.
            if (in_x == 15 || along == 0)
                shade = 0.3f;
            else if (in_x == 0)
                shade *= 1.1f;
            c.set(x, y, scale(Rgb{44, 28, 15}, shade));
        }
    return c;
}

Canvas gen_plaster()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            float n = fbm(c.u(x), c.v(y), 4, 4, 79);
            // Shade stays within about 0.85 to 1.11, so the plaster is nearly flat.
            float shade = 0.88f + 0.2f * n + 0.06f * (hash01(x, y, 83) - 0.5f);
            c.set(x, y, scale(Rgb{50, 46, 40}, shade));
        }
    return c;
}

Canvas gen_concrete()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            float n = fbm(c.u(x), c.v(y), 4, 4, 89);
            float speck = hash01(x, y, 97);
            float shade = 0.8f + 0.35f * n;
            // About 7% of texels get dark specks and about 5% get light ones.
            if (speck > 0.93f)
                shade *= 0.7f;
            else if (speck < 0.05f)
                shade *= 1.2f;
            c.set(x, y, scale(Rgb{34, 34, 33}, shade));
        }
    return c;
}

Canvas gen_rock()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            float n = fbm(c.u(x), c.v(y), 4, 4, 101);
            // 1 - |2n - 1| peaks where the noise crosses 0.5, giving thin crease lines; squaring
            // sharpens them.
            float ridge = 1.0f - std::fabs(fbm(c.u(x), c.v(y), 8, 3, 103) * 2.0f - 1.0f);
            float shade = 0.45f + 0.5f * n + 0.4f * ridge * ridge;
            Rgb tint = mix(Rgb{30, 26, 21}, Rgb{26, 26, 27}, value_noise(c.u(x), c.v(y), 2, 107));
            c.set(x, y, scale(tint, shade));
        }
    return c;
}

Canvas gen_trim()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            float brushed = value_noise(c.u(x) * 0.125f, c.v(y), 64, 109);
            float shade = 0.85f + 0.25f * brushed;
            // Each 32-row band splits into two strips. Rows 0 and 16 are highlights, rows 15 and
            // 31 are shadows, and the upper strip's interior is dimmed.
            int band = y % 32;
            if (band == 0 || band == 16)
                shade = 1.45f;
            else if (band == 15 || band == 31)
                shade = 0.35f;
            else if (band < 16)
                shade *= 0.75f;
            // Bolts along the lower band of each half.
            int bx = x % 16 - 8, by = band - 23;
            // Bolts are centred at x = 8 mod 16 on band row 23 with radius squared 4. They sit
            // clear of the rim rows, so the two never overlap.
            if (bx * bx + by * by <= 4)
                shade = (bx + by < 0) ? 1.5f : 0.7f;
            c.set(x, y, scale(Rgb{36, 38, 40}, shade));
        }
    return c;
}

Canvas gen_gold()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            int band = y % 32;
            float n = fbm(c.u(x), c.v(y), 8, 2, 113);
            Rgb colour{52, 40, 12};
            float shade = 0.8f + 0.3f * n;
            // Rows 0-2 and 29-31 of each band are rims, bright on rows 0 and 29.
            if (band < 3 || band > 28) {
                shade = (band == 0 || band == 29) ? 1.3f : 0.8f;
            } else {
                // A row of diamonds between the rims.
                int dx = std::abs(x % 16 - 8), dy = std::abs(band - 16);
                // Manhattan distance from each 16-texel cell's centre (8, 16) draws a diamond. d
                // <= 2 is a bright core, 3..6 are ridges alternating by parity, 7 is a dark
                // outline, and beyond that is dark background. For example, x = 10 and band 18
                // give d = 4, so the shade is 1.1.
                int d = dx + dy;
                if (d <= 6)
                    shade = d <= 2 ? 1.35f : (d % 2 == 0 ? 1.1f : 0.85f);
                else if (d == 7)
                    shade = 0.45f;
                else
                    colour = Rgb{30, 14, 8};
            }
            c.set(x, y, scale(colour, shade));
        }
    return c;
}

Canvas gen_hazard()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // Diagonal stripes 16 wide along x + y with period 32. 64 is a multiple of 32, so they
            // continue across the edges.
            bool yellow = ((x + y) % 32) < 16;
            float wear = fbm(c.u(x), c.v(y), 8, 3, 127);
            Rgb colour = yellow ? Rgb{58, 48, 8} : Rgb{8, 8, 8};
            if (wear > 0.68f)
                colour = Rgb{30, 30, 30};
            c.set(x, y, scale(colour, 0.85f + 0.3f * hash01(x, y, 131)));
        }
    return c;
}

Canvas gen_grate()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            int gx = x % 16, gy = y % 16;
            float n = fbm(c.u(x), c.v(y), 8, 2, 137);
            Rgb colour{4, 4, 5};
            float shade = 1.0f;
            // 16 x 16 cells. Rows 0-3 form a horizontal bar, tested first so it covers the
            // crossings. Columns 0-3 form the vertical bar, and the rest is the dark opening.
            if (gy < 4) {
                colour = Rgb{30, 30, 32};
                shade = gy == 0 ? 1.35f : (gy == 3 ? 0.6f : 0.9f + 0.2f * n);
            } else if (gx < 4) {
                colour = Rgb{28, 28, 30};
                shade = gx == 0 ? 1.3f : (gx == 3 ? 0.55f : 0.85f + 0.2f * n);
            }
            c.set(x, y, scale(colour, shade));
        }
    return c;
}

Canvas gen_lamp()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // Distance to the nearest tile edge; the first 6 texels form the metal frame.
            int edge = std::min(std::min(x, y), std::min(SIZE - 1 - x, SIZE - 1 - y));
            if (edge < 6) {
                float shade = edge == 0 ? 1.3f : (edge == 5 ? 0.4f : 0.9f);
                c.set(x, y, scale(Rgb{36, 38, 40}, shade));
                continue;
            }
            // A glowing panel, brightest at its centre.
            float dx = (float(x) - 31.5f) / 26.0f, dy = (float(y) - 31.5f) / 26.0f;
            // Distance from the centre divided by 26 texels, capped at 1 toward the panel's
            // corners. These texels are flagged to glow.
            float t = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
            c.set(x, y, mix(Rgb{63, 63, 58}, Rgb{63, 54, 34}, t), true);
        }
    return c;
}

Canvas gen_redlamp()
{
    Canvas c;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            int gx = x % 32, gy = y % 32;
            // Four 32 x 32 lights, each with a 4-texel frame and a glow gradient of radius 12.
            int edge = std::min(std::min(gx, gy), std::min(31 - gx, 31 - gy));
            if (edge < 4) {
                c.set(x, y, scale(Rgb{20, 16, 14}, edge == 0 ? 1.3f : 0.8f));
                continue;
            }
            float dx = (float(gx) - 15.5f) / 12.0f, dy = (float(gy) - 15.5f) / 12.0f;
            float t = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
            c.set(x, y, mix(Rgb{63, 44, 20}, Rgb{63, 16, 8}, t), true);
        }
    return c;
}

// The catalogue's order fixes each texture's index. name is the key texture_catalogue_find matches
// exactly, and generate builds the canvas.
struct CatalogueEntry {
    const char *name;
    const char *description;
    Canvas (*generate)();
};

constexpr CatalogueEntry catalogue[] = {
    {"brick", "red-brown bricks in courses", gen_brick},
    {"stone", "large grey stone blocks", gen_stone},
    {"metal", "blue-grey metal panels with rivets", gen_metal},
    {"tiles", "cream and terracotta floor tiles", gen_tiles},
    {"bluetile", "small blue-green tiles", gen_bluetile},
    {"wood", "vertical wooden planks", gen_wood},
    {"plaster", "smooth beige plaster", gen_plaster},
    {"concrete", "speckled grey concrete", gen_concrete},
    {"slate", "dark blue-grey flagstones", gen_slate},
    {"moss", "mossy stone blocks", gen_moss},
    {"rock", "rough dark rock", gen_rock},
    {"trim", "metal bands with bolts", gen_trim},
    {"gold", "gold band with diamonds", gen_gold},
    {"hazard", "yellow and black warning stripes", gen_hazard},
    {"grate", "dark metal grating", gen_grate},
    {"lamp", "glowing white light panel (full-bright)", gen_lamp},
    {"redlamp", "glowing red-orange lights (full-bright)", gen_redlamp},
};
constexpr int CATALOGUE_COUNT = int(sizeof catalogue / sizeof catalogue[0]);

// Glowing texels are matched only among the full-bright entries from PALETTE_FULLBRIGHT_FIRST up
// to 255, others only among the entries below them. An ordinary texel thus never takes a colour
// the light table leaves unlit.
uint8_t quantise(const float *rgb, bool glow)
{
    if (glow)
        return uint8_t(palette_nearest(rgb[0], rgb[1], rgb[2], PALETTE_FULLBRIGHT_FIRST, 255));
    // Index 0 stays reserved for the transparent black of images.
    return uint8_t(palette_nearest(rgb[0], rgb[1], rgb[2], 1, PALETTE_FULLBRIGHT_FIRST - 1));
}

} // namespace

int texture_catalogue_count() { return CATALOGUE_COUNT; }

const char *texture_catalogue_name(int index)
{
    // Out-of-range indices give nullptr rather than reading past the table.
    return index >= 0 && index < CATALOGUE_COUNT ? catalogue[index].name : nullptr;
}

const char *texture_catalogue_description(int index)
{
    return index >= 0 && index < CATALOGUE_COUNT ? catalogue[index].description : nullptr;
}

int texture_catalogue_find(std::string_view name)
{
    // Linear, exact comparison; the first match wins and -1 means not found.
    for (int i = 0; i < CATALOGUE_COUNT; ++i)
        if (name == catalogue[i].name)
            return i;
    return -1;
}

// Builds four mip levels, each half the width and height of the last: 64 x 64 gives 32, 16 and 8.
// Colours are averaged over 2x2 texels before quantising, so no averaging happens on palette
// indices. Glow flags are averaged the same way and thresholded at 0.5, so a block with two or
// more glowing texels stays glowing. Integer halving drops a trailing odd row or column.
void texture_from_colour(const ColourImage &image, GeneratedTexture &out)
{
    out.width = image.width;
    out.height = image.height;
    std::vector<float> rgb = image.rgb;
    std::vector<float> glow(image.fullbright.begin(), image.fullbright.end());
    int w = image.width, h = image.height;
    for (int level = 0; level < 4; ++level) {
        if (level > 0) {
            // 2x2 box filter of the level above, in colour space.
            int nw = w / 2, nh = h / 2;
            std::vector<float> next(size_t(nw) * size_t(nh) * 3);
            std::vector<float> next_glow(size_t(nw) * size_t(nh));
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x) {
                    size_t o = size_t(y) * size_t(nw) + size_t(x);
                    float g = 0;
                    for (int c = 0; c < 3; ++c) {
                        float sum = 0;
                        for (int dy = 0; dy < 2; ++dy)
                            for (int dx = 0; dx < 2; ++dx)
                                sum += rgb[(size_t(y * 2 + dy) * size_t(w) + size_t(x * 2 + dx)) * 3 + size_t(c)];
                        next[o * 3 + size_t(c)] = sum * 0.25f;
                    }
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            g += glow[size_t(y * 2 + dy) * size_t(w) + size_t(x * 2 + dx)];
                    next_glow[o] = g * 0.25f;
                }
            // Swapping makes the reduced level the source for the next pass and reuses the
            // buffers.
            rgb.swap(next);
            glow.swap(next_glow);
            w = nw;
            h = nh;
        }
        std::vector<uint8_t> &dst = out.mips[level];
        dst.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < dst.size(); ++i)
            dst[i] = quantise(&rgb[i * 3], glow[i] >= 0.5f);
    }
}

GeneratedTexture texture_generate(int index)
{
    // Value-initialised, so an invalid index returns a zeroed texture and the name buffer starts
    // all zero.
    GeneratedTexture out{};
    if (index < 0 || index >= CATALOGUE_COUNT)
        return out;
    // Copying at most size - 1 bytes leaves the final zero in place, so a truncated name stays
    // terminated.
    std::strncpy(out.name, catalogue[index].name, sizeof out.name - 1);
    Canvas canvas = catalogue[index].generate();
    texture_from_colour(canvas.image, out);
    return out;
}
