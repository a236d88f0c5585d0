#include "shell/startup.h"

#include "assets/pak.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/fatal.h"
#include "shell/settings.h"

void apply_settings(int kind, int driver, int mode, int sound)
{
    if (kind == 3) {
        console_cursor_cell() = ' ';
        console_newline();
    }
    int column = console_write(0, kind == 2 ? "hCurrent system settings: " : "cCurrent system settings: ");

    if (driver == -1)
        driver = Settings.driver;
    if (driver == 0) {
        column = console_write(column, "DirectDraw ");
        Settings.driver = 0;
    } else if (driver == 1) {
        column = console_write(column, "Glide ");
        int m = mode == -1 ? Settings.mode : mode;
        if (m != 4 && m != 5)
            mode = m < 4 ? 4 : 5;
        Settings.driver = 1;
    }

    if (mode == -1)
        mode = Settings.mode;
    if (mode >= 0 && mode < MODE_COUNT) {
        Settings.screen_width = mode_table[mode].width;
        Settings.screen_height = mode_table[mode].height;
        column = console_write(column, mode_table[mode].text);
        Settings.mode = mode;
    }

    if (sound == -1)
        sound = Settings.sound;
    if (sound == 0) {
        console_write(column, ", no sound.");
        Settings.sound = 0;
    } else if (sound == 1) {
        console_write(column, ", DirectSound.");
        Settings.sound = 1;
    }

    console_newline();
    if (kind == 2 || kind == 3)
        console_prompt();
    console_draw(0);
}

int console_start()
{
    if (pak_read_directory() != 0)
        fatal_error("Unable to read RESOURCE.PAK header!");
    if (!console_create())
        return 0;

    const char *banner[3] = {
        "cQuintavel 3D engine demonstration - CONFIDENTIAL software, not for distribution.",
        "cGraphics and sounds from Quake (c) 1996 id Software. All rights reserved.",
        "cConsole Window initialized and ready... [developer mode]",
    };
    for (int i = 0; i < 3; i++) {
        console_line = i;
        console_write(0, banner[i]);
    }
    console_line = 3;
    apply_settings(2, 0, 1, 1);
    console_draw(0);
    return 1;
}

int console_loop(int *exit_code)
{
    *exit_code = 0;
    for (;;) {
        int code = 0;
        if (console_host->dispatch(&code)) {
            *exit_code = code;
            return 0;
        }
        if (entered_line != -1 && !listing_active)
            console_command();
        if (listing_active && key_typed)
            listing_next_page();
        if (Settings.run_requested)
            break;
    }
    console_host->destroy();
    return 1;
}

int console_phase(int *exit_code)
{
    *exit_code = 0;
    if (!console_start())
        return 0;
    return console_loop(exit_code);
}
