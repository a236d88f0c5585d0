#include "shell/console.h"

#include <cstdio>
#include <cstring>

#include "shell/commands.h"
#include "shell/credits.h"
#include "shell/settings.h"
#include "shell/startup.h"

char console_text[CONSOLE_LINES][CONSOLE_WIDTH];
// The text as last painted; console_draw compares against it and refreshes it after each paint.
char console_shadow[CONSOLE_LINES][CONSOLE_WIDTH];
int console_line = 0;
int console_column = 0;
int entered_line = -1;
// Set by every character message, cleared by listing_next_page.
int key_typed = 0;
// Counts unforced paints since creation or reset.
int draw_count = 0;

const char *const CONSOLE_TITLE = "Console Window version 1.0 - [quintavel]";

namespace {

constexpr int TEXT_X = 2;
constexpr int TEXT_Y = 1;

void blank_all()
{
    std::memset(console_text, ' ', sizeof console_text);
    std::memset(console_shadow, ' ', sizeof console_shadow);
}

// The about screen's third line, with the day this file was compiled.
void about_date_line(char (&out)[CONSOLE_USED])
{
    std::snprintf(out, sizeof out, "hProgram built on %s at %s.", __DATE__, __TIME__);
}

} // namespace

char &console_cursor_cell()
{
    // An out-of-range line falls back to 14 and an out-of-range column to 99, so the cursor cell
    // is always on a visible line and within the first 100 characters.
    int line = console_line >= 0 && console_line < CONSOLE_VISIBLE ? console_line : CONSOLE_VISIBLE - 1;
    int column = console_column >= 0 && console_column < CONSOLE_USED ? console_column : CONSOLE_LAST_COLUMN;
    return console_text[line][column];
}

void console_reset()
{
    blank_all();
    console_line = 0;
    console_column = 0;
    entered_line = -1;
    key_typed = 0;
    draw_count = 0;
}

uint32_t console_colour(char code)
{
    // Two's-complement low bits, so a blank (code 32) comes out white.
    unsigned bits = static_cast<unsigned>(static_cast<int>(static_cast<unsigned char>(code)) - 97) & 7u;
    // Bit 0 gives red, bit 1 green, bit 2 blue; e.g. 'd' is 100 - 97 = 3, red plus green, 0xFFFF00
    // yellow.
    return (bits & 1 ? 0xFF0000u : 0) | (bits & 2 ? 0x00FF00u : 0) | (bits & 4 ? 0x0000FFu : 0);
}

int console_create()
{
    int width = 0, height = 0;
    console_host->desktop_size(&width, &height);
    // The text must be blank before the window's first paint.
    blank_all();
    // The window's position and size follow the desktop; e.g. a 1920x1080 desktop gives a window
    // at 384,216 measuring 684 by 421.
    if (!console_host->create(CONSOLE_TITLE, width / 5, height / 5, width / 5 + 300, height / 5 + 205,
                              console_window_proc))
        return 0;
    console_host->start_timer(CONSOLE_BLINK_MS);
    return 1;
}

void console_draw(int force)
{
    if (!force) {
        draw_count++;
        if (draw_count < 6)
            force = 1;
    }
    for (int i = 0; i < CONSOLE_VISIBLE; i++) {
        if (!force && std::memcmp(console_text[i], console_shadow[i], CONSOLE_USED) == 0)
            continue;
        // The colour code is swapped for a blank while the line is painted, so it never shows,
        // then put back.
        char code = console_text[i][0];
        console_text[i][0] = ' ';
        console_host->paint_text(TEXT_X, i * CONSOLE_ROW_PITCH + TEXT_Y, console_colour(code), console_text[i],
                                 CONSOLE_WIDTH);
        console_text[i][0] = code;
    }
    std::memcpy(console_shadow, console_text, sizeof console_text);
}

void console_newline()
{
    if (console_line >= CONSOLE_VISIBLE - 1) {
        for (int i = 1; i < CONSOLE_VISIBLE; i++)
            std::memcpy(console_text[i - 1], console_text[i], CONSOLE_USED);
        std::memset(console_text[CONSOLE_VISIBLE - 1], ' ', CONSOLE_USED);
        console_line = CONSOLE_VISIBLE - 1;
    } else {
        console_line++;
    }
}

int console_write(int column, const char *text)
{
    char *line = console_text[console_line];
    // A negative start column writes nothing; no terminator is written, so the rest of the line
    // keeps its old characters.
    while (*text && column >= 0 && column < CONSOLE_USED)
        line[column++] = *text++;
    return column;
}

void console_prompt()
{
    console_write(0, "d>_");
    console_column = 2;
}

