// common.h - shared pieces of the content generators (tools only).
//
// Everything the asset builder makes must come out byte for byte the same on
// every run, so randomness comes from one named generator with fixed seeds,
// and colours are matched to the palette by one fixed perceptual measure.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// PCG32 (O'Neill's permuted congruential generator, XSH-RR 64/32 variant):
// a 64-bit LCG state, output by xorshift-high then a random rotation. Seeded as
// the reference pcg32_srandom_r does, from an initial state and a sequence.
struct Pcg32 {
    uint64_t state;
    uint64_t increment;
};

// The generator's published default seed, used for the random table.
constexpr uint64_t PCG32_DEFAULT_STATE = 0x853c49e6748fea9bULL;
constexpr uint64_t PCG32_DEFAULT_SEQUENCE = 0xda3e39cb94b95bdbULL;

Pcg32 pcg32_seeded(uint64_t initial_state, uint64_t sequence);
uint32_t pcg32_next(Pcg32 &rng);
// Uniform in [0, 1), from the top 24 bits of one output.
float pcg32_unit(Pcg32 &rng);
// Uniform in [-1, 1).
float pcg32_signed(Pcg32 &rng);

// ---------------------------------------------------------------------------
// Colours. Palettes in the archive hold 6-bit levels; the engine shows level v
// as 8-bit value 4v, so that is the colour every match is made against.

struct Rgb {
    float r, g, b; // display values 0..255 (sRGB-encoded)
};

// Oklab (Björn Ottosson's perceptual colour space): L is lightness 0..1,
// a and b the opponent axes. Euclidean distance in it follows how different
// two colours look far better than distance in RGB does.
struct Lab {
    float L, a, b;
};

Lab lab_from_rgb(Rgb colour);
float lab_distance2(const Lab &p, const Lab &q);

// A 256-colour palette prepared for perceptual matching.
struct PaletteMatcher {
    std::array<Rgb, 256> rgb;
    std::array<Lab, 256> lab;
};

// From 768 bytes of 6-bit levels.
PaletteMatcher palette_matcher(std::span<const uint8_t, 768> levels6);

// The index in [first, last] nearest to `colour` (lowest index on ties).
int palette_match(const PaletteMatcher &palette, const Lab &colour, int first = 0, int last = 255);

// The opaque colour nearest to black: index 0 is the transparent key of
// images, so outlines and shadows need a dark colour that is not index 0.
int palette_darkest_opaque(const PaletteMatcher &palette);

// ---------------------------------------------------------------------------
// Images. A Canvas is a floating-point picture with coverage, where
// generators paint; quantising turns it into palette indices.

struct Rgba {
    float r, g, b; // display values 0..255
    float a;       // coverage 0..1
};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels; // rows top first

    Rgba &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Rgba &at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Canvas canvas_make(int width, int height, Rgba fill = Rgba{0, 0, 0, 0});

// Paints `colour` over pixel (x, y) with the given coverage (source over);
// positions outside the canvas are ignored.
void canvas_blend(Canvas &canvas, int x, int y, Rgb colour, float coverage);

// A .bsh image record: 16-bit width, 16-bit height, then one index per pixel.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Pixels with coverage below one half become index 0 (transparent); the
// others take the nearest colour among indices 1..255, so that nothing meant
// to be seen turns transparent. With `opaque` set every pixel is first laid
// over black and index 0 is allowed (the picture is drawn without a key).
IndexedImage canvas_quantise(const Canvas &canvas, const PaletteMatcher &palette, bool opaque);

// The member bytes of an image: header and pixels.
std::vector<uint8_t> image_encode(const IndexedImage &image);
