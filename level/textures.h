// textures.h - the level's textures made drawable.
//
// Software: four Bitmaps per texture (mip levels 0..3), 8 bits per pixel.
// Every Bitmap handed out has power-of-two sides, because the span drawers
// address texels as row (v & (height - 1)) of rows 2^vshift apart and column
// (u & (width - 1)):
//  - a texture whose sides are powers of two is drawn straight from the
//    texels in the level file (nothing is copied);
//  - a texture with a side that is not a power of two (levels have them:
//    48 x 48, 96 x 224) is resampled, nearest texel, into a store with that
//    side rounded up to the next power of two (texture_drawable_side), and
//    the level's texture coordinates are scaled by the same ratio at load
//    (level.cpp), so the picture spans a face exactly as the level's author
//    placed it, once per the texture's own size;
//  - mip level k of a store is (side >> k) texels, at least 1, resampled from
//    the file's level k, or from level 0 where level k shifts down to nothing.
// The copies belong to the level (Level::texture_store) and go with it.
// A texture missing from the file has the level's placeholder checkerboard
// (level.h), whose sides are powers of two.
//
// Under the accelerated driver (Settings.driver == DRIVER_GLIDE) no Bitmaps are made:
// that path takes its textures from level.textures itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "level/texture_sampling.h"

struct Bitmap;

extern std::vector<Bitmap *> texture_bitmaps; // 4 per texture, index texture * 4 + mip
extern int texture_count;                     // textures whose Bitmaps exist; 0 before the first level

// Builds the textures of `level` for the driver in Settings, replacing the
// previous level's. Failures are fatal ("Unable to allocate a bitmap!").
void surface_textures_build();
// Releases the Bitmap headers of the current textures (the stores belong to
// the level) and sets texture_count to 0.
void surface_textures_free();

inline Bitmap *texture_bitmap(int texture, int mip) { return texture_bitmaps[size_t(texture) * 4 + size_t(mip)]; }
