// glide_core.cpp - the Glide operations' state, texture memory and frame
// buffer; drawing goes to the installed device. No graphics headers here:
// this part is in the engine, so the renderer and the tests can use it
// without a window.
#include "platform/glide/glide.h"

#include <algorithm>
#include <cstring>

#include "platform/diag.h"

// Holds the Glide layer's state in one function-local object, copies texture downloads into a
// fixed texture-memory array, lends a fixed frame-buffer array to locks, and hands drawing,
// clearing, overlay, swap, idle and read-back to the installed device. grGlideInit takes the
// device set by glide_use_device, and grSstWinOpen opens it at the resolution's size and resets
// the render state. The combine, filter, mip, clamp, blend and clip calls only write into the draw
// state that each triangle then passes to the device. Operations that reach the device first check
// the open flag, so they do nothing before grSstWinOpen or after grGlideShutdown.
GlideStats glide_stats{};

namespace {

struct GlideState {
    const GlideDevice *installed = nullptr;
    // glide_use_device only sets `installed`; it is copied here by grGlideInit, which returns
    // early while open, so a newly installed device is used only after a shutdown and the next
    // init.
    const GlideDevice *device = nullptr; // the one in use since grGlideInit
    bool open = false;
    int width = 0, height = 0;
    GlideDrawState draw{};
    GlideTexture bound{};
    bool have_bound = false;
    // Starts at 1 and grows by one on every successful download, whatever range it writes;
    // grTexSource stamps the bound texture with it.
    uint32_t generation = 1;
    bool lfb_locked = false;
};

GlideState &state()
{
    static GlideState s;
    return s;
}

// Texture addresses given to downloads and grTexSource are byte offsets into this array.
alignas(8) uint8_t texture_memory[GLIDE_TEXTURE_MEMORY];
// The linear frame buffer: rows of GLIDE_LFB_PITCH pixels.
alignas(8) uint16_t lfb_pixels[size_t(GLIDE_LFB_PITCH) * GLIDE_MAX_HEIGHT];

struct Resolution {
    GrScreenResolution_t code;
    int width, height;
};
constexpr Resolution RESOLUTIONS[] = {
    {GR_RESOLUTION_320x200, 320, 200}, {GR_RESOLUTION_320x240, 320, 240}, {GR_RESOLUTION_400x256, 400, 256},
    {GR_RESOLUTION_512x384, 512, 384}, {GR_RESOLUTION_640x200, 640, 200}, {GR_RESOLUTION_640x350, 640, 350},
    {GR_RESOLUTION_640x400, 640, 400}, {GR_RESOLUTION_640x480, 640, 480}, {GR_RESOLUTION_800x600, 800, 600},
    {GR_RESOLUTION_960x720, 960, 720}, {GR_RESOLUTION_856x480, 856, 480}, {GR_RESOLUTION_512x256, 512, 256},
};

// Start-up render state: opaque white constant, bilinear, nearest mip level, wrapping, replacing
// blend, clip over the whole screen and no texture bound. When called from grGlideInit before any
// open, width and height are 0, so the clip window is empty until grSstWinOpen resets it again.
void reset_render_state(GlideState &s)
{
    s.draw = GlideDrawState{};
    s.draw.constant = 0xFFFFFFFFu;
    s.draw.bilinear = true;
    s.draw.mip_nearest = true;
    s.draw.wrap = true;
    s.draw.clip_max_x = s.width;
    s.draw.clip_max_y = s.height;
    s.have_bound = false;
}

} // namespace

bool glide_resolution_size(GrScreenResolution_t resolution, int *width, int *height)
{
    for (const Resolution &r : RESOLUTIONS) {
        if (r.code == resolution) {
            *width = r.width;
            *height = r.height;
            return true;
        }
    }
    return false;
}

bool glide_texture_dimensions(const GrTexInfo *info, int *width, int *height)
{
    if (!info || info->largeLod < GR_LOD_256 || info->largeLod > GR_LOD_1 || info->aspectRatio < GR_ASPECT_1x8 ||
        info->aspectRatio > GR_ASPECT_8x1)
        return false;
    // Example: largeLod GR_LOD_64 (2) gives larger 64; GR_ASPECT_1x4 (1) gives shift -2, so
    // smaller is 64 >> 2 = 16, width 16 and height 64.
    int larger = 256 >> info->largeLod;
    int shift = info->aspectRatio - GR_ASPECT_1x1; // log2 of width / height
    int smaller = glide_mip_side(larger, shift < 0 ? -shift : shift);
    *width = shift >= 0 ? larger : smaller;
    *height = shift >= 0 ? smaller : larger;
    return true;
}

void glide_use_device(const GlideDevice *device) { state().installed = device; }

bool glide_is_open() { return state().open; }

const uint8_t *glide_texture_memory() { return texture_memory; }

void grGlideInit()
{
    GlideState &s = state();
    if (s.open)
        return;
    s.device = s.installed;
    reset_render_state(s);
}

