/*
 * Turns argv into a CommandLine record with getopt_long, checking each option's value as it is
 * read. The first bad value, help or version request stops the scan and returns at once, with
 * `outcome` saying which. Options that survive only fill fields that the caller applies later.
 * map_names_file decides whether a --map value is a path or an archive member name.
 */
#include "shell/command_line.h"

#include <getopt.h>
#include <sys/stat.h>

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/commands.h"

const char *const COMMAND_LINE_USAGE =
    "usage: quintavel [OPTIONS]\n"
    "Starts the developer console; `run` there starts the demonstration.\n"
    "  --pak FILE            the archive to read (default resource.pak here, else\n"
    "                        the installed one)\n"
    "  --map NAME            the level: a member of the archive (default level_0.bsp)\n"
    "  --map FILE.bsp        or a level file, run with the archive's palette and tables\n"
    "                        (a value holding '/' or naming an existing .bsp file)\n"
    "  --mode WxH            frame size, one of 320x200 320x240 400x300 512x384\n"
    "                        640x480 800x600 960x720 1024x768 1280x960 1600x1200\n"
    "  --driver software|accelerated\n"
    "                        the software frame (default) or the accelerated driver\n"
    "  --nosound             no sound\n"
    "  --noclip              collision clipping off\n"
    "  --nolight             lighting off\n"
    "  --clear               clear the frame before each draw\n"
    "  --gamma G             palette gamma, a positive number (default 1.0)\n"
    "  --run                 skip the console: start the demonstration at once\n"
    "  --window              the demonstration in a resizable window, not full screen\n"
    "                        (Alt+Enter switches between the two during the run)\n"
    "  --help                this text\n"
    "  --version             the program's version\n"
    "In the demonstration F11 writes the frame as quintavel-NNNN.png in the\n"
    "working directory.\n";

const char *const COMMAND_LINE_VERSION_TEXT = "quintavel 1.0\n";

