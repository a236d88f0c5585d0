// sdl_events.h - window events put on SDL's queue by hand, as the desktop
// would send them: by a display that counts as focused from the moment it
// shows, and by tests and tools that replay input.
#pragma once

#include <cstdint>

enum : int {
    SDL_PUSH_FOCUS_GAINED = 0,
    SDL_PUSH_FOCUS_LOST = 1,
    SDL_PUSH_CLOSE = 2,
};

// An SDL_PUSH_* event of the window `window_id`. False when the queue
// refuses it (SDL not started).
bool sdl_push_window_event(int kind, uint32_t window_id);
