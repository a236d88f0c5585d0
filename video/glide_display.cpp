/*
 * Drives the accelerated display through the Glide-shaped layer. glide_display_init maps the
 * screen size of Settings to a resolution code, opens the board and window, sets the render state
 * and hands polygon drawing to glide_faces_install. Each frame's 2D drawing happens between
 * lfb_lock, which points the shared lfb_pointer at the back buffer, and lfb_unlock, which
 * glide_frame_present calls before swapping. lfb_forget clears that pointer whenever the buffer
 * stops being writable, so frame_drawable and draw_frame_image turn 2D copies into no-ops while it
 * is unlocked.
 */
#include "video/glide_display.h"

#include "assets/image.h"
#include "platform/glide/glide.h"
#include "raster/bitmap.h"
#include "raster/sprites.h"
#include "render/glide_faces.h"
#include "shell/fatal.h"
#include "shell/settings.h"

uint32_t tex_min_address = 0, tex_max_address = 0;

namespace {

// A resolution code paired with its size, stored as floats and matched against the screen size.
struct GlideResolution {
    int code;
    float width, height;
};
// Searched in this order; the last row ends the table.
constexpr GlideResolution GLIDE_RESOLUTIONS[] = {
    {GR_RESOLUTION_320x200, 320, 200}, {GR_RESOLUTION_320x240, 320, 240}, {GR_RESOLUTION_512x256, 512, 256},
    {GR_RESOLUTION_512x384, 512, 384}, {GR_RESOLUTION_640x400, 640, 400}, {GR_RESOLUTION_640x480, 640, 480},
    {GR_RESOLUTION_800x600, 800, 600}, {GR_RESOLUTION_856x480, 856, 480}, {GR_RESOLUTION_960x720, 960, 720},
    {0, 0, 0},
};

GrHwConfiguration glide_hw_config;
bool lfb_locked = false;

// The frame buffer is no longer ours to draw into.
void lfb_forget()
{
    lfb_locked = false;
    lfb_pointer = nullptr;
    lfb_width = lfb_height = 0;
}

} // namespace

int glide_resolution_for(int width, int height)
{
    for (const GlideResolution &r : GLIDE_RESOLUTIONS) {
        // The all-zero row ends the search; for example 640x480 returns GR_RESOLUTION_640x480,
        // while 1024x768 reaches the end row and gives -1.
        if (r.width == 0.0f)
            break;
        if (r.width == float(width) && r.height == float(height))
            return r.code;
    }
    return -1;
}

void glide_display_init()
{
    const int w = Settings.screen_width, h = Settings.screen_height;
    const int resolution = glide_resolution_for(w, h);
    if (resolution < 0)
        fatal_error("Invalid GLIDE screen resolution!");
    grGlideInit();
    if (!grSstQueryHardware(&glide_hw_config))
        fatal_error("No Voodoo Graphics hardware can be found!");
    grSstSelect(0);
    if (!grSstWinOpen(0, resolution, GR_REFRESH_60Hz, GR_COLORFORMAT_ABGR, GR_ORIGIN_UPPER_LEFT, 2, 0))
        fatal_error("Unable to initialize GLIDE window!");

    // The texture colour is scaled by the local colour, which is a constant under nolight and the
    // iterated vertex colour otherwise.
    grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL,
                   Settings.nolight ? GR_COMBINE_LOCAL_CONSTANT : GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
    grTexMipMapMode(GR_TMU0, GR_MIPMAP_NEAREST, FXFALSE);
    grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_LOCAL,
                 GR_COMBINE_FACTOR_NONE, FXFALSE, FXFALSE);
    grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
    grClipWindow(0, 0, FxU32(w), FxU32(h));
    grCullMode(GR_CULL_DISABLE);
    // The texture range is read after the window opens, once the board has been selected.
    tex_min_address = grTexMinAddress(GR_TMU0);
    tex_max_address = grTexMaxAddress(GR_TMU0);
    glide_faces_install();
}

void lfb_lock()
{
    GrLfbInfo info{};
    info.size = sizeof info;
    // The lock only fails while the layer is closed; retrying then would
    // never end.
    while (glide_is_open()) {
        // This is a write-only lock of the back buffer in 1555 with an upper-left origin, and its
        // size is recorded as the screen size.
        if (grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_1555, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                      &info)) {
            lfb_pointer = static_cast<uint16_t *>(info.lfbPtr);
            lfb_width = Settings.screen_width;
            lfb_height = Settings.screen_height;
            lfb_locked = true;
            return;
        }
    }
}

void lfb_unlock()
{
    // Skipping the unlock when nothing is locked makes a present without a lock, or a second
    // unlock, harmless.
    if (!lfb_locked)
        return;
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    lfb_forget();
}

void glide_frame_present()
{
    lfb_unlock();
    grBufferSwap(1);
    grSstIdle();
}

void glide_frame_clear() { grBufferClear(0, 0, 0); }

void glide_display_shutdown()
{
    // The pointer is forgotten first, so no 2D copy can write into the buffer after the board is
    // given back.
    lfb_forget();
    grGlideShutdown();
}

uint8_t *frame_image(uint8_t *image) { return Settings.driver == DRIVER_GLIDE ? image_to_1555(image) : image; }

bool frame_drawable()
{
    if (Settings.driver == DRIVER_GLIDE)
        return lfb_pointer != nullptr;
    return frame_bitmap && frame_bitmap->pixels;
}

void draw_frame_image(int x, int y, const uint8_t *image, int transparent)
{
    if (!image || !frame_drawable())
        return;
    if (Settings.driver == DRIVER_GLIDE) {
        draw_image_lfb(x, y, image, transparent);
        return;
    }
    const int w = Settings.screen_width, h = Settings.screen_height;
    draw_image(x, y, image, transparent, w, frame_bitmap->pixels, 0, w, h);
}