FxBool grSstQueryHardware(GrHwConfiguration *hw)
{
    GlideState &s = state();
    if (hw) {
        *hw = GrHwConfiguration{};
    }
    if (!s.device || !s.device->available || !s.device->available())
        return FXFALSE;
    if (hw) {
        hw->num_sst = 1;
        hw->fbRam = 4;
        hw->nTexelfx = 1;
        hw->tmuConfig.tmuRam = int32_t(GLIDE_TEXTURE_MEMORY >> 20);
    }
    return FXTRUE;
}

void grSstSelect(int) {}

FxBool grSstWinOpen(FxU32, GrScreenResolution_t resolution, GrScreenRefresh_t, GrColorFormat_t, GrOriginLocation_t,
                    int, int)
{
    GlideState &s = state();
    int w = 0, h = 0;
    // Fails when already open, with no device or no open function, for an unknown resolution, or
    // for a size beyond the 1024 x 1024 frame buffer.
    if (s.open || !s.device || !s.device->open || !glide_resolution_size(resolution, &w, &h) ||
        w > GLIDE_MAX_WIDTH || h > GLIDE_MAX_HEIGHT)
        return FXFALSE;
    if (!s.device->open(w, h))
        return FXFALSE;
    s.open = true;
    s.width = w;
    s.height = h;
    reset_render_state(s);
    return FXTRUE;
}

void grColorCombine(FxI32, FxI32, FxI32 local, FxI32, FxBool)
{
    // Only the local source is kept; function, factor, other and invert do not change drawing.
    state().draw.constant_colour = local == GR_COMBINE_LOCAL_CONSTANT;
}

void grConstantColorValue(GrColor_t color) { state().draw.constant = color; }

void grTexCombine(GrChipID_t, FxI32, FxI32, FxI32, FxI32, FxBool, FxBool) {}

void grTexFilterMode(GrChipID_t, FxI32 min_filter, FxI32)
{
    state().draw.bilinear = min_filter == GR_TEXTUREFILTER_BILINEAR;
}

void grTexMipMapMode(GrChipID_t, FxI32 mode, FxBool) { state().draw.mip_nearest = mode == GR_MIPMAP_NEAREST; }

void grTexClampMode(GrChipID_t, FxI32 s_clamp, FxI32) { state().draw.wrap = s_clamp == GR_TEXTURECLAMP_WRAP; }

// The colour factors that the drawing offers: ONE, ZERO and ONE, ONE. Any
// other pair, and the alpha factors (the frame keeps no alpha), leave the
// triangles replacing the picture.
void grAlphaBlendFunction(GrAlphaBlendFnc_t rgb_sf, GrAlphaBlendFnc_t rgb_df, GrAlphaBlendFnc_t, GrAlphaBlendFnc_t)
{
    state().draw.additive = rgb_sf == GR_BLEND_ONE && rgb_df == GR_BLEND_ONE;
}

void grClipWindow(FxU32 minx, FxU32 miny, FxU32 maxx, FxU32 maxy)
{
    GlideState &s = state();
    // Caps each bound at the screen size; before a window is open every bound becomes 0.
    auto limit = [](FxU32 v, int max) { return v > FxU32(max) ? max : int(v); };
    s.draw.clip_min_x = limit(minx, s.width);
    s.draw.clip_min_y = limit(miny, s.height);
    s.draw.clip_max_x = limit(maxx, s.width);
    s.draw.clip_max_y = limit(maxy, s.height);
}

void grCullMode(FxI32) {}

FxU32 grTexMinAddress(GrChipID_t) { return 0; }

FxU32 grTexMaxAddress(GrChipID_t) { return GLIDE_TEXTURE_MEMORY; }

FxU32 grTexTextureMemRequired(FxU32 even_odd, const GrTexInfo *info)
{
    int w = 0, h = 0;
    if (!glide_texture_dimensions(info, &w, &h) || info->smallLod < info->largeLod || info->smallLod > GR_LOD_1)
        return 0;
    FxU32 bytes = 0;
    // Example: 64 x 64 with largeLod 2 and smallLod 4 gives levels of 8192, 2048 and 512 bytes;
    // BOTH sums to 10752, EVEN alone to 8704.
    for (int lod = info->largeLod, k = 0; lod <= info->smallLod; lod++, k++) {
        // Even levels are the largest and every second one after it.
        FxU32 mask = (k % 2 == 0) ? GR_MIPMAPLEVELMASK_EVEN : GR_MIPMAPLEVELMASK_ODD;
        if (even_odd & mask)
            bytes += FxU32(glide_mip_side(w, k)) * FxU32(glide_mip_side(h, k)) * 2u;
    }
    return bytes;
}

