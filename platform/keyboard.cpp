/*
 * Keeps held and pressed bits for 256 key codes. Events set the bits, polls read and clear the
 * pressed bit, and the frame counter limits how long an unpolled press counts.
 */
#include "platform/keyboard.h"

#include <cstring>

void keyboard_clear(KeyboardState *keys) { std::memset(keys, 0, sizeof *keys); }

void keyboard_event(KeyboardState *keys, int vk, bool down)
{
    if (vk < 0 || vk > 255)
        return;
    const size_t k = size_t(vk);
    // Only an up-to-down change is a press; repeats while held leave pressed_frame as it was.
    if (down && !keys->held[k]) {
        keys->pressed[k] = 1;
        keys->pressed_frame[k] = keys->frame;
    }
    keys->held[k] = down ? 1 : 0;
}

int16_t keyboard_poll(KeyboardState *keys, int vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    const size_t k = size_t(vk);
    // The unsigned difference survives the counter wrapping: a press in frame 7 counts at polls in
    // frames 7 and 8 but not 9.
    const bool pressed = keys->pressed[k] != 0 && uint32_t(keys->frame - keys->pressed_frame[k]) <= 1;
    keys->pressed[k] = 0;
    if (!keys->held[k] && !pressed)
        return 0;
    return int16_t(0x8000 | (pressed ? 1 : 0));
}

void keyboard_next_frame(KeyboardState *keys) { keys->frame++; }

void keyboard_forget_presses(KeyboardState *keys) { std::memset(keys->pressed, 0, sizeof keys->pressed); }
