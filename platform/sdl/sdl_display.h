// sdl_display.h - the main window of the run on SDL2.
//
// Full screen, or in a desktop window (platform/sdl/sdl_window.h; Alt+Enter
// switches between the two). The 8-bit frame lives in memory of ours that
// keeps its pixels from frame to frame; each present converts it through the
// palette into a 32-bit texture and shows it scaled to the window with its
// aspect kept (sharp when scaled up, smoothed when scaled down). Presents are
// paced at the display's refresh rate: by vsync where the renderer has it,
// otherwise by a timer (60 Hz when the display reports no rate). The mouse
// pointer is hidden over the window.
//
// These fill the display slots of the Platform table (platform/platform.h).
#pragma once

#include <cstdint>

int sdl_display_open(int width, int height);
uint8_t *sdl_frame_lock();
void sdl_frame_unlock();
void sdl_frame_present(const uint8_t (*palette)[4]);
void sdl_display_close();

// SDL's id of the main window, 0 while there is none: the event pump tells
// the main window's events by it.
uint32_t sdl_display_window_id();

// Gives the main window the keyboard again (after a dialog took it, on a
// desktop that would hand it back to no one). Nothing when it is closed.
void sdl_display_take_focus();

// How presents are paced: the refresh rate used, and whether vsync does it.
int sdl_display_refresh_hz();
bool sdl_display_vsync();
// The window's place and size on the desktop (zeros when closed).
void sdl_display_geometry(int *x, int *y, int *width, int *height);