void grTexDownloadMipMap(GrChipID_t, FxU32 start, FxU32 even_odd, const GrTexInfo *info)
{
    GlideState &s = state();
    FxU32 bytes = grTexTextureMemRequired(even_odd, info);
    // The fit test is written as bytes > size - start, after checking start, so start + bytes is
    // never computed and cannot wrap. Odd starts and any format but 1555 are refused.
    if (bytes == 0 || !info->data || info->format != GR_TEXFMT_ARGB_1555 || start % 2 != 0 ||
        start > GLIDE_TEXTURE_MEMORY || bytes > GLIDE_TEXTURE_MEMORY - start) {
        diag("glide: texture download of %u bytes at %u does not fit texture memory", bytes, start);
        return;
    }
    std::memcpy(texture_memory + start, info->data, bytes);
    s.generation++;
    glide_stats.downloads++;
}

void grTexSource(GrChipID_t, FxU32 start, FxU32, const GrTexInfo *info)
{
    GlideState &s = state();
    // Cleared first, so a rejected binding leaves no texture bound rather than the previous one.
    s.have_bound = false;
    int w = 0, h = 0;
    // Sized with both level masks whatever mask the caller passes, so every level from largeLod to
    // smallLod must fit from start.
    FxU32 bytes = grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, info);
    if (bytes == 0 || !glide_texture_dimensions(info, &w, &h) || start % 2 != 0 || start > GLIDE_TEXTURE_MEMORY ||
        bytes > GLIDE_TEXTURE_MEMORY - start)
        return;
    s.bound.texels = reinterpret_cast<const uint16_t *>(texture_memory + start);
    s.bound.width = w;
    s.bound.height = h;
    s.bound.levels = info->smallLod - info->largeLod + 1;
    s.bound.address = start;
    s.bound.generation = s.generation;
    s.have_bound = true;
}

void guDrawTriangleWithClip(const GrVertex *a, const GrVertex *b, const GrVertex *c)
{
    GlideState &s = state();
    if (!s.open || !a || !b || !c)
        return;
    glide_stats.triangles++;
    // Set on every call, since have_bound can change between triangles; null tells the device
    // nothing is bound.
    s.draw.texture = s.have_bound ? &s.bound : nullptr;
    if (s.device->triangle)
        s.device->triangle(a, b, c, s.draw);
}

void grBufferClear(GrColor_t color, GrAlpha_t, FxU16)
{
    GlideState &s = state();
    if (s.open && s.device->clear)
        s.device->clear(color);
}

FxBool grLfbLock(FxI32 type, FxI32, FxI32 write_mode, GrOriginLocation_t, FxBool, GrLfbInfo *info)
{
    GlideState &s = state();
    // Only write-only 1555 locks with a correctly sized info record succeed; reads are refused.
    if (!s.open || !info || info->size != FxI32(sizeof(GrLfbInfo)) || type != GR_LFB_WRITE_ONLY ||
        write_mode != GR_LFBWRITEMODE_1555)
        return FXFALSE;
    // Untouched pixels keep the mark and let the picture through at unlock.
    std::fill_n(lfb_pixels, size_t(GLIDE_LFB_PITCH) * size_t(s.height), GLIDE_LFB_UNWRITTEN);
    s.lfb_locked = true;
    // Every lock hands out the same array, 2048 bytes per row, origin upper left.
    info->lfbPtr = lfb_pixels;
    info->strideInBytes = GLIDE_LFB_PITCH * 2;
    info->writeMode = GR_LFBWRITEMODE_1555;
    info->origin = GR_ORIGIN_UPPER_LEFT;
    return FXTRUE;
}

FxBool grLfbUnlock(FxI32, FxI32)
{
    GlideState &s = state();
    // An unlock with no lock before it returns FXFALSE and sends nothing to the device; the
    // overlay gets only the screen's width and height of each 1024-pixel row.
    if (!s.open || !s.lfb_locked)
        return FXFALSE;
    s.lfb_locked = false;
    if (s.device->overlay)
        s.device->overlay(lfb_pixels, GLIDE_LFB_PITCH, s.width, s.height);
    return FXTRUE;
}

void grBufferSwap(int swap_interval)
{
    GlideState &s = state();
    if (!s.open)
        return;
    glide_stats.swaps++;
    if (s.device->swap)
        s.device->swap(swap_interval);
}

void grSstIdle()
{
    GlideState &s = state();
    if (s.open && s.device->idle)
        s.device->idle();
}

FxBool glide_read_frame(uint32_t *pixels, int width, int height)
{
    GlideState &s = state();
    // The caller's size must equal the open screen's, so the device only ever reads exactly the
    // frame it shows.
    if (!s.open || !s.device->read || width != s.width || height != s.height)
        return FXFALSE;
    return s.device->read(pixels, width, height) ? FXTRUE : FXFALSE;
}

void grGlideShutdown()
{
    GlideState &s = state();
    // The device stays selected and the draw state is not reset here; both are reset by the next
    // grGlideInit and grSstWinOpen.
    if (s.open && s.device->close)
        s.device->close();
    s.open = false;
    s.lfb_locked = false;
    // Zeroing the size makes a later grClipWindow clamp to an empty window until a window opens
    // again.
    s.width = s.height = 0;
    s.have_bound = false;
}
