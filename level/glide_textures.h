// glide_textures.h - the level's textures for the accelerated driver: 16-bit
// 1555 texels with four mip levels each, packed back to back into the texture
// memory of TMU 0 and downloaded there.
//
// The board takes only power-of-two sides whose larger side is 8 to 256 texels
// and whose sides are at most 8:1 apart. A texture of another size (levels
// have them) is resampled, for this path only, to the nearest size the board
// takes; the level's texture coordinates span each texture as 0..256 under
// this driver, so they fit the resampled texture unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/glide/glide.h"

// One info record and one start address per texture of the level.
extern std::vector<GrTexInfo> texture_infos;
extern std::vector<uint32_t> texture_addresses;

// Aspect code of a w x h texture (r = w / h in single precision): 3 for 1:1,
// 4, 5, 6 for 2, 4, 8 times wider, 2, 1, 0 for 2, 4, 8 times taller; -1 for
// any other ratio.
int glide_aspect_code(float width, float height);

// Large and small LOD codes of a texture whose larger side is `larger`
// (256 -> 0 and 3, halving per step down to 8 -> 5 and 8); false for a side
// with no code.
bool glide_lod_codes(int larger, int32_t *large_lod, int32_t *small_lod);

// The nearest size the board takes for a w x h texture: each side the nearest
// power of two (ties upwards), then the larger side brought into 8..256 and
// the smaller one to within 8:1 of it.
void glide_texture_size(uint32_t width, uint32_t height, int *out_width, int *out_height);

// Number of 16-bit texels of the four mip levels of a w x h texture (level k
// is (w >> k) x (h >> k), a side never below 1).
uint32_t glide_texel_count(int width, int height);

// Converts texture `index` of the level into 1555 texels of size w x h (from
// glide_texture_size) with its four levels back to back in `out`, which must
// hold glide_texel_count(w, h) values. Levels whose stored size matches are
// converted as they are; others are sampled from the nearest stored level.
void glide_texture_convert(int index, int width, int height, uint16_t *out);

// Converts, packs and downloads every texture of the level from
// grTexMinAddress on. 0 on success; 1 when a texture would not end strictly
// below grTexMaxAddress (nothing further is downloaded).
int glide_textures_load();

// glide_textures_load, with running out of memory fatal:
// "Unable to download textures! (NOT ENOUGHT MEMORY)".
void glide_textures_build();
