// image.h - the .bsh image format and the game font.
//
// An image record: uint16 width, uint16 height (little-endian), then
// width * height pixels, rows top first: 8-bit palette indices in archive
// members, 16-bit 1555 values after image_to_1555. Value 0 is transparent.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int IMAGE_HEADER_SIZE = 4;
constexpr int GLYPH_SETS = 2;
constexpr int GLYPHS_PER_SET = 68;

inline int image_width(const uint8_t *image) { return image[0] | (image[1] << 8); }
inline int image_height(const uint8_t *image) { return image[2] | (image[3] << 8); }

// True when `size` bytes hold a whole 8-bit image (header and every pixel).
bool image_fits(const uint8_t *image, size_t size);

// Loads an 8-bit image member; null when missing or shorter than its header
// declares (with a line on stderr for the latter).
uint8_t *image_load(const char *member);

// Converts an 8-bit image to the 16-bit form; frees the argument.
uint8_t *image_to_1555(uint8_t *image);

// Glyph images by set and glyph index: 8-bit in software, 16-bit under Glide.
extern const uint8_t *glyph_table[GLYPH_SETS][GLYPHS_PER_SET];

// Loads "game font.bsh" into glyph_table. 0 on success, 1 on failure.
int font_load();
