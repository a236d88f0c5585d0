/*
 * Brings the program to the start of a run, either through the console or without it.
 * console_phase reads the archive directory, makes the console, writes the banner and the start-up
 * switches, reports driver, mode and sound through apply_settings, and then loops over console
 * messages and commands. The loop ends when Settings.run_requested is set or the host reports a
 * quit. startup_without_console makes the same settings silently and sets run_requested itself.
 * apply_settings also serves menu choices and typed commands through its REPORT_* kinds.
 */
#include "shell/startup.h"

#include <cstdio>

#include "assets/pak.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/credits.h"
#include "shell/fatal.h"
#include "shell/settings.h"

StartupOptions startup_options;

namespace {

// A start-up line of the console, in white.
void startup_line(const char *text)
{
    console_write(0, text);
    console_newline();
}

// The settings of startup_options beyond driver, mode and sound, and the
// level, for the console: it tells those that differ from the defaults, and
// warns of a level the archive does not have, as its own commands do.
void startup_switches()
{
    const RunSettings &c = startup_options.choices;
    const RunSettings defaults;
    // These four switches go into Settings before any line is written; driver, mode and sound are
    // left to apply_settings.
    Settings.buffer_clear = c.buffer_clear;
    Settings.noclip = c.noclip;
    Settings.nolight = c.nolight;
    Settings.gamma = c.gamma;
    char line[CONSOLE_USED];
    if (startup_options.level) {
        // The first character is the console's colour code: 'h' is the white of start-up lines,
        // and 'c' is the green used for the other reports. A level name longer than the line is
        // cut to CONSOLE_USED bytes.
        std::snprintf(line, sizeof line, "hLevel %s", startup_options.level);
        startup_line(line);
    }
    if (c.buffer_clear != defaults.buffer_clear)
        startup_line("hClear ON");
    if (c.noclip != defaults.noclip)
        startup_line("hClip OFF");
    if (c.nolight != defaults.nolight)
        startup_line("hLighting OFF");
    // Gamma is compared exactly with the 1.0f default; 1.5 is written as "hGamma 1.5".
    if (c.gamma != defaults.gamma) {
        std::snprintf(line, sizeof line, "hGamma %g", double(c.gamma));
        startup_line(line);
    }
    // choose_level runs after the switch lines, so its warning about a missing level comes below
    // them.
    if (startup_options.level)
        choose_level(startup_options.level);
}

} // namespace

void apply_settings(int kind, int driver, int mode, int sound)
{
    if (kind == REPORT_MENU) {
        // A menu choice blanks the cursor cell and starts a new line, so the report does not run
        // on after the cursor.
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
        // The kept mode is resolved before the mapping so it is moved too: a kept 320x240 (1)
        // becomes 640x480 (4), and 1024x768 (7) becomes 800x600 (5). A driver other than 0 or 1
        // writes no name and leaves Settings.driver unchanged.
        mode = settings_mode_for_driver(DRIVER_GLIDE, mode == SETTING_KEEP ? Settings.mode : mode);
        Settings.driver = DRIVER_GLIDE;
    }

    if (mode == SETTING_KEEP)
        mode = Settings.mode;
    // A mode outside 0..9 writes no mode text and changes nothing.
    if (mode >= 0 && mode < MODE_COUNT) {
        settings_set_mode(mode);
        column = console_write(column, mode_table[mode].text);
    }

    if (sound == SETTING_KEEP)
        sound = Settings.sound;
    // A sound value other than 0 or 1 writes nothing, but the newline below still ends the line.
    if (sound == SOUND_OFF) {
        console_write(column, ", no sound.");
        Settings.sound = SOUND_OFF;
    } else if (sound == SOUND_ON) {
        console_write(column, ", DirectSound.");
        Settings.sound = SOUND_ON;
    }

    console_newline();
    // For REPORT_COMMAND no prompt is written here.
    if (kind == REPORT_STARTUP || kind == REPORT_MENU)
        console_prompt();
    console_draw(0);
}

int console_start()
{
    // The directory is read first so that content_origin below describes this archive's credit.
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
        // Each banner line is written to its own row, 0 to 2, and the switches begin on row 3.
        console_line = i;
        console_write(0, banner[i]);
    }
    console_line = 3;
    startup_switches();
    const RunSettings &c = startup_options.choices;
    apply_settings(REPORT_STARTUP, c.driver, c.mode, c.sound);
    console_draw(0);
    return 1;
}

void startup_without_console()
{
    if (pak_read_directory() != 0)
        fatal_error("Unable to read RESOURCE.PAK header!");
    // This is a copy, so startup_options keeps the chosen mode; settings_for_run does not map a
    // mode for the accelerated driver.
    RunSettings choices = startup_options.choices;
    choices.mode = settings_mode_for_driver(choices.driver, choices.mode);
    settings_for_run(choices);
    // Without a level option, the reset's "level_0.bsp" stays; a longer name is cut to fit the
    // 128-byte field.
    if (startup_options.level)
        std::snprintf(Settings.level_name, sizeof Settings.level_name, "%s", startup_options.level);
    Settings.run_requested = 1;
}

int console_loop(int *exit_code)
{
    *exit_code = 0;
    for (;;) {
        int code = 0;
        // A nonzero return means the host ended, and its code becomes the program's exit code.
        if (console_host->dispatch(&code)) {
            *exit_code = code;
            return 0;
        }
        // A value of -1 means no line was entered; commands wait while a listing is paging, and
        // any typed key shows its next page.
        if (entered_line != -1 && !listing_active)
            console_command();
        if (listing_active && key_typed)
            listing_next_page();
        // The flag is checked after each round, so the command that asked to run finishes first;
        // the console is then destroyed before returning 1.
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
