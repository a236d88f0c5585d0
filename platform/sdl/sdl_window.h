// sdl_window.h - the run's main window on SDL2, for both drivers' displays
// (platform/sdl/sdl_display.h and the OpenGL device): full screen, or an
// ordinary resizable desktop window, and Alt+Enter switching between the two.
//
// Full screen is a borderless window covering the desktop at its origin with
// the desktop's size (the physical display mode is left alone); a window is
// titled "quintavel", of the frame's size (scaled down, its shape kept, when
// the desktop is smaller), centred. Either way the display shows the frame
// scaled to the window with its shape kept.
#pragma once

#include <cstdint>

struct SDL_Window;

// Whether the next main window opens in a desktop window (default: full
// screen).
void sdl_window_set_windowed(bool windowed);

// Makes the main window for a frame of frame_w x frame_h with SDL window
// `flags` added (SDL_WINDOW_OPENGL for the accelerated driver); SDL's video
// must be started. `refresh_hz` receives the desktop's refresh rate (0 when
// it reports none), which paces the presents. Null, with SDL's reason kept,
// on failure.
SDL_Window *sdl_window_create(int frame_w, int frame_h, uint32_t flags, int *refresh_hz);

// Destroys a window made by sdl_window_create.
void sdl_window_destroy(SDL_Window *window);

// Switches the main window between a desktop window and full screen (Alt+Enter);
// nothing when there is none.
void sdl_window_toggle();

// Whether the main window is full screen now (false when there is none).
bool sdl_window_full_screen();
