// tables.cpp - the light table and the random table.
#include "content/tables.h"

#include <algorithm>
#include <cmath>

#include "assets/bytes.h"

std::vector<uint8_t> random_table_bytes()
{
    std::vector<uint8_t> out(size_t(RANDOM_TABLE_ENTRIES) * 4);
    Pcg32 rng = pcg32_seeded(PCG32_DEFAULT_STATE, PCG32_DEFAULT_SEQUENCE);
    for (size_t i = 0; i < size_t(RANDOM_TABLE_ENTRIES); i++)
        write_u32le(&out[i * 4], pcg32_next(rng));
    return out;
}

float palette_lightness(const PaletteMatcher &palette, int index) { return palette.lab[size_t(index)].L; }

namespace {

// Nearest to `target` among indices [0, last] whose lightness lies in
// [low, high]; lowest index on ties. `fallback` when none qualifies.
int match_within(const PaletteMatcher &palette, const Lab &target, int last, float low, float high, int fallback)
{
    int best = fallback;
    float best_distance = INFINITY;
    for (int i = 0; i <= last; i++) {
        float L = palette.lab[size_t(i)].L;
        if (L < low || L > high)
            continue;
        float d = lab_distance2(palette.lab[size_t(i)], target);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

} // namespace

std::vector<uint8_t> light_table_perceptual(std::span<const uint8_t, 768> levels6, int fullbright_first)
{
    const PaletteMatcher palette = palette_matcher(levels6);
    fullbright_first = std::clamp(fullbright_first, 1, 256);
    const int last_ordinary = fullbright_first - 1;

    // Row 0: the darkest colour (black in any sensible palette).
    int darkest = 0;
    for (int i = 1; i < 256; i++)
        if (palette.lab[size_t(i)].L < palette.lab[size_t(darkest)].L)
            darkest = i;

    std::vector<uint8_t> table(65536);
    for (int c = 0; c < 256; c++) {
        auto put = [&](int level, int index) { table[size_t(level) * 256 + size_t(c)] = uint8_t(index); };
        put(0, darkest);
        put(128, c);
        if (c >= fullbright_first) {
            for (int level = 1; level < 256; level++)
                put(level, c);
            continue;
        }
        const float r = levels6[size_t(c) * 3], g = levels6[size_t(c) * 3 + 1], b = levels6[size_t(c) * 3 + 2];
        auto scaled = [&](int level) {
            float k = float(level) / 128.0f;
            return lab_from_rgb(Rgb{std::min(r * k, 63.0f) * 4.0f, std::min(g * k, 63.0f) * 4.0f,
                                    std::min(b * k, 63.0f) * 4.0f});
        };
        // Brighter than 128: never darker than the level below.
        float floor_L = palette.lab[size_t(c)].L;
        int previous = c;
        for (int level = 129; level < 256; level++) {
            int pick = match_within(palette, scaled(level), last_ordinary, floor_L, INFINITY, previous);
            put(level, pick);
            floor_L = palette.lab[size_t(pick)].L;
            previous = pick;
        }
        // Darker than 128: never lighter than the level above, and never below
        // the darkest colour that row 0 uses.
        float ceiling_L = palette.lab[size_t(c)].L;
        previous = c;
        for (int level = 127; level >= 1; level--) {
            int pick = match_within(palette, scaled(level), last_ordinary, -INFINITY, ceiling_L, previous);
            put(level, pick);
            ceiling_L = palette.lab[size_t(pick)].L;
            previous = pick;
        }
    }
    return table;
}
