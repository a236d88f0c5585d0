/*
 * Turns the level's palette textures into ARGB1555 mipmaps and downloads them to TMU0.
 * glide_texture_size picks a power-of-two size within the hardware limits. glide_texture_convert
 * then fills four mip levels into one buffer, copying stored levels that match and resampling
 * otherwise. glide_textures_load packs the textures one after another from the TMU's lowest
 * address, recording each GrTexInfo and address at the texture's own index. If one does not fit,
 * it stops with 1, which glide_textures_build makes fatal.
 */
#include "level/glide_textures.h"

#include "assets/palette.h"
#include "level/level.h"
#include "level/texture_sampling.h"
#include "shell/fatal.h"

std::vector<GrTexInfo> texture_infos;
std::vector<uint32_t> texture_addresses;

namespace {

constexpr int MIN_SIDE = 8;
constexpr int MAX_SIDE = 256;
constexpr int MAX_RATIO = 8;

int nearest_power_of_two(uint32_t v)
{
    if (v <= 1)
        return 1;
    uint32_t below = 1;
    // The doubling is capped at 2^30, so `above` still fits in 32 bits.
    while (below * 2 <= v && below < 1u << 30)
        below *= 2;
    uint32_t above = below * 2;
    // Ties go up: 24 lies 8 from both 16 and 32 and gives 32, while 20 gives 16. 0 and 1 give 1.
    return int(v - below < above - v ? below : above);
}

// Source level k of a texture: its stored size, or no texels.
struct SourceLevel {
    const uint8_t *texels;
    uint32_t width, height;
};

SourceLevel source_level(const LevelTexture &tex, int k)
{
    uint32_t w = tex.width >> k, h = tex.height >> k;
    // A level shifted down to a zero side, or one not stored, yields no texels.
    if (w == 0 || h == 0 || !tex.mips[k])
        return {nullptr, 0, 0};
    return {tex.mips[k], w, h};
}

} // namespace

int glide_aspect_code(float width, float height)
{
    if (!(width > 0.0f) || !(height > 0.0f))
        return -1;
    float r = width / height;
    bool wide = r >= 1.0f;
    float q = wide ? r : 1.0f / r;
    // Only exact ratios of 1, 2, 4 or 8 have a code. For example, 64x16 gives r = 4, step 2, code
    // GR_ASPECT_1x1 + 2; a taller texture gets the code below 1x1 instead.
    int step = q == 1.0f ? 0 : q == 2.0f ? 1 : q == 4.0f ? 2 : q == 8.0f ? 3 : -1;
    if (step < 0)
        return -1;
    return wide ? GR_ASPECT_1x1 + step : GR_ASPECT_1x1 - step;
}

bool glide_lod_codes(int larger, int32_t *large_lod, int32_t *small_lod)
{
    // Sides run 256, 128 … 8 as the LOD code counts up from GR_LOD_256. The small LOD is three
    // steps on, so four levels are used; larger 64 gives GR_LOD_256 + 2 and + 5.
    for (int lod = GR_LOD_256, side = MAX_SIDE; side >= MIN_SIDE; lod++, side >>= 1) {
        if (side == larger) {
            *large_lod = lod;
            *small_lod = lod + 3;
            return true;
        }
    }
    // On false the outputs are not written.
    return false;
}

void glide_texture_size(uint32_t width, uint32_t height, int *out_width, int *out_height)
{
    int w = nearest_power_of_two(width), h = nearest_power_of_two(height);
    // Larger side within 8..256, keeping the ratio as far as it goes.
    while (w > MAX_SIDE || h > MAX_SIDE) {
        // Both sides halve together, so the ratio holds until a side reaches 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    while (w < MIN_SIDE && h < MIN_SIDE) {
        w *= 2;
        h *= 2;
    }
    // The ratio is capped at 8 by growing the short side. For example, 600x20 rounds to 512x16,
    // halves to 256x8, and ends as 256x32.
    if (w > h * MAX_RATIO)
        h = w / MAX_RATIO;
    if (h > w * MAX_RATIO)
        w = h / MAX_RATIO;
    *out_width = w;
    *out_height = h;
}

uint32_t glide_texel_count(int width, int height)
{
    uint32_t n = 0;
    for (int k = 0; k < 4; k++)
        n += uint32_t(glide_mip_side(width, k)) * uint32_t(glide_mip_side(height, k));
    return n;
}

void glide_texture_convert(int index, int width, int height, uint16_t *out)
{
    const LevelTexture &tex = level.textures[size_t(index)];
    for (int k = 0; k < 4; k++) {
        const int w = glide_mip_side(width, k), h = glide_mip_side(height, k);
        SourceLevel src = source_level(tex, k);
        if (src.texels && src.width == uint32_t(w) && src.height == uint32_t(h)) {
            texels_to_1555(src.texels, out, w * h);
        } else {
            // The stored level nearest in size, sampled at texel centres.
            int from = k;
            // A missing level falls back toward level 0 until a stored level is found. That level
            // is then resampled to this level's size.
            while (from > 0 && !source_level(tex, from).texels)
                from--;
            src = source_level(tex, from);
            for (int y = 0; y < h; y++) {
                const uint32_t sy = texture_sample_index(uint32_t(y), src.height, uint32_t(h));
                const uint8_t *row = src.texels + size_t(sy) * src.width;
                for (int x = 0; x < w; x++)
                    out[size_t(y) * size_t(w) + size_t(x)] = palette_1555[row[texture_sample_index(uint32_t(x), src.width, uint32_t(w))]];
            }
        }
        // The levels are packed largest first, matching glide_texel_count's total.
        out += size_t(w) * size_t(h);
    }
}

int glide_textures_load()
{
    const size_t count = level.textures.size();
    texture_infos.assign(count, GrTexInfo{});
    texture_addresses.assign(count, 0);
    const FxU32 min_address = grTexMinAddress(GR_TMU0);
    const FxU32 max_address = grTexMaxAddress(GR_TMU0);
    std::vector<uint16_t> buffer;
    for (size_t i = 0; i < count; i++) {
        int w = 0, h = 0;
        glide_texture_size(level.textures[i].width, level.textures[i].height, &w, &h);
        buffer.assign(glide_texel_count(w, h), 0);
        glide_texture_convert(int(i), w, h, buffer.data());

        GrTexInfo &info = texture_infos[i];
        info.format = GR_TEXFMT_ARGB_1555;
        info.data = buffer.data();
        info.aspectRatio = glide_aspect_code(float(w), float(h));
        glide_lod_codes(w > h ? w : h, &info.largeLod, &info.smallLod);

        // Each texture starts where the previous one's memory, with all its mip levels, ends.
        uint64_t address = i == 0 ? min_address
                                  : uint64_t(texture_addresses[i - 1]) +
                                        grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &texture_infos[i - 1]);
        uint64_t end = address + grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info);
        // On overflow the function stops at once. Textures already downloaded stay, and later
        // entries keep zero addresses.
        if (end >= max_address) {
            info.data = nullptr;
            return 1;
        }
        texture_addresses[i] = uint32_t(address);
        grTexDownloadMipMap(GR_TMU0, texture_addresses[i], GR_MIPMAPLEVELMASK_BOTH, &info);
        // The buffer is reused for the next texture: nothing reads this after the download.
        info.data = nullptr;
    }
    return 0;
}

void glide_textures_build()
{
    if (glide_textures_load() != 0)
        fatal_error("Unable to download textures! (NOT ENOUGHT MEMORY)");
}
