#include "level/textures.h"

#include <algorithm>
#include <cstdint>

#include "level/glide_textures.h"
#include "level/level.h"
#include "raster/bitmap.h"
#include "shell/fatal.h"
#include "shell/settings.h"

std::vector<Bitmap *> texture_bitmaps;
int texture_count = 0;

namespace {

// A Bitmap header over texels it does not own.
Bitmap *texture_bitmap_attach(const uint8_t *texels, uint32_t width, uint32_t height)
{
    Bitmap *bitmap = bitmap_create(8, int(width), int(height));
    if (!bitmap)
        fatal_error("Unable to allocate a bitmap!");
    // Texture Bitmaps are only read from; the store stays the level's.
    bitmap_attach(bitmap, const_cast<uint8_t *>(texels), true);
    return bitmap;
}

// Mip level k of a texture whose sides are not both powers of two, resampled
// into a power-of-two store owned by the level.
const uint8_t *resampled_mip(const LevelTexture &tex, int k, uint32_t *out_width, uint32_t *out_height)
{
    const uint32_t pw = std::max(texture_drawable_side(tex.width) >> k, 1u);
    const uint32_t ph = std::max(texture_drawable_side(tex.height) >> k, 1u);
    uint32_t w = tex.width >> k, h = tex.height >> k;
    const uint8_t *src = tex.mips[k];
    if (w == 0 || h == 0) {
        // The file holds nothing for this level: sample level 0.
        w = tex.width;
        h = tex.height;
        src = tex.mips[0];
    }
    std::vector<uint8_t> &store = level.texture_store.emplace_back(size_t(pw) * ph);
    uint8_t *out = store.data();
    for (uint32_t y = 0; y < ph; y++) {
        const uint8_t *row = src + size_t(texture_sample_index(y, h, ph)) * w;
        for (uint32_t x = 0; x < pw; x++)
            *out++ = row[texture_sample_index(x, w, pw)];
    }
    *out_width = pw;
    *out_height = ph;
    return store.data();
}

} // namespace

void surface_textures_free()
{
    for (Bitmap *bitmap : texture_bitmaps)
        bitmap_free_header(bitmap);
    texture_bitmaps.clear();
    texture_count = 0;
}

void surface_textures_build()
{
    surface_textures_free();
    if (Settings.driver != DRIVER_SOFTWARE) {
        glide_textures_build();
        return;
    }
    const size_t count = level.textures.size();
    texture_bitmaps.assign(count * 4, nullptr);
    for (size_t i = 0; i < count; i++) {
        const LevelTexture &tex = level.textures[i];
        const bool drawable = texture_drawable_side(tex.width) == tex.width &&
                              texture_drawable_side(tex.height) == tex.height;
        // Entries that point at the same texture in the file share its copy.
        size_t same = 0;
        while (same < i && (level.textures[same].mips[0] != tex.mips[0] || level.textures[same].width != tex.width ||
                            level.textures[same].height != tex.height))
            same++;
        for (int k = 0; k < 4; k++) {
            uint32_t w = tex.width >> k, h = tex.height >> k;
            const uint8_t *texels = tex.mips[k];
            if (same < i && (!drawable || w == 0 || h == 0)) {
                const Bitmap *shared = texture_bitmaps[same * 4 + size_t(k)];
                texels = shared->pixels;
                w = uint32_t(shared->width);
                h = uint32_t(shared->height);
            } else if (!drawable || w == 0 || h == 0) {
                texels = resampled_mip(tex, k, &w, &h);
            }
            texture_bitmaps[i * 4 + size_t(k)] = texture_bitmap_attach(texels, w, h);
        }
    }
    texture_count = int(count);
}
