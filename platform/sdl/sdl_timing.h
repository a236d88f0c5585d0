// sdl_timing.h - the microsecond clock and the paced wait that both full-screen
// displays (the software frame and the accelerated one) present by.
#pragma once

#include <SDL.h>

#include <cstdint>

inline uint64_t sdl_now_us()
{
    static const uint64_t frequency = SDL_GetPerformanceFrequency();
    uint64_t ticks = SDL_GetPerformanceCounter();
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

// Waits until the clock reaches deadline_us: whole-millisecond sleeps while
// there is time, then a short yielding wait, for an even rhythm.
inline void sdl_wait_until(uint64_t deadline_us)
{
    for (;;) {
        uint64_t now = sdl_now_us();
        if (now >= deadline_us)
            return;
        uint64_t left = deadline_us - now;
        SDL_Delay(left > 2000 ? Uint32((left - 1000) / 1000) : 0);
    }
}
