// keyboard.h - the polled keyboard state shared by the platform implementations.
//
// A key reads as down while it is held, and at the first poll after a press
// that was released before anyone polled it: a tap shorter than a frame (an
// 8 ms tap between two polls 16 ms apart) is not lost. Such a press only
// counts while it is recent, at a poll in the frame it was made in or in the
// next one; a press that nobody polled for longer (a key read only now and
// then, such as the quit prompt's answers) is forgotten. Frames are counted by
// keyboard_next_frame.
//
// A poll also tells whether the key went down since its last poll (a new,
// recent press; a held key's repeats are not presses).
#pragma once

#include <cstdint>

struct KeyboardState {
    uint8_t held[256];
    uint8_t pressed[256];        // went down since its last poll
    uint32_t pressed_frame[256]; // the frame it went down in
    uint32_t frame;
};

void keyboard_clear(KeyboardState *keys);
// A key went down (repeats included) or up. Codes outside 0..255 are ignored.
void keyboard_event(KeyboardState *keys, int vk, bool down);
// 0x8000 when down, plus the low bit for a new press since the last poll;
// else 0.
int16_t keyboard_poll(KeyboardState *keys, int vk);
// A frame is over: presses made before the previous one ended no longer
// count.
void keyboard_next_frame(KeyboardState *keys);
// No press made so far counts any more; held keys still read as down.
void keyboard_forget_presses(KeyboardState *keys);
