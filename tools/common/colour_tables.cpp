/*
 * Converts palette and light sources into an 8-bit RGB palette and a light table of
 * LIGHT_TABLE_SIZE bytes, indexed by light level times 256 plus colour index. Palette files are
 * 6-bit (every value 0 to 63, scaled by 4) or 8-bit, and detection chooses 8-bit as soon as one
 * byte exceeds 63. A light table is either taken whole, copied from colormap rows, or built by
 * scaling each palette colour by level / 128 and matching the nearest entry. colour_sources_load
 * picks the palette from a given file or the archive, then the light table from a given table, a
 * colormap, the archive's table or, failing those, the palette; each failure fills error and
 * returns false.
 */
#include "tools/common/colour_tables.h"

#include <algorithm>

#include "tools/common/pak_writer.h"

// Only the first PALETTE_FILE_SIZE bytes are scanned; short or empty input with no byte above 63
// is reported as 6-bit.
PaletteDepth palette_detect_depth(std::span<const uint8_t> bytes)
{
    size_t n = std::min(bytes.size(), PALETTE_FILE_SIZE);
    for (size_t i = 0; i < n; i++)
        if (bytes[i] > 63)
            return PaletteDepth::bits8;
    return PaletteDepth::bits6;
}

bool palette_to_rgb8(std::span<const uint8_t> bytes, PaletteDepth depth, PaletteRgb &rgb8,
                     std::string &error)
{
    // Checked before detection, so a short input never reaches the loop.
    if (bytes.size() < PALETTE_FILE_SIZE) {
        error = "palette has " + std::to_string(bytes.size()) + " bytes, expected 768";
        return false;
    }
    if (depth == PaletteDepth::detect)
        depth = palette_detect_depth(bytes);
    for (size_t i = 0; i < PALETTE_FILE_SIZE; i++) {
        if (depth == PaletteDepth::bits6) {
            if (bytes[i] > 63) {
                error = "6-bit palette holds the value " + std::to_string(bytes[i]) + " at byte " +
                        std::to_string(i);
                return false;
            }
            // Scaling by 4 maps 63 to 252, so 6-bit white becomes 252, not 255.
            rgb8[i] = uint8_t(bytes[i] * 4);
        } else {
            rgb8[i] = bytes[i];
        }
    }
    return true;
}

// Integer division undoes the scaling: 252 and 255 both give 63.
std::array<uint8_t, PALETTE_FILE_SIZE> palette_rgb8_to_levels6(const PaletteRgb &rgb8)
{
    std::array<uint8_t, PALETTE_FILE_SIZE> levels{};
    for (size_t i = 0; i < PALETTE_FILE_SIZE; i++)
        levels[i] = uint8_t(rgb8[i] / 4);
    return levels;
}

bool light_table_from_colormap(std::span<const uint8_t> colormap, std::vector<uint8_t> &table,
                               std::string &error)
{
    if (colormap.size() < COLORMAP_ROWS * 256) {
        error = "colormap has " + std::to_string(colormap.size()) + " bytes, expected at least 16384";
        return false;
    }
    // Exactly COLORMAP_ROWS rows of 257 bytes means each row carries one extra byte, which is
    // skipped; any other size is read as 256-byte rows, with trailing bytes ignored.
    size_t stride = colormap.size() == COLORMAP_ROWS * 257 ? 257 : 256;
    table.resize(LIGHT_TABLE_SIZE);
    for (size_t level = 0; level < 256; level++) {
        // The brightest level, 255, uses row 0 and level 0 uses the last row; each row serves four
        // levels, e.g. levels 252 to 255 all read row 0.
        size_t row = (255 - level) >> 2;
        std::copy_n(colormap.begin() + std::ptrdiff_t(row * stride), 256,
                    table.begin() + std::ptrdiff_t(level * 256));
    }
    return true;
}

int palette_nearest_rgb8(const PaletteRgb &rgb8, int r, int g, int b)
{
    // The starting distance exceeds any real one (at most 3 * 255 * 255), so entry 0 is always
    // taken first; strict < keeps the lowest index on ties.
    int best = 0;
    int best_distance = 0x7FFFFFFF;
    for (int i = 0; i < 256; i++) {
        int dr = rgb8[size_t(i) * 3] - r;
        int dg = rgb8[size_t(i) * 3 + 1] - g;
        int db = rgb8[size_t(i) * 3 + 2] - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

void light_table_from_palette(const PaletteRgb &rgb8, std::vector<uint8_t> &table)
{
    table.resize(LIGHT_TABLE_SIZE);
    for (int level = 0; level < 256; level++) {
        for (int c = 0; c < 256; c++) {
            int rgb[3];
            for (int k = 0; k < 3; k++)
                rgb[k] = std::min(255, rgb8[size_t(c) * 3 + size_t(k)] * level / 128);
            table[size_t(level) * 256 + size_t(c)] = uint8_t(palette_nearest_rgb8(rgb8, rgb[0], rgb[1], rgb[2]));
        }
    }
}

bool colour_sources_load(const ColourSources &sources, const std::vector<uint8_t> *archive_palette,
                         const std::vector<uint8_t> *archive_light, PaletteRgb &rgb8, std::vector<uint8_t> &light,
                         std::string &error)
{
    std::vector<uint8_t> bytes;
    std::string why;
    if (!sources.palette.empty()) {
        if (!pak_file_read(sources.palette, bytes, why)) {
            error = why;
            return false;
        }
        if (!palette_to_rgb8(bytes, sources.palette_depth, rgb8, why)) {
            error = sources.palette + ": " + why;
            return false;
        }
    } else {
        if (!archive_palette) {
            error = "the archive has no \"game palette.pal\"; give --palette";
            return false;
        }
        // An archive palette is read as 6-bit unless the caller named a depth; detection is not
        // applied to it.
        const PaletteDepth depth =
            sources.palette_depth == PaletteDepth::detect ? PaletteDepth::bits6 : sources.palette_depth;
        if (!palette_to_rgb8(*archive_palette, depth, rgb8, why)) {
            error = "game palette.pal: " + why;
            return false;
        }
    }
    // A given light-table file takes precedence over a colormap, the archive's table and the
    // computed table, and it must be exactly LIGHT_TABLE_SIZE bytes.
    if (!sources.light_table.empty()) {
        if (!pak_file_read(sources.light_table, light, why)) {
            error = why;
            return false;
        }
        if (light.size() != LIGHT_TABLE_SIZE) {
            error = sources.light_table + ": a light table has 65536 bytes, this file " + std::to_string(light.size());
            return false;
        }
        return true;
    }
    if (!sources.colormap.empty()) {
        if (!pak_file_read(sources.colormap, bytes, why)) {
            error = why;
            return false;
        }
        if (!light_table_from_colormap(bytes, light, why)) {
            error = sources.colormap + ": " + why;
            return false;
        }
        return true;
    }
    if (archive_light) {
        if (archive_light->size() != LIGHT_TABLE_SIZE) {
            error = "\"light table.raw\" has " + std::to_string(archive_light->size()) + " bytes, expected 65536";
            return false;
        }
        light = *archive_light;
        return true;
    }
    // With no other source, the table is built from the palette: 65536 nearest-colour searches
    // over 256 entries each.
    light_table_from_palette(rgb8, light);
    return true;
}