void console_about(int kind)
{
    if (kind == ABOUT_MENU) {
        // From the menu the prompt is still on the current line: its cursor is blanked and the
        // text starts on the next line, where after Enter the command path is already.
        console_cursor_cell() = ' ';
        console_newline();
    }
    char date_line[CONSOLE_USED];
    about_date_line(date_line);
    char credit[CONSOLE_USED];
    // The credit text is cut to fit a 99-character line after its 'h' colour code.
    std::snprintf(credit, sizeof credit, "h%s", credit_sentence(content_origin()));
    const char *lines[3] = {
        "hQuintavel 3D engine (c) 1998 Quintavel. All rights reserved.",
        credit,
        date_line,
    };
    for (const char *l : lines) {
        console_write(0, l);
        console_newline();
    }
    if (kind == ABOUT_COMMAND)
        return;
    console_prompt();
    console_draw(0);
}

namespace {

void console_character(int code)
{
    char *line = console_text[console_line];
    if (console_column < 2 || console_column > CONSOLE_LAST_COLUMN)
        return; // not a cursor position this console ever sets
    if (code >= 32) {
        // Column 99 is refused so that the '_' written after the character stays inside the first
        // 100 columns.
        if (console_column == CONSOLE_LAST_COLUMN)
            return;
        line[console_column] = static_cast<char>(code);
        line[console_column + 1] = '_';
        console_column++;
        console_draw(0);
    } else if (code == 13) {
        line[console_column] = ' ';
        std::memcpy(console_text[CONSOLE_ENTERED], line, CONSOLE_USED);
        entered_line = CONSOLE_ENTERED;
        console_newline();
        console_draw(0);
    } else if (code == 8) {
        // Backspace never moves left of column 2, so the prompt cannot be erased.
        if (console_column <= 2)
            return;
        line[console_column] = ' ';
        console_column--;
        line[console_column] = '_';
        console_draw(0);
    }
}

void console_menu(int id)
{
    // While the directory listing waits for keys, Exit is the only menu item that acts.
    if (listing_active && id != CONSOLE_ID_EXIT)
        return;
    switch (id) {
    case CONSOLE_ID_RUN:
        Settings.run_requested = 1;
        break;
    case CONSOLE_ID_ABOUT:
        console_about(ABOUT_MENU);
        break;
    case CONSOLE_ID_EXIT:
        console_host->post_quit(0);
        break;
    case CONSOLE_ID_SOFTWARE:
        apply_settings(REPORT_MENU, DRIVER_SOFTWARE, SETTING_KEEP, SETTING_KEEP);
        break;
    case CONSOLE_ID_GLIDE:
        apply_settings(REPORT_MENU, DRIVER_GLIDE, SETTING_KEEP, SETTING_KEEP);
        break;
    case CONSOLE_ID_NO_SOUND:
        apply_settings(REPORT_MENU, SETTING_KEEP, SETTING_KEEP, SOUND_OFF);
        break;
    case CONSOLE_ID_SOUND:
        apply_settings(REPORT_MENU, SETTING_KEEP, SETTING_KEEP, SOUND_ON);
        break;
    case CONSOLE_ID_HELP:
        console_host->open_help(help_file_path());
        break;
    default:
        // Mode ids are contiguous, so the id's offset from CONSOLE_ID_MODE_FIRST is the mode
        // index.
        if (id >= CONSOLE_ID_MODE_FIRST && id <= CONSOLE_ID_MODE_LAST)
            apply_settings(REPORT_MENU, SETTING_KEEP, id - CONSOLE_ID_MODE_FIRST, SETTING_KEEP);
        break;
    }
}

} // namespace

void console_window_proc(const ConsoleMessage &message)
{
    switch (message.type) {
    case CONSOLE_MSG_CREATE:
    case CONSOLE_MSG_PAINT:
        console_draw(1);
        break;
    case CONSOLE_MSG_DESTROY:
        // Closing the console window ends the program unless a run was requested.
        if (!Settings.run_requested)
            console_host->post_quit(0);
        break;
    case CONSOLE_MSG_CHAR:
        // Set before the character is handled, so even a key the line ignores advances the
        // directory listing.
        key_typed = 1;
        console_character(message.param);
        break;
    case CONSOLE_MSG_COMMAND:
        console_menu(message.param);
        break;
    case CONSOLE_MSG_TIMER:
        // The cursor blinks only while no entered line waits for the interpreter; each tick flips
        // the cell between '_' and a blank.
        if (entered_line == -1) {
            char &cell = console_cursor_cell();
            cell = cell == ' ' ? '_' : ' ';
            console_draw(0);
        }
        break;
    default:
        break;
    }
}
