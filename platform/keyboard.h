// keyboard.h - the polled keyboard state shared by the platform implementations.
//
// A key reads as down while it is held, and once more at the first poll after
// a press that was released before anyone polled: a tap shorter than a frame
// is not lost.
#pragma once

#include <cstdint>

struct KeyboardState {
    uint8_t held[256];
    uint8_t pressed_since_poll[256];
};

void keyboard_clear(KeyboardState *keys);
// A key went down (repeats included) or up. Codes outside 0..255 are ignored.
void keyboard_event(KeyboardState *keys, int vk, bool down);
// 0x8000 (plus the low bit for a press since the last poll) when down, else 0.
int16_t keyboard_poll(KeyboardState *keys, int vk);
