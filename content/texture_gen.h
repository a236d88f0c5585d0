// texture_gen.h - procedural surface textures in the default palette.
//
// Every texture is computed here, from nothing but a name: bricks, stone,
// metal panels, tiles, wood, trims, lamps. They tile seamlessly, have
// power-of-two sides, and come with four mip levels, each made by averaging
// 2x2 blocks of the level above in colour space and then choosing the nearest
// palette entry (so distant walls keep their average colour instead of the
// flicker of dropped texels). The output is deterministic: the same name gives
// the same bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct GeneratedTexture {
    char name[16];                // NUL-padded
    int width, height;            // level 0, powers of two
    std::vector<uint8_t> mips[4]; // level k: (width >> k) * (height >> k) palette indices, row by row
};

// The catalogue of generators, in a fixed order.
int texture_catalogue_count();
const char *texture_catalogue_name(int index);
const char *texture_catalogue_description(int index);
// Index in the catalogue of `name`, or -1.
int texture_catalogue_find(std::string_view name);

// Makes catalogue entry `index` (0 <= index < texture_catalogue_count()).
GeneratedTexture texture_generate(int index);

// An image in 6-bit colour levels (0..63 as floats); pixels marked full-bright
// are matched only against the full-bright entries of the palette.
struct ColourImage {
    int width, height;
    std::vector<float> rgb; // 3 per pixel
    std::vector<uint8_t> fullbright;
};

// Quantises `image` to level 0 and filters it down to levels 1..3 (the sides
// must be powers of two of at least 8).
void texture_from_colour(const ColourImage &image, GeneratedTexture &out);
