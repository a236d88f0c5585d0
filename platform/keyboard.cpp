#include "platform/keyboard.h"

#include <cstring>

void keyboard_clear(KeyboardState *keys) { std::memset(keys, 0, sizeof *keys); }

void keyboard_event(KeyboardState *keys, int vk, bool down)
{
    if (vk < 0 || vk > 255)
        return;
    keys->held[vk] = down ? 1 : 0;
    if (down)
        keys->pressed_since_poll[vk] = 1;
}

int16_t keyboard_poll(KeyboardState *keys, int vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    bool pressed = keys->pressed_since_poll[vk] != 0;
    keys->pressed_since_poll[vk] = 0;
    if (!keys->held[vk] && !pressed)
        return 0;
    return int16_t(0x8000 | (pressed ? 1 : 0));
}
