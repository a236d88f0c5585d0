/*
 * Builds an SDL window event for the given window and queues it as the desktop would; any kind
 * besides focus gained or lost becomes a close.
 */
#include "platform/sdl/sdl_events.h"

#include <SDL.h>

bool sdl_push_window_event(int kind, uint32_t window_id)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_id;
    e.window.event = kind == SDL_PUSH_FOCUS_GAINED ? SDL_WINDOWEVENT_FOCUS_GAINED
                     : kind == SDL_PUSH_FOCUS_LOST ? SDL_WINDOWEVENT_FOCUS_LOST
                                                   : SDL_WINDOWEVENT_CLOSE;
    return SDL_PushEvent(&e) == 1;
}
