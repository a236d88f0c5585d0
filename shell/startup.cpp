#include "shell/startup.h"

#include <cstdio>

#include "assets/pak.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/credits.h"
#include "shell/fatal.h"
#include "shell/settings.h"

void apply_settings(int kind, int driver, int mode, int sound)
{
    if (kind == REPORT_MENU) {
        console_cursor_cell() = ' ';
        console_newline();
    }
    int column = console_write(0, kind == REPORT_STARTUP ? "hCurrent system settings: " : "cCurrent system settings: ");

    if (driver == SETTING_KEEP)
        driver = Settings.driver;
    if (driver == DRIVER_SOFTWARE) {
        column = console_write(column, "DirectDraw ");
        Settings.driver = DRIVER_SOFTWARE;
    } else if (driver == DRIVER_GLIDE) {
        column = console_write(column, "Glide ");
        int m = mode == SETTING_KEEP ? Settings.mode : mode;
        if (m != MODE_640X480 && m != MODE_800X600)
            mode = m < MODE_640X480 ? MODE_640X480 : MODE_800X600;
        Settings.driver = DRIVER_GLIDE;
    }

    if (mode == SETTING_KEEP)
        mode = Settings.mode;
    if (mode >= 0 && mode < MODE_COUNT) {
        settings_set_mode(mode);
        column = console_write(column, mode_table[mode].text);
    }

    if (sound == SETTING_KEEP)
        sound = Settings.sound;
    if (sound == SOUND_OFF) {
        console_write(column, ", no sound.");
        Settings.sound = SOUND_OFF;
    } else if (sound == SOUND_ON) {
        console_write(column, ", DirectSound.");
        Settings.sound = SOUND_ON;
    }

    console_newline();
    if (kind == REPORT_STARTUP || kind == REPORT_MENU)
        console_prompt();
    console_draw(0);
}

int console_start()
{
    if (pak_read_directory() != 0)
        fatal_error("Unable to read RESOURCE.PAK header!");
    if (!console_create())
        return 0;

    // The credit line says where the loaded archive's content came from.
    char credit[CONSOLE_USED];
    std::snprintf(credit, sizeof credit, "c%s", credit_sentence(content_origin()));
    const char *banner[3] = {
        "cQuintavel 3D engine demonstration - CONFIDENTIAL software, not for distribution.",
        credit,
        "cConsole Window initialized and ready... [developer mode]",
    };
    for (int i = 0; i < 3; i++) {
        console_line = i;
        console_write(0, banner[i]);
    }
    console_line = 3;
    apply_settings(REPORT_STARTUP, DRIVER_SOFTWARE, MODE_320X240, SOUND_ON);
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
