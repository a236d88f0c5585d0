#include "platform/sdl/sdl_display.h"

#include <SDL.h>

#include <algorithm>
#include <span>
#include <vector>

#include "platform/desktop_leaks.h"
#include "platform/diag.h"
#include "platform/frame_pacing.h"
#include "platform/palette_expand.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_events.h"
#include "platform/sdl/sdl_timing.h"
#include "platform/sdl/sdl_window.h"

namespace {

struct SdlDisplay {
    bool video = false;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int width = 0, height = 0;
    std::vector<uint8_t> frame; // ours; keeps its pixels between frames
    uint32_t lut[256]{};
    int refresh_hz = DEFAULT_REFRESH_HZ;
    VsyncWatch vsync{};
    FramePacer pacer{};
};

SdlDisplay &disp()
{
    static SdlDisplay d;
    return d;
}

void release()
{
    SdlDisplay &d = disp();
    if (d.texture)
        SDL_DestroyTexture(d.texture);
    if (d.renderer)
        SDL_DestroyRenderer(d.renderer);
    sdl_window_destroy(d.window);
    d.texture = nullptr;
    d.renderer = nullptr;
    d.window = nullptr;
    if (d.video) {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        d.video = false;
    }
}

int setup_failed(const char *what)
{
    diag("display: %s: %s", what, SDL_GetError());
    release();
    return DISPLAY_SETUP_FAILED;
}

// Shows what was drawn, waiting for the timer unless vsync holds presents back.
void present(SdlDisplay &d)
{
    if (!d.vsync.holds && d.pacer.next_us)
        sdl_wait_until(d.pacer.next_us);
    SDL_RenderPresent(d.renderer);
    uint64_t shown = sdl_now_us();
    frame_pacer_shown(&d.pacer, shown);
    vsync_watch_shown(&d.vsync, d.pacer.period_us, shown);
}

} // namespace

int sdl_display_open(int width, int height)
{
    SdlDisplay &d = disp();
    if (d.window || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return DISPLAY_NO_WINDOW;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        diag("display: %s", SDL_GetError());
        return DISPLAY_NO_WINDOW;
    }
    d.video = true;

    int desktop_hz = 0;
    d.window = sdl_window_create(width, height, 0, &desktop_hz);
    if (!d.window) {
        diag("display: %s", SDL_GetError());
        release();
        return DISPLAY_NO_WINDOW;
    }
    d.refresh_hz = desktop_hz > 0 ? desktop_hz : DEFAULT_REFRESH_HZ;
    d.pacer = frame_pacer(d.refresh_hz);

    // Frame pixels stay square and sharp when scaled up.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!d.renderer)
        d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
    if (!d.renderer)
        return setup_failed("no renderer");
    SDL_RendererInfo info{};
    d.vsync = vsync_watch(SDL_GetRendererInfo(d.renderer, &info) == 0 &&
                          (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0);

    d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!d.texture)
        return setup_failed("no frame texture");
    d.width = width;
    d.height = height;
    d.frame.assign(size_t(width) * size_t(height), 0);

    SDL_ShowCursor(SDL_DISABLE);
    // A few black frames show the window and let the display find out early
    // whether vsync really waits (a renderer can claim it with no display to
    // wait for); the presents of the run keep checking.
    for (int i = 0; i < (d.vsync.holds ? VSYNC_WINDOW + 1 : 1); i++) {
        SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
        SDL_RenderClear(d.renderer);
        present(d);
    }
    SDL_RaiseWindow(d.window);
    // The window counts as active from the moment it is shown; focus
    // changes follow as the desktop reports them (a desktop without a window
    // manager may report none).
    sdl_push_window_event(SDL_PUSH_FOCUS_GAINED, SDL_GetWindowID(d.window));
    return DISPLAY_OPEN;
}

uint8_t *sdl_frame_lock()
{
    SdlDisplay &d = disp();
    return d.window ? d.frame.data() : nullptr;
}

void sdl_frame_unlock() {}

void sdl_frame_present(const uint8_t (*palette)[4])
{
    SdlDisplay &d = disp();
    if (!d.window || !palette)
        return;
    for (int i = 0; i < 256; i++)
        d.lut[i] = 0xFF000000u | uint32_t(palette[i][0]) << 16 | uint32_t(palette[i][1]) << 8 | palette[i][2];

    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(d.texture, nullptr, &pixels, &pitch) == 0) {
        const size_t bytes = size_t(std::max(pitch, 0)) * size_t(std::max(d.height, 0));
        palette_expand(d.frame, size_t(d.width), std::span<uint8_t>(static_cast<uint8_t *>(pixels), bytes),
                       size_t(std::max(pitch, 0)), d.width, d.height, d.lut);
        SDL_UnlockTexture(d.texture);
    }

    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(d.renderer, &out_w, &out_h) != 0)
        SDL_GetWindowSize(d.window, &out_w, &out_h);
    FitRect fit = fit_frame(d.width, d.height, out_w, out_h);
    SDL_Rect dst{fit.x, fit.y, fit.w, fit.h};
    // Pixels stay square and sharp when the frame is scaled up; scaled down,
    // neighbouring rows and columns are blended rather than dropped.
    SDL_SetTextureScaleMode(d.texture, fit.w < d.width ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
    SDL_RenderClear(d.renderer);
    SDL_RenderCopy(d.renderer, d.texture, nullptr, &dst);

    present(d);
}

void sdl_display_close()
{
    SdlDisplay &d = disp();
    release();
    d.frame.clear();
    d.frame.shrink_to_fit();
    d.width = d.height = 0;
}

uint32_t sdl_display_window_id()
{
    SdlDisplay &d = disp();
    return d.window ? SDL_GetWindowID(d.window) : 0;
}

void sdl_display_take_focus()
{
    SdlDisplay &d = disp();
    if (!d.window)
        return;
    SDL_RaiseWindow(d.window);
    SDL_SetWindowInputFocus(d.window);
}

int sdl_display_refresh_hz() { return disp().refresh_hz; }
bool sdl_display_vsync() { return disp().vsync.holds; }

void sdl_display_geometry(int *x, int *y, int *width, int *height)
{
    SdlDisplay &d = disp();
    *x = *y = *width = *height = 0;
    if (!d.window)
        return;
    SDL_GetWindowPosition(d.window, x, y);
    SDL_GetWindowSize(d.window, width, height);
}
