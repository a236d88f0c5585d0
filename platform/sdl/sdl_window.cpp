/*
 * Keeps one MainWindow record that every function here shares: sdl_window_create fills it and
 * sdl_window_destroy clears it. sdl_window_toggle flips between the two modes. Before going full
 * screen it saves the desktop window's place and size, and it restores them on the way back. A
 * window never shown on the desktop gets a size worked out from the frame, centred, when it leaves
 * full screen.
 */
#include "platform/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>

namespace {

struct MainWindow {
    bool start_windowed = false;
    SDL_Window *window = nullptr;
    bool full_screen = false;
    int frame_w = 0, frame_h = 0;
    // Where the desktop window was before full screen; w 0 = never shown.
    int x = 0, y = 0, w = 0, h = 0;
};

MainWindow main_window;

SDL_DisplayMode desktop_mode(int display)
{
    SDL_DisplayMode mode{};
    // A failed query or a mode without a size comes back as all zeros, which callers read as no
    // known desktop and a refresh rate of 0.
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
        mode.w = 0;
        mode.h = 0;
        mode.refresh_rate = 0;
    }
    return mode;
}

// The desktop window's first size: the frame's, or the largest of its shape
// that leaves room for the desktop's own bars.
void window_size(int frame_w, int frame_h, const SDL_DisplayMode &desktop, int *w, int *h)
{
    *w = frame_w;
    *h = frame_h;
    if (desktop.w <= 0 || desktop.h <= 0)
        return;
    // Room is nine tenths of each side. Example: a 1600x1200 frame on a 1280x720 desktop gives
    // room 1152x648; 1152*1200 exceeds 648*1600, so the height is 648 and the width 648*1600/1200
    // = 864.
    const int room_w = desktop.w * 9 / 10, room_h = desktop.h * 9 / 10;
    if (*w <= room_w && *h <= room_h)
        return;
    // The smaller of the two scales, without rounding up past the room.
    if (int64_t(room_w) * frame_h <= int64_t(room_h) * frame_w) {
        *w = room_w;
        *h = std::max(1, int(int64_t(room_w) * frame_h / frame_w));
    } else {
        *h = room_h;
        *w = std::max(1, int(int64_t(room_h) * frame_w / frame_h));
    }
}

// Full screen without a window manager to do it: the window is put over the
// whole desktop as well as marked full screen.
void enter_full_screen(SDL_Window *window)
{
    SDL_Rect bounds{};
    // These are the bounds of whichever display holds the window now; when they cannot be read,
    // the window is left as it is.
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0)
        return;
    SDL_SetWindowResizable(window, SDL_FALSE);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void leave_full_screen(SDL_Window *window)
{
    MainWindow &m = main_window;
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowBordered(window, SDL_TRUE);
    SDL_SetWindowResizable(window, SDL_TRUE);
    // w is 0 when the window opened full screen and was never a desktop window, so a size is
    // worked out from its current desktop and the window is centred.
    if (m.w <= 0) {
        window_size(m.frame_w, m.frame_h, desktop_mode(SDL_GetWindowDisplayIndex(window)), &m.w, &m.h);
        m.x = m.y = int(SDL_WINDOWPOS_CENTERED);
    }
    SDL_SetWindowSize(window, m.w, m.h);
    SDL_SetWindowPosition(window, m.x, m.y);
}

} // namespace

void sdl_window_set_windowed(bool windowed) { main_window.start_windowed = windowed; }

SDL_Window *sdl_window_create(int frame_w, int frame_h, uint32_t flags, int *refresh_hz)
{
    MainWindow &m = main_window;
    const SDL_DisplayMode mode = desktop_mode(0);
    const SDL_DisplayMode *desktop = &mode;
    *refresh_hz = mode.refresh_rate;
    SDL_Window *window = nullptr;
    if (m.start_windowed) {
        int w = 0, h = 0;
        window_size(frame_w, frame_h, *desktop, &w, &h);
        window = SDL_CreateWindow("quintavel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                  flags | SDL_WINDOW_RESIZABLE);
    } else {
        const int w = desktop->w > 0 ? desktop->w : frame_w, h = desktop->h > 0 ? desktop->h : frame_h;
        window = SDL_CreateWindow("quintavel", 0, 0, w, h,
                                  flags | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
    }
    if (!window)
        return nullptr;
    // full_screen starts as the opposite of start_windowed, and the saved place and size are
    // zeroed so that a first switch out of full screen works them out afresh.
    m = MainWindow{m.start_windowed, window, !m.start_windowed, frame_w, frame_h, 0, 0, 0, 0};
    return window;
}

void sdl_window_destroy(SDL_Window *window)
{
    if (!window)
        return;
    // Only the main window resets the record, and start_windowed survives for the next window.
    if (window == main_window.window)
        main_window = MainWindow{main_window.start_windowed, nullptr, false, 0, 0, 0, 0, 0, 0};
    SDL_DestroyWindow(window);
}

void sdl_window_toggle()
{
    MainWindow &m = main_window;
    if (!m.window)
        return;
    if (m.full_screen) {
        leave_full_screen(m.window);
    } else {
        SDL_GetWindowPosition(m.window, &m.x, &m.y);
        SDL_GetWindowSize(m.window, &m.w, &m.h);
        enter_full_screen(m.window);
    }
    m.full_screen = !m.full_screen;
}

bool sdl_window_full_screen() { return main_window.window && main_window.full_screen; }
