// sdl_platform.h - the platform on SDL2 and SDL2_mixer.
//
// Keyboard, clock, window messages and message boxes come from SDL; the frame
// is the full-screen window's (platform/sdl/sdl_display.h); each sound buffer
// is an SDL_mixer chunk with a channel of its own, so that playing a buffer
// again restarts it, as on the original sound hardware. Every WAV format is
// converted to the device's at load.
#pragma once

#include "platform/platform.h"
#include "platform/sdl/sdl_events.h"

// Starts SDL's event and timer parts (video and sound open later, when the
// engine asks for them). 1 on success; on failure SDL's reason goes to stderr.
// SDL installs no signal handlers: a program that wants SIGINT, SIGTERM and
// SIGHUP to end it cleanly calls signals_install (platform/signals.h), and
// every pump then ends the program once one was caught, after closing
// everything SDL opened.
int sdl_platform_init();
const Platform *sdl_platform();
// Closes everything SDL opened.
void sdl_platform_shutdown();

// The virtual-key code of a key event, from SDL's key code (what the layout
// prints on the key), scancode (its place) and modifier state (SDL_Keymod),
// or -1 when the engine has none for it. Letters follow the layout (on a
// German keyboard the key labelled Y is Y), except where the layout gives no
// Latin letter or no key code at all (Cyrillic, Greek; no keymap yet): there a
// letter key is the letter of its place on a US keyboard.
// Every other key follows its place: arrows, modifiers, F1-F12, Escape,
// Enter, the editing keys and the digits. With NumLock off the keypad's
// arrows, Home, End, Page Up, Page Down, Insert and Delete are those keys;
// keypad Enter is Enter.
int sdl_key_to_vk(int keycode, int scancode, int modifiers);

// Puts events on SDL's queue as the desktop would (tests, and tools that
// replay input): a key by its SDL name ("Left Shift", "Up", "F"), going down
// (repeat: an auto-repeat) or up, with the key code the layout gives it (-1:
// the current layout's) and SDL modifier bits; and window events. False when
// SDL knows no such key or the queue refuses the event.
bool sdl_platform_push_key(const char *key_name, bool down, bool repeat = false, int keycode = -1,
                           int modifiers = 0);
// A window event (SDL_PUSH_*) of the display's window.
bool sdl_platform_push_window_event(int kind);
