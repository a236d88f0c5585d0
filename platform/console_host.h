// console_host.h - what the developer console asks of the desktop.
//
// The console's text, cursor and commands are plain code (shell/console.h);
// the window that shows them belongs to the desktop. The console creates it
// through this table, paints its text rows into it, and runs the message loop
// through it: every message the window receives (creation, characters, menu
// choices, the blink timer, destruction) is handed back to the console's
// window procedure, one at a time, on the one thread.
//
// Two implementations: the GTK 3 window of the real program
// (platform/gtk/gtk_console.h) and a headless one for tests
// (platform/headless_console.h), which is in use until a program chooses
// another.
#pragma once

#include <cstdint>

// Messages of the console window.
enum : int {
    CONSOLE_MSG_CREATE = 1,  // the window exists and can be painted
    CONSOLE_MSG_PAINT = 2,   // the window needs its whole text again
    CONSOLE_MSG_CHAR = 3,    // param: character code (printable 32..255, Enter 13, Backspace 8, ...)
    CONSOLE_MSG_COMMAND = 4, // param: menu item identifier (CONSOLE_ID_*)
    CONSOLE_MSG_TIMER = 5,   // the 500 ms cursor blink
    CONSOLE_MSG_DESTROY = 6, // the window is going away
};

struct ConsoleMessage {
    int type;
    int32_t param;
};

using ConsoleProc = void (*)(const ConsoleMessage &message);

// Menu item identifiers.
enum : int {
    CONSOLE_ID_RUN = 40001,
    CONSOLE_ID_EXIT = 40002,
    CONSOLE_ID_SOFTWARE = 40003,
    CONSOLE_ID_GLIDE = 40004,
    CONSOLE_ID_MODE_FIRST = 40005, // 40005..40014: the ten screen modes in table order
    CONSOLE_ID_MODE_LAST = 40014,
    CONSOLE_ID_ABOUT = 40015,
    CONSOLE_ID_NO_SOUND = 40016,
    CONSOLE_ID_SOUND = 40017,
    CONSOLE_ID_HELP = 40022,
};

struct ConsoleHost {
    const char *name;

    // The desktop's size in pixels.
    void (*desktop_size)(int *width, int *height);
    // Creates and shows the window (title, top-left corner and outer size on
    // the desktop, with the console menu); `proc` receives its messages. 1 on
    // success, 0 when no window can be made.
    int (*create)(const char *title, int x, int y, int width, int height, ConsoleProc proc);
    // Paints `length` characters of text with the top of their character
    // cells at (x, y), in colour 0xRRGGBB on an opaque black background.
    // Characters are single bytes (Latin-1).
    void (*paint_text)(int x, int y, uint32_t rgb, const char *text, int length);
    // Starts the blink timer: a CONSOLE_MSG_TIMER every `period_ms`.
    void (*start_timer)(int period_ms);
    // Waits for the next message and hands it to the window procedure.
    // Returns 1 (and the exit code) when the message was the quit message.
    int (*dispatch)(int *exit_code);
    // Queues the quit message that ends the console loop.
    void (*post_quit)(int exit_code);
    // Destroys the window (its procedure gets CONSOLE_MSG_DESTROY) and
    // whatever it opened. Harmless when there is none.
    void (*destroy)();
    // Shows the help document `path` in a window of its own, or tells the
    // user plainly that it cannot be read.
    void (*open_help)(const char *path);
};

// The console host in use; the headless one until a program chooses another.
extern const ConsoleHost *console_host;
void console_host_use(const ConsoleHost *chosen);
