// command_line.h - the program's command line, GNU style:
//
//     quintavel [OPTIONS]
//
// Each option sets what the matching console command sets, so the console
// starts with those settings, shows them and can still change them (see
// shell/startup.h). Without options the program starts as it always has.
#pragma once

#include "shell/settings.h"

// What a command line asks for.
enum : int {
    COMMAND_LINE_START = 0,   // start the program with the options
    COMMAND_LINE_HELP = 1,    // --help: the usage on stdout, exit code 0
    COMMAND_LINE_VERSION = 2, // --version: the version on stdout, exit code 0
    COMMAND_LINE_BAD = 3,     // a bad option: `message`, the usage on stderr, exit code 2
};

struct CommandLine {
    int outcome = COMMAND_LINE_START;
    char message[160] = {}; // COMMAND_LINE_BAD: what is wrong, one line
    const char *pak = nullptr; // --pak FILE (null: resource.pak)
    const char *map = nullptr; // --map NAME or FILE.bsp (null: the default level)
    int map_is_file = 0;       // --map names a level file, not an archive member
    RunSettings choices;       // --driver --mode --nosound --noclip --nolight --clear --gamma
    int run = 0;               // --run: no console, the run starts at once
    int window = 0;            // --window: the run in a desktop window
};

// Reads the options of argv[1..argc-1] (argv is reordered, as getopt_long
// does). Writes nothing; an option given twice counts as its last time.
CommandLine command_line_parse(int argc, char **argv);

// Whether a --map value names a level file rather than an archive member:
// it holds a '/', or it is an existing file whose name ends in ".bsp".
bool map_names_file(const char *value);

// The usage text (--help) and the version line (--version).
extern const char *const COMMAND_LINE_USAGE;
extern const char *const COMMAND_LINE_VERSION_TEXT;
