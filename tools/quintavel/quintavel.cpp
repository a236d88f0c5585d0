// quintavel - the program a user runs: the developer console on the desktop,
// then the full-screen demonstration.
//
// Reads "resource.pak" (and, for help, "quintavel.hlp") from the working
// directory, or the installed ones when it has none. The command line (shell/command_line.h) may name another
// archive or a level file, set what the console's commands set, skip the
// console and run in a window. Exit codes: 0 for every ordinary ending, 1
// after a fatal error or Yes to the sound question, 2 for a bad command
// line. SIGINT, SIGTERM and SIGHUP end it in either phase, its windows closed, as that signal does (a
// shell reports 130, 143 and 129).
//
// For tests: with QUINTAVEL_CONSOLE_DUMP=FILE set, the console's fifteen
// visible lines (colour code first) are written to FILE whenever they change.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/pak.h"
#include "platform/glide/gl_device.h"
#include "platform/gtk/gtk_host.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/signals.h"
#include "platform/sdl/sdl_window.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/console.h"
#include "shell/fatal.h"
#include "shell/startup.h"
#include "tools/common/run_archive.h"

namespace {

const char *dump_path = nullptr;
char dumped[CONSOLE_VISIBLE][CONSOLE_USED];

void dump_console()
{
    static bool written = false;
    bool same = written;
    for (int i = 0; i < CONSOLE_VISIBLE && same; i++)
        same = std::memcmp(dumped[i], console_text[i], CONSOLE_USED) == 0;
    if (same)
        return;
    written = true;
    for (int i = 0; i < CONSOLE_VISIBLE; i++)
        std::memcpy(dumped[i], console_text[i], CONSOLE_USED);
    char temp[4096];
    std::snprintf(temp, sizeof temp, "%s.tmp", dump_path);
    std::FILE *f = std::fopen(temp, "w");
    if (!f)
        return;
    for (int i = 0; i < CONSOLE_VISIBLE; i++) {
        int n = CONSOLE_USED;
        while (n > 0 && console_text[i][n - 1] == ' ')
            n--;
        std::fprintf(f, "%.*s\n", n, console_text[i]);
    }
    std::fclose(f);
    std::rename(temp, dump_path);
}

ConsoleHost dumping_host;

int dump_dispatch(int *exit_code)
{
    int quit = gtk_console_host()->dispatch(exit_code);
    dump_console();
    return quit;
}

// Dialogs are GTK's; the full-screen window gets the keyboard back after one.
int desktop_message_box(const char *text, const char *caption, int kind)
{
    int answer = gtk_message_box(text, caption, kind);
    sdl_display_take_focus();
    return answer;
}

// After a fatal error's box: no window of ours stays behind.
void close_windows(const char *) { console_host->destroy(); }

} // namespace

int main(int argc, char **argv)
{
    const CommandLine line = command_line_parse(argc, argv);
    switch (line.outcome) {
    case COMMAND_LINE_HELP:
        std::fputs(COMMAND_LINE_USAGE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case COMMAND_LINE_VERSION:
        std::fputs(COMMAND_LINE_VERSION_TEXT, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case COMMAND_LINE_BAD:
        std::fprintf(stderr, "quintavel: %s\n%s", line.message, COMMAND_LINE_USAGE);
        return 2;
    default:
        break;
    }
    startup_options.choices = line.choices;
    startup_options.run_at_once = line.run;
    sdl_window_set_windowed(line.window != 0);

    // First, so that the console's loop watches for them from the start.
    signals_install();
    // The full-screen window is found by its class ("quintavel").
    setenv("SDL_VIDEO_X11_WMCLASS", "quintavel", 0);

    if (!sdl_platform_init())
        return 0;
    static Platform desktop = *sdl_platform();
    desktop.message_box = desktop_message_box;
    platform_use(&desktop);
    // The accelerated driver draws through OpenGL.
    glide_opengl_install();
    fatal_set_reporter(close_windows);

    if (!gtk_host_init()) {
        // No desktop to show the console on.
        std::fprintf(stderr, "quintavel: cannot open the display for the console window\n");
    }
    console_host_use(gtk_console_host());
    dump_path = std::getenv("QUINTAVEL_CONSOLE_DUMP");
    if (dump_path && *dump_path) {
        dumping_host = *gtk_console_host();
        dumping_host.dispatch = dump_dispatch;
        console_host_use(&dumping_host);
    }

    // The archive, and the level: a member, or a file run with the
    // archive's other members (failures are the run's fatal errors).
    static std::string level;
    if (line.map && line.map_is_file) {
        run_archive_make(line.pak ? line.pak : "", ColourSources{}, line.map, level);
        startup_options.level = level.c_str();
    } else {
        if (line.pak)
            pak_set_path(line.pak);
        startup_options.level = line.map;
    }
    return quintavel_main();
}
