// sdl_platform.h - the platform on SDL2 and SDL2_mixer.
//
// Keyboard, clock, window messages and message boxes come from SDL; the frame
// is the full-screen window's (platform/sdl/sdl_display.h); each sound buffer
// is an SDL_mixer chunk with a channel of its own, so that playing a buffer
// again restarts it, as on the original sound hardware. Every WAV format is
// converted to the device's at load.
#pragma once

#include "platform/platform.h"

// Starts SDL's event and timer parts (video and sound open later, when the
// engine asks for them). 1 on success; on failure SDL's reason goes to stderr.
int sdl_platform_init();
const Platform *sdl_platform();
// Closes everything SDL opened.
void sdl_platform_shutdown();

// The SDL scancode's virtual-key code, or -1 when the engine has none for it.
int sdl_scancode_to_vk(int scancode);

// Puts events on SDL's queue as the desktop would (tests, and tools that
// replay input): a key by its SDL name ("Left Shift", "Up", "F"), going down
// (repeat: an auto-repeat) or up; and window events. False when SDL knows no
// such key or the queue refuses the event.
bool sdl_platform_push_key(const char *key_name, bool down, bool repeat = false);
enum : int {
    SDL_PUSH_FOCUS_GAINED = 0,
    SDL_PUSH_FOCUS_LOST = 1,
    SDL_PUSH_CLOSE = 2,
};
bool sdl_platform_push_window_event(int kind);
