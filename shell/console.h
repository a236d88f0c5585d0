// console.h - the developer console: fifteen coloured text lines, a typed
// command line with a blinking cursor, and the menu.
//
// Every line starts with a colour code that is never shown: 'c' green, 'd'
// yellow, 'g' cyan, 'h' white (the low three bits of code - 'a' are red, green
// and blue). Lines 0..14 are the screen; line 15 is never shown and receives a
// copy of each entered line for the command interpreter. Only the first 100
// characters of a line are ever written or compared.
//
// The window itself belongs to the console host (platform/console_host.h);
// its messages come back through console_window_proc.
#pragma once

#include <cstdint>

#include "platform/console_host.h"

constexpr int CONSOLE_LINES = 16;        // 15 visible + the entered-line copy
constexpr int CONSOLE_VISIBLE = 15;
constexpr int CONSOLE_WIDTH = 200;       // characters stored per line
constexpr int CONSOLE_USED = 100;        // characters ever written or compared
constexpr int CONSOLE_LAST_COLUMN = 99;  // a typed character is refused here
constexpr int CONSOLE_ENTERED = 15;      // entered_line when line 15 waits
constexpr int CONSOLE_ROW_PITCH = 17;    // pixels between text rows
constexpr int CONSOLE_BLINK_MS = 500;

extern char console_text[CONSOLE_LINES][CONSOLE_WIDTH];
extern char console_shadow[CONSOLE_LINES][CONSOLE_WIDTH];
extern int console_line;
extern int console_column;
extern int entered_line; // -1, or CONSOLE_ENTERED while a line waits
extern int key_typed;
extern int draw_count;

extern const char *const CONSOLE_TITLE;

// Creates the console window through the console host: placed at a fifth of
// the desktop from its top-left corner, a fifth of the desktop plus 300 x 205
// pixels in size. Blanks the text, starts the blink timer. 1 on success.
int console_create();

// Paints the visible lines: all of them when forced (and for the first five
// ordinary repaints), otherwise only those whose first 100 characters changed
// since the last paint.
void console_draw(int force);

// Moves output to the next line; on line 14 everything scrolls up one line.
void console_newline();

// The about screen: from the menu (ends with a prompt and a repaint), or from
// the command (the command loop writes the prompt).
enum : int { ABOUT_MENU = 0, ABOUT_COMMAND = 1 };
void console_about(int kind);

// The window procedure.
void console_window_proc(const ConsoleMessage &message);

// Writes `text` into the current line from `column`, never past column 99.
// Returns the column after the last character written.
int console_write(int column, const char *text);
// Writes the prompt "d>_" at the start of the current line; cursor column 2.
void console_prompt();

// The cell under the cursor (kept inside the screen whatever the globals say).
char &console_cursor_cell();

// The colour (0xRRGGBB) of a line's colour code.
uint32_t console_colour(char code);

// Back to the state before console_create (tests).
void console_reset();
