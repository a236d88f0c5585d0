// platform.h - everything the engine asks of the machine it runs on.
//
// The engine never hears from the platform unprompted: it asks for the time,
// polls the keyboard, takes window messages off a queue, asks for a frame to
// draw into and hands it back to be shown, and starts sound buffers. All of it
// goes through the one table of operations below, so the same game code runs
// on the real desktop (platform/sdl/) and headless in tests and tools
// (platform/headless.h).
//
// Conventions the engine relies on:
//  - key_state(vk) has its most significant bit (0x8000) set while the key is
//    down, and also at the first poll after a press that was already released
//    again (people tap faster than a frame), if that poll comes in the frame
//    of the press or the next one (key_frame counts frames); its least
//    significant bit is set when the key went down since its last poll (a
//    new press, not a held key's repeat);
//  - time_ms() counts milliseconds, never reads 0 at start, and wraps at 2^32:
//    every caller takes differences in unsigned 32-bit arithmetic;
//  - key repeats arrive as further MSG_KEYDOWN messages;
//  - Alt, Ctrl and Shift report either side of the keyboard.
#pragma once

#include <cstdint>

// Virtual-key codes (the values of the classic desktop API).
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12, // Alt
    VK_PAUSE = 0x13,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21, // Page Up
    VK_NEXT = 0x22,  // Page Down
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    // '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
    VK_F1 = 0x70,
    VK_F11 = 0x7A,
    VK_F12 = 0x7B,
    VK_COUNT = 256,
};

// Window messages of the main window.
enum : int {
    MSG_NONE = 0,
    MSG_ACTIVATE = 1, // param: 1 when the program becomes active, 0 when it is switched away
    MSG_KEYDOWN = 2,  // param: virtual-key code; repeats arrive as further messages
    MSG_DESTROY = 3,  // the main window is going away (closed by the user or the system)
    MSG_QUIT = 4,     // param: exit code; ends the message loop
};

struct PlatformMessage {
    int type;
    int32_t param;
};

// Message boxes.
enum : int {
    BOX_OK = 0,     // one OK button
    BOX_YES_NO = 1, // Yes and No
};
enum : int {
    ANSWER_OK = 1,
    ANSWER_YES = 6,
    ANSWER_NO = 7,
};

// A sound buffer made by the platform: > 0; 0 is "no buffer".
using PlatformSound = int32_t;

// What display_open reports.
enum : int { DISPLAY_NO_WINDOW = 0, DISPLAY_OPEN = 1, DISPLAY_SETUP_FAILED = 2 };

struct Platform {
    const char *name;

    // Clock and keyboard.
    uint32_t (*time_ms)();
    int16_t (*key_state)(int vk);
    // Brings the keyboard state and the message queue up to date with the
    // outside world (a loop that polls keys without taking messages calls it).
    void (*pump)();
    // A frame is over. A press counts at the polls of the frame it was made
    // in and of the next one, not later.
    void (*key_frame)();
    // No press made so far counts any more (held keys still read as down):
    // for a question that only a key pressed after it was asked may answer.
    void (*key_forget)();

    // Messages: peek returns 1 and copies the next message without removing
    // it; get removes it (blocking until one arrives); wait sleeps until one
    // is queued. A posted quit (MSG_QUIT) comes after every other message.
    int (*peek_message)(PlatformMessage *out);
    void (*get_message)(PlatformMessage *out);
    void (*wait_message)();
    void (*post_quit)(int exit_code);

    // Dialogs: returns one of ANSWER_*.
    int (*message_box)(const char *text, const char *caption, int kind);

    // The display: an 8-bit palettised frame of the given size. open returns
    // DISPLAY_OPEN on success, DISPLAY_NO_WINDOW when the window cannot be
    // made, DISPLAY_SETUP_FAILED when a later step fails (the window is gone
    // again by then). lock returns the frame's first pixel (rows `width` bytes
    // apart) or null; present shows the frame through the 256-entry palette
    // (red, green, blue, flags; 8-bit levels). close is harmless when nothing
    // is open.
    int (*display_open)(int width, int height);
    uint8_t *(*frame_lock)();
    void (*frame_unlock)();
    void (*frame_present)(const uint8_t (*palette)[4]);
    void (*display_close)();

    // Sound: open the device (1 on success); make a buffer from a wave format
    // record (format_size bytes) and its sample bytes, converted to the
    // device's format (0 when the format is not usable); play a buffer from its
    // start, once or looping. Playing a buffer that is still playing restarts
    // it.
    int (*sound_open)();
    PlatformSound (*sound_create)(const uint8_t *format, uint32_t format_size, const uint8_t *data,
                                  uint32_t data_size);
    void (*sound_play)(PlatformSound sound, int looping);
};

// The platform in use; the headless one until a program chooses another.
extern const Platform *platform;
void platform_use(const Platform *chosen);

inline bool key_down(int vk) { return (platform->key_state(vk) & 0x8000) != 0; }
// The key went down since its last poll.
inline bool key_pressed(int vk) { return (platform->key_state(vk) & 1) != 0; }
inline uint32_t time_now() { return platform->time_ms(); }
