// common.cpp - generator, colour matching and pictures for the content tools.
#include "content/common.h"

#include <algorithm>
#include <cmath>

Pcg32 pcg32_seeded(uint64_t initial_state, uint64_t sequence)
{
    // The increment is forced odd by shifting the sequence left and setting bit 0, so sequence 1
    // gives increment 3. The state starts at zero, is stepped once, takes the initial state and is
    // stepped again, so even nearby seeds start from well-separated states.
    Pcg32 rng{0, (sequence << 1) | 1u};
    pcg32_next(rng);
    rng.state += initial_state;
    pcg32_next(rng);
    return rng;
}

uint32_t pcg32_next(Pcg32 &rng)
{
    // The output is drawn from the state before this step, while the state itself moves on by one
    // multiply and add, wrapping modulo 2^64.
    uint64_t old = rng.state;
    rng.state = old * 6364136223846793005ULL + rng.increment;
    uint32_t shifted = uint32_t(((old >> 18) ^ old) >> 27);
    // The top five bits pick a rotation of 0 to 31. Masking the left shift with 31 keeps it below
    // 32 when the rotation is 0, because a shift by 32 is undefined for a 32-bit value.
    uint32_t rotation = uint32_t(old >> 59);
    return (shifted >> rotation) | (shifted << ((32 - rotation) & 31));
}

// Only the top 24 bits are kept, which a float holds exactly. Dividing by 2^24 gives at most (2^24
// - 1) / 2^24, so the result never reaches 1.
float pcg32_unit(Pcg32 &rng) { return float(pcg32_next(rng) >> 8) * (1.0f / 16777216.0f); }

// Doubling and subtracting one maps [0, 1) onto [-1, 1). The largest value is 1 - 2^-23.
float pcg32_signed(Pcg32 &rng) { return pcg32_unit(rng) * 2.0f - 1.0f; }

namespace {

float linear_from_srgb(float v)
{
    // Display values are first scaled to 0..1, then decoded from sRGB to linear light. The
    // piecewise curve is linear near black and a 2.4 power above the threshold.
    v /= 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

} // namespace

Lab lab_from_rgb(Rgb colour)
{
    float r = linear_from_srgb(colour.r), g = linear_from_srgb(colour.g), b = linear_from_srgb(colour.b);
    // Each cone response is the cube root of a weighted sum of the linear channels. This is why
    // black (0, 0, 0) maps to L = 0.
    float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return Lab{0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
               1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
               0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// The distance is left squared. Nearest-colour searches only compare distances, and squaring does
// not change their order.
float lab_distance2(const Lab &p, const Lab &q)
{
    float dl = p.L - q.L, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

PaletteMatcher palette_matcher(std::span<const uint8_t, 768> levels6)
{
    PaletteMatcher palette{};
    for (size_t i = 0; i < 256; i++) {
        // Each 6-bit level is multiplied by 4, so level 63 becomes display value 252, not 255.
        Rgb c{float(levels6[i * 3] * 4), float(levels6[i * 3 + 1] * 4), float(levels6[i * 3 + 2] * 4)};
        palette.rgb[i] = c;
        palette.lab[i] = lab_from_rgb(c);
    }
    return palette;
}

int palette_match(const PaletteMatcher &palette, const Lab &colour, int first, int last)
{
    // The best index starts at `first` and is replaced only on a strictly smaller distance, so on
    // a tie the lowest index wins. If first > last, the loop never runs and `first` is returned.
    int best = first;
    float best_distance = INFINITY;
    for (int i = first; i <= last; i++) {
        float d = lab_distance2(palette.lab[size_t(i)], colour);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

int palette_darkest_opaque(const PaletteMatcher &palette)
{
    // Searching from index 1 leaves index 0 out of the candidates.
    return palette_match(palette, lab_from_rgb(Rgb{0, 0, 0}), 1, 255);
}

Canvas canvas_make(int width, int height, Rgba fill)
{
    Canvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(size_t(width) * size_t(height), fill);
    return canvas;
}

void canvas_blend(Canvas &canvas, int x, int y, Rgb colour, float coverage)
{
    // Pixels off the canvas and blends with no coverage leave the canvas untouched.
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || coverage <= 0.0f)
        return;
    coverage = std::min(coverage, 1.0f);
    Rgba &p = canvas.at(x, y);
    // With coverage 0.5 over a pixel of alpha 0.5, out_a is 0.75, add is 0.667 and keep is 0.333.
    // The new colour therefore weighs two to one toward the painted colour.
    float out_a = coverage + p.a * (1.0f - coverage);
    if (out_a <= 0.0f)
        return;
    // Colours are kept unpremultiplied: mix by each layer's share of the result.
    float keep = p.a * (1.0f - coverage) / out_a;
    float add = coverage / out_a;
    p.r = colour.r * add + p.r * keep;
    p.g = colour.g * add + p.g * keep;
    p.b = colour.b * add + p.b * keep;
    p.a = out_a;
}

IndexedImage canvas_quantise(const Canvas &canvas, const PaletteMatcher &palette, bool opaque)
{
    IndexedImage image;
    image.width = canvas.width;
    image.height = canvas.height;
    image.pixels.resize(canvas.pixels.size());
    for (size_t i = 0; i < canvas.pixels.size(); i++) {
        const Rgba &p = canvas.pixels[i];
        if (opaque) {
            // Multiplying each channel by coverage is the same as compositing the pixel over
            // black.
            Rgb over_black{p.r * p.a, p.g * p.a, p.b * p.a};
            image.pixels[i] = uint8_t(palette_match(palette, lab_from_rgb(over_black), 0, 255));
        } else if (p.a < 0.5f) {
            image.pixels[i] = 0;
        } else {
            image.pixels[i] = uint8_t(palette_match(palette, lab_from_rgb(Rgb{p.r, p.g, p.b}), 1, 255));
        }
    }
    return image;
}

std::vector<uint8_t> image_encode(const IndexedImage &image)
{
    // The header holds four bytes: width, then height, each written low byte first.
    std::vector<uint8_t> out(4 + image.pixels.size());
    out[0] = uint8_t(image.width);
    out[1] = uint8_t(image.width >> 8);
    out[2] = uint8_t(image.height);
    out[3] = uint8_t(image.height >> 8);
    std::copy(image.pixels.begin(), image.pixels.end(), out.begin() + 4);
    return out;
}
