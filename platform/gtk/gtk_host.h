// gtk_host.h - the desktop side of the program on GTK 3: the console window,
// the help window and message boxes.
//
// Only platform/gtk/ includes GTK. Everything here runs on the one thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console_host.h"

// Opens GTK's connection to the display (once; later calls return the first
// answer). 1 when GTK can show windows. After signals_install
// (platform/signals.h), a caught termination signal ends the program from
// GTK's loop, whichever is waiting: the console's or a dialog's.
int gtk_host_init();

// The console window as a console host.
const ConsoleHost *gtk_console_host();

// A message box as a GTK dialog captioned `caption`, with OK or Yes/No
// (BOX_* of platform.h). Returns ANSWER_*; without a display it writes the
// text to stderr and answers OK (or No).
int gtk_message_box(const char *text, const char *caption, int kind);

// Handles whatever GTK has pending without waiting (after a window went away,
// so that the display server sees it gone).
void gtk_host_settle();

// For tests and diagnostics: the console's font as the font system resolved
// it, the pixel height of its character cells, and a pixel of the console's
// canvas (0xRRGGBB; 0 outside it). Valid while the console exists.
std::string gtk_console_font_family();
int gtk_console_cell_height();
uint32_t gtk_console_pixel(int x, int y);
// The character code a key press gives the console (Enter 13, Backspace 8,
// printable Latin-1 32..255), or -1 when the key gives none. `keyval` and
// `state` are GDK's.
int gtk_console_key_char(unsigned keyval, unsigned state);
// The help window is open.
bool gtk_help_is_open();
