// colour_tables.h - palettes and light tables from outside files (tools only).
//
// A palette file is 768 bytes, red, green and blue per entry: either 6-bit
// levels (0..63, the archive's "game palette.pal") or 8-bit levels (0..255,
// common .lmp palettes). A light table is 256 rows (light level) of 256
// columns (colour index) giving the colour index to draw; it is made either
// from a colormap (64 shade rows of 256 bytes, row 0 the brightest) or
// computed from a palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr size_t PALETTE_FILE_SIZE = 768;
constexpr size_t LIGHT_TABLE_SIZE = 65536;
constexpr size_t COLORMAP_ROWS = 64;

enum class PaletteDepth {
    detect, // 8-bit when some value exceeds 63, else 6-bit
    bits6,
    bits8,
};

using PaletteRgb = std::array<uint8_t, PALETTE_FILE_SIZE>; // 8-bit levels

// The depth that `detect` picks for these bytes.
PaletteDepth palette_detect_depth(std::span<const uint8_t> bytes);

// Palette file bytes to 8-bit levels; 6-bit levels are multiplied by 4, as the
// engine shows them (63 -> 252). False, with `error` set, when there are fewer
// than 768 bytes or a 6-bit palette holds a value above 63. Extra bytes are
// ignored.
bool palette_to_rgb8(std::span<const uint8_t> bytes, PaletteDepth depth, PaletteRgb &rgb8,
                     std::string &error);

// 8-bit levels to the archive's 6-bit form (each level divided by 4).
std::array<uint8_t, PALETTE_FILE_SIZE> palette_rgb8_to_levels6(const PaletteRgb &rgb8);

// Light table from a colormap: light level l uses shade row (255 - l) >> 2,
// so 255 is the brightest row and 0 the darkest. Rows are 256 bytes apart,
// or 257 when the file has 64 x 257 bytes. False, with `error` set, when the
// colormap is shorter than 64 rows.
bool light_table_from_colormap(std::span<const uint8_t> colormap, std::vector<uint8_t> &table,
                               std::string &error);

// Light table computed from a palette: entry (l, c) is the palette colour
// nearest (squared distance, lowest index on ties) to colour c scaled by
// l / 128 (each level clamped to 255). Level 128 leaves colours unchanged.
void light_table_from_palette(const PaletteRgb &rgb8, std::vector<uint8_t> &table);

// The index of the palette colour nearest to (r, g, b).
int palette_nearest_rgb8(const PaletteRgb &rgb8, int r, int g, int b);

// Where a tool takes its palette and light table: files named on its command
// line (--palette, --palette6/--palette8, --light-table, --colormap), else the
// archive's members.
struct ColourSources {
    std::string palette; // "" = the archive's "game palette.pal" (6-bit)
    PaletteDepth palette_depth = PaletteDepth::detect;
    std::string light_table; // a 65536-byte light table file
    std::string colormap;    // or a colormap to make one from
};

// The palette (8-bit levels) and the light table `sources` name. The
// archive's members, when it has them, are passed in (null otherwise). The
// light table comes from its file, else the colormap, else the archive, else
// it is computed from the palette. False, with `error` naming the file or
// member, when a source is missing or unusable.
bool colour_sources_load(const ColourSources &sources, const std::vector<uint8_t> *archive_palette,
                         const std::vector<uint8_t> *archive_light, PaletteRgb &rgb8, std::vector<uint8_t> &light,
                         std::string &error);
