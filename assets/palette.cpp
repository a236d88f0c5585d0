// palette.cpp - the palette tables, the light table and the random table.
#include "assets/palette.h"

#include "assets/bytes.h"
#include "assets/pak.h"
#include "shell/fatal.h"
#include "shell/settings.h"

#include <cmath>
#include <cstdlib>

uint8_t palette_8bit[256][4];
uint16_t palette_1555[256];
uint8_t *light_table = nullptr;

namespace {

constexpr uint32_t PALETTE_BYTES = 768;
constexpr uint32_t LIGHT_TABLE_BYTES = 256 * 256;
constexpr int RANDOM_ENTRIES = 4096;
constexpr uint32_t RANDOM_TABLE_BYTES = RANDOM_ENTRIES * 4;

constexpr uint16_t DARKEST_GREY_1555 = 0x0421;

uint8_t *random_table = nullptr; // RANDOM_TABLE_BYTES or more, as loaded
int random_cursor = 0;

// Divides a 6-bit level by the gamma and keeps it in 0..63, so that the
// truncation to an integer below is always defined.
float scaled_level(uint8_t level, float gamma)
{
    float v = float(level) / gamma;
    if (v > 63.0f)
        v = 63.0f;
    if (!(v >= 0.0f))
        v = 0.0f;
    return v;
}

} // namespace

// The gamma divides every level. The console takes any number, so a gamma that
// is not a finite positive number (zero, negative, infinite or NaN) has no
// meaningful reading as a divisor; it is read as 1.0, the neutral gamma, which
// leaves the palette as stored. A tiny positive gamma is a valid (extreme)
// brightening: the quotient may be infinite, and the clamp at 63 takes it.
void palette_build_from(const uint8_t *levels, float gamma)
{
    if (!std::isfinite(gamma) || !(gamma > 0.0f))
        gamma = 1.0f;
    for (int i = 0; i < 256; i++) {
        float r = scaled_level(levels[i * 3 + 0], gamma);
        float g = scaled_level(levels[i * 3 + 1], gamma);
        float b = scaled_level(levels[i * 3 + 2], gamma);
        int R = int(r);
        int G = int(g);
        int B = int(b);
        palette_8bit[i][0] = uint8_t(R * 4);
        palette_8bit[i][1] = uint8_t(G * 4);
        palette_8bit[i][2] = uint8_t(B * 4);
        palette_8bit[i][3] = 0;
        // The top five of the six bits of each level: red in 14-10, green in
        // 9-5, blue in 4-0.
        uint16_t p = uint16_t(((R & 0x3E) << 9) | ((G & 0x3E) << 4) | ((B & 0x3E) >> 1));
        // 0 is the transparent key, so a dark colour that is not black becomes
        // the darkest grey instead of vanishing.
        if (p == 0 && (r != 0.0f || g != 0.0f || b != 0.0f))
            p = DARKEST_GREY_1555;
        palette_1555[i] = p;
    }
}

// A table member of at least `need` bytes, or null (missing, or too short:
// then a line on stderr, and the short copy is released).
static uint8_t *load_table(const char *member, uint32_t need)
{
    uint32_t size = 0;
    uint8_t *table = pak_load(member, &size);
    if (table && size < need) {
        diag("\"%s\" holds %u bytes, %u needed", member, size, need);
        std::free(table);
        table = nullptr;
    }
    return table;
}

void palette_build()
{
    uint8_t *levels = load_table("game palette.pal", PALETTE_BYTES);
    if (!levels)
        fatal_error("8-bit palette not found in RESOURCE.PAK!");
    palette_build_from(levels, Settings.gamma);
    std::free(levels);
}

void light_table_load()
{
    if (Settings.driver != DRIVER_SOFTWARE)
        return; // only the software span drawers read it
    std::free(light_table);
    light_table = nullptr;

    uint8_t *table = load_table("light table.raw", LIGHT_TABLE_BYTES);
    if (!table)
        diag("no usable \"light table.raw\" in the archive; drawing unlit");
    // Without the table the lit span drawers cannot run: fall back to unlit
    // drawing rather than ending the run.
    if (!table)
        Settings.nolight = 1;
    light_table = table;
}

int texels_to_1555(const uint8_t *src, uint16_t *dst, int count)
{
    for (int k = 0; k < count; k++)
        dst[k] = palette_1555[src[k]];
    return count;
}

int32_t random_next()
{
    if (!random_table) {
        uint8_t *table = load_table("random table.bin", RANDOM_TABLE_BYTES);
        if (!table)
            fatal_error("Unable to load random table!");
        random_table = table;
        random_cursor = 0;
    }
    int32_t value = read_i32le(random_table + random_cursor * 4);
    random_cursor = random_cursor == RANDOM_ENTRIES - 1 ? 0 : random_cursor + 1;
    return value;
}

void random_reset()
{
    std::free(random_table);
    random_table = nullptr;
    random_cursor = 0;
}
