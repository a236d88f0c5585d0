// textures.h - the level's textures made drawable.
//
// Software: four Bitmaps per texture (mip levels 0..3) whose stores are the
// level's texels. Every Bitmap handed out has power-of-two sides: a texture
// whose side is not a power of two, or a mip level that came out empty, gets a
// padded copy (owned by the level) so that the span drawers' mask addressing
// never leaves the store.
#pragma once

#include <vector>

struct Bitmap;

extern std::vector<Bitmap *> texture_bitmaps; // 4 per texture, index texture * 4 + mip
extern int texture_count;

// Builds the textures of `level` for the driver in Settings. Failures are fatal.
void surface_textures_build();
// Releases the Bitmap headers of the current textures.
void surface_textures_free();

inline Bitmap *texture_bitmap(int texture, int mip) { return texture_bitmaps[size_t(texture) * 4 + mip]; }