namespace {

// Codes start at 256, so no option code can equal a short-option character such as 'h' or ':'. The
// default branch relies on this when it tests optopt against 256.
enum : int {
    OPT_PAK = 256,
    OPT_MAP,
    OPT_MODE,
    OPT_DRIVER,
    OPT_NOSOUND,
    OPT_NOCLIP,
    OPT_NOLIGHT,
    OPT_CLEAR,
    OPT_GAMMA,
    OPT_RUN,
    OPT_WINDOW,
    OPT_HELP,
    OPT_VERSION,
};

// The all-null entry ends the table, as getopt_long requires.
const option OPTIONS[] = {
    {"pak", required_argument, nullptr, OPT_PAK},
    {"map", required_argument, nullptr, OPT_MAP},
    {"mode", required_argument, nullptr, OPT_MODE},
    {"driver", required_argument, nullptr, OPT_DRIVER},
    {"nosound", no_argument, nullptr, OPT_NOSOUND},
    {"noclip", no_argument, nullptr, OPT_NOCLIP},
    {"nolight", no_argument, nullptr, OPT_NOLIGHT},
    {"clear", no_argument, nullptr, OPT_CLEAR},
    {"gamma", required_argument, nullptr, OPT_GAMMA},
    {"run", no_argument, nullptr, OPT_RUN},
    {"window", no_argument, nullptr, OPT_WINDOW},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Marks the line as bad and formats the one-line message, cut to fit `message` (159 characters and
// a terminator); the format attribute lets the compiler check the arguments.
[[gnu::format(printf, 2, 3)]] void bad(CommandLine &line, const char *format, ...)
{
    line.outcome = COMMAND_LINE_BAD;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line.message, sizeof line.message, format, args);
    va_end(args);
}

// Compares the last four characters without regard to case, so "E1.BSP" matches; a name shorter
// than four characters never does.
bool ends_with_bsp(const char *value)
{
    const size_t n = std::strlen(value);
    return n >= 4 && strcasecmp(value + n - 4, ".bsp") == 0;
}

} // namespace

// A '/' alone makes the value a file, even if nothing exists there. A bare name counts as a file
// only if it ends in .bsp and a regular file by that name exists in the working directory;
// otherwise it is an archive member name.
bool map_names_file(const char *value)
{
    if (std::strchr(value, '/'))
        return true;
    struct stat st {};
    return ends_with_bsp(value) && stat(value, &st) == 0 && S_ISREG(st.st_mode);
}

CommandLine command_line_parse(int argc, char **argv)
{
    CommandLine line;
    opterr = 0;  // the messages are ours
    optind = 0;  // a fresh scan, whatever an earlier one left
    for (;;) {
        int index = -1;
        // The leading ':' makes getopt_long return ':' rather than '?' for an option missing its
        // value, so the two cases get different messages.
        const int c = getopt_long(argc, argv, ":h", OPTIONS, &index);
        if (c == -1)
            break;
        const char *value = optarg;
        switch (c) {
        case OPT_PAK:
            // "--pak=" hands getopt_long an empty value; it is refused here rather than stored.
            if (!*value) {
                bad(line, "--pak needs a file name");
                return line;
            }
            line.pak = value;
            break;
        case OPT_MAP:
            line.map_is_file = map_names_file(value);
            // The length limit applies only to member names, which are later copied into
            // Settings.level_name; a file path may be longer.
            if (!*value || (!line.map_is_file && std::strlen(value) >= sizeof Settings.level_name)) {
                bad(line, "--map: the level name is empty or too long");
                return line;
            }
            line.map = value;
            break;
        case OPT_MODE: {
            // A negative result means the text names none of the listed modes.
            const int mode = settings_mode_named(value);
            if (mode < 0) {
                bad(line, "--mode: no screen mode %s", value);
                return line;
            }
            line.choices.mode = mode;
            break;
        }
        case OPT_DRIVER:
            if (std::strcmp(value, "software") == 0)
                line.choices.driver = DRIVER_SOFTWARE;
            else if (std::strcmp(value, "accelerated") == 0)
                line.choices.driver = DRIVER_GLIDE;
            else {
                bad(line, "--driver: %s is neither software nor accelerated", value);
                return line;
            }
            break;
        case OPT_NOSOUND: line.choices.sound = SOUND_OFF; break;
        case OPT_NOCLIP: line.choices.noclip = 1; break;
        case OPT_NOLIGHT: line.choices.nolight = 1; break;
        case OPT_CLEAR: line.choices.buffer_clear = 1; break;
        case OPT_GAMMA: {
            const char *end = nullptr;
            float gamma = 0.0f;
            // Each test removes one kind of bad value: no number at all, trailing text such as
            // "1.5x", zero, negatives and NaN (every comparison with NaN is false), and infinity.
            // For example "2.2" passes, while "0" and "-1" fail the positive test.
            if (!parse_gamma(value, &gamma, &end) || *end != '\0' || !(gamma > 0.0f) || !std::isfinite(gamma)) {
                bad(line, "--gamma: %s is not a positive number", value);
                return line;
            }
            line.choices.gamma = gamma;
            break;
        }
        case OPT_RUN: line.run = 1; break;
        case OPT_WINDOW: line.window = 1; break;
        case 'h':
        // Returns before the remaining options are read, so "--help --bogus" prints help rather
        // than an error.
        case OPT_HELP: line.outcome = COMMAND_LINE_HELP; return line;
        case OPT_VERSION: line.outcome = COMMAND_LINE_VERSION; return line;
        case ':':
            // getopt_long has already stepped past the option that lacks its value, so argv[optind
            // - 1] is that option's word, e.g. "--pak" given last.
            bad(line, "%s needs a value", argv[optind - 1]);
            return line;
        default:
            // An unknown short option is named by its letter; a long one,
            // or one given a value it does not take, by its word.
            if (optopt > 0 && optopt < 256)
                bad(line, "unknown option -%c", optopt);
            else
                bad(line, "bad option %s", argv[optind - 1]);
            return line;
        }
    }
    // getopt_long moves words that are not options to the end, so any stray word is caught here
    // wherever it stood; only the first is named.
    if (optind < argc)
        bad(line, "unexpected argument %s", argv[optind]);
    return line;
}
