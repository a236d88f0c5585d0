#include "video/display.h"

#include "assets/image.h"
#include "assets/palette.h"
#include "platform/platform.h"
#include "raster/bitmap.h"
#include "raster/sprites.h"
#include "render/camera.h"
#include "shell/fatal.h"
#include "shell/settings.h"
#include "video/glide_display.h"

int screen_bpp = 0;

static bool display_open = false;
// The frame's own store, made with the Bitmap: frame_bitmap draws there on a
// pass for which the platform lends no frame, so that no drawing goes through
// stale row pointers.
static uint8_t *frame_own_store = nullptr;
static bool frame_locked = false;

bool display_is_open() { return display_open; }

int display_init()
{
    const int w = Settings.screen_width, h = Settings.screen_height;
    screen_bpp = 8;
    if (Settings.driver == DRIVER_GLIDE) {
        glide_display_init(); // opens its own window; failures are fatal
    } else {
        const int opened = platform->display_open(w, h);
        if (opened == DISPLAY_NO_WINDOW)
            return 0;
        if (opened != DISPLAY_OPEN)
            fatal_error("DirectDraw Init FAILED!");
    }
    display_open = true;
    fatal_set_shutdown(display_shutdown);

    scratch_reserve(1024);
    if (Settings.driver == DRIVER_SOFTWARE) {
        frame_bitmap = bitmap_create(screen_bpp, w, h);
        if (!frame_bitmap)
            fatal_error("Unable to allocate off-screen buffer!");
        frame_own_store = frame_bitmap->pixels;
    }
    palette_build();
    set_viewport(0, 0, w, h);
    if (Settings.driver == DRIVER_SOFTWARE)
        light_table_load();
    if (font_load() != 0)
        fatal_error("Unable to initialize font table!");
    return 1;
}

void frame_begin_software()
{
    if (!frame_bitmap)
        return;
    uint8_t *pixels = display_open ? platform->frame_lock() : nullptr;
    frame_locked = pixels != nullptr;
    uint8_t *target = pixels ? pixels : frame_own_store;
    // The rows follow the lent frame, wherever it lies this pass.
    if (target && frame_bitmap->pixels != target)
        bitmap_attach(frame_bitmap, target, false);
}

void frame_present()
{
    if (Settings.driver == DRIVER_GLIDE) {
        if (display_open)
            glide_frame_present();
        return;
    }
    if (!frame_locked)
        return;
    frame_locked = false;
    platform->frame_unlock();
    platform->frame_present(palette_8bit);
}

void display_shutdown()
{
    if (!display_open)
        return;
    if (frame_locked) {
        platform->frame_unlock();
        frame_locked = false;
    }
    if (Settings.driver == DRIVER_GLIDE)
        glide_display_shutdown();
    else
        platform->display_close();
    display_open = false;
    // The rows must not point into a frame that is gone.
    if (frame_bitmap && frame_own_store)
        bitmap_attach(frame_bitmap, frame_own_store, false);
}
