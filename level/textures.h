// textures.h - the level's textures made drawable.
//
// Software: four Bitmaps per texture (mip levels 0..3), 8 bits per pixel,
// whose stores are the level's texels wherever that is safe to draw from.
// Every Bitmap handed out has power-of-two sides, because the span drawers
// address texels as row (v & (height - 1)) of rows 2^vshift apart and column
// (u & (width - 1)):
//  - a mip level whose sides are powers of two points straight at the texels
//    in the level file (nothing is copied);
//  - a mip level with a side that is not a power of two is copied into a store
//    with each side rounded up to the next power of two, filled by repeating
//    the texture (texel (x, y) = original (x mod w, y mod h)); the texture then
//    repeats with a seam every padded side instead of every real side;
//  - a mip level that shifts down to nothing (a side below 8 texels at level
//    0) gets at least 1 texel on that side, sampled from level 0.
// The copies belong to the level (Level::texture_store) and go with it.
// A texture missing from the file has the level's placeholder checkerboard
// (level.h), whose sides are powers of two.
//
// Under the accelerated driver (Settings.driver == 1) no Bitmaps are made:
// that path takes its textures from level.textures itself.
#pragma once

#include <cstddef>
#include <vector>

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
