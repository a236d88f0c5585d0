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

bool is_power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

uint32_t power_of_two_at_least(uint32_t n)
{
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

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

// Mip level k of `tex` as a power-of-two store owned by the level.
const uint8_t *padded_mip(const LevelTexture &tex, int k, uint32_t *out_width, uint32_t *out_height)
{
    const uint32_t w = tex.width >> k, h = tex.height >> k;
    const uint32_t pw = power_of_two_at_least(std::max(w, 1u));
    const uint32_t ph = power_of_two_at_least(std::max(h, 1u));
    std::vector<uint8_t> &store = level.texture_store.emplace_back(size_t(pw) * ph);
    uint8_t *out = store.data();
    if (w > 0 && h > 0) {
        const uint8_t *src = tex.mips[k];
        for (uint32_t y = 0; y < ph; y++)
            for (uint32_t x = 0; x < pw; x++)
                *out++ = src[size_t(y % h) * w + x % w];
    } else {
        // The file holds nothing for this level: sample level 0.
        const uint8_t *src = tex.mips[0];
        for (uint32_t y = 0; y < ph; y++)
            for (uint32_t x = 0; x < pw; x++)
                *out++ = src[size_t((y << k) % tex.height) * tex.width + (x << k) % tex.width];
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
    if (Settings.driver != 0) {
        glide_textures_build();
        return;
    }
    const size_t count = level.textures.size();
    texture_bitmaps.assign(count * 4, nullptr);
    for (size_t i = 0; i < count; i++) {
        const LevelTexture &tex = level.textures[i];
        for (int k = 0; k < 4; k++) {
            uint32_t w = tex.width >> k, h = tex.height >> k;
            const uint8_t *texels = tex.mips[k];
            if (!is_power_of_two(w) || !is_power_of_two(h))
                texels = padded_mip(tex, k, &w, &h);
            texture_bitmaps[i * 4 + size_t(k)] = texture_bitmap_attach(texels, w, h);
        }
    }
    texture_count = int(count);
}
