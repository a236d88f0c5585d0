// startup.h - the program's two-phase life: the console phase, in which the
// user makes the settings, and the run phase that follows `run`.
#pragma once

#include "shell/settings.h"

// How apply_settings lays out its report (kinds 0 and 1 are the console's
// about screen): at start-up (white, then a prompt), for a menu choice (on a
// new line, green, then a prompt), for a typed command (green; the command
// loop writes the prompt).
enum : int { REPORT_STARTUP = 2, REPORT_MENU = 3, REPORT_COMMAND = 4 };
// apply_settings' "keep the current value".
constexpr int SETTING_KEEP = -1;

// Sets the driver (DRIVER_*), the screen mode (0..9 in mode_table) and sound
// (SOUND_*) of Settings; SETTING_KEEP keeps a value. Writes the settings
// report on the console as `kind` (REPORT_*) says. The accelerated driver
// only offers 640x480 and 800x600: other modes are moved to the nearer of the
// two. Always repaints the console.
void apply_settings(int kind, int driver, int mode, int sound);

// What the program starts with: the defaults, or what its command line
// chose (shell/command_line.h), set before quintavel_main. The console
// starts with these settings and reports them; with `run_at_once` there is no
// console and the run starts on them.
struct StartupOptions {
    RunSettings choices;
    const char *level = nullptr; // null: the default level
    int run_at_once = 0;
};
extern StartupOptions startup_options;

// The start-up settings without the console, for `run_at_once`: reads the
// archive directory (a failure is fatal) and makes the settings as the
// console would have made them, the run requested.
void startup_without_console();

// The console phase: reads the archive directory (a failure is fatal), opens
// the console, writes the banner and the default settings, then runs the
// console loop. Returns 1 when the user asked to run (the console is gone by
// then), or 0 with the program's exit code in `exit_code` (the user quit, or
// the console could not be made).
int console_phase(int *exit_code);
// Its two halves: everything up to the first prompt (0 when the console could
// not be made), and the loop.
int console_start();
int console_loop(int *exit_code);
