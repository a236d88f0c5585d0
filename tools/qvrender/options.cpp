// options.cpp - qvrender's command line.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/settings.h"
#include "tools/common/tool_args.h"
#include "tools/common/tool_output.h"
#include "tools/qvrender/qvrender.h"

namespace qvrender {

namespace {

// Printed only for --help; errors print the short hint instead.
constexpr const char *USAGE =
    "usage: qvrender (--pak FILE --level NAME | --bsp FILE --palette FILE) [options]\n"
    "\n"
    "Renders one frame of a level with the software renderer and writes it as PNG.\n"
    "\n"
    "Level:\n"
    "  --pak FILE            resource archive to read the level (and, unless given\n"
    "                        below, \"game palette.pal\" and \"light table.raw\") from\n"
    "  --level NAME          level member of the archive (default level_0.bsp)\n"
    "  --bsp FILE            a level file (Quake BSP version 29)\n"
    "Colours:\n"
    "  --palette FILE        768-byte palette\n"
    "  --palette6, --palette8  its levels are 6-bit (0..63) or 8-bit (0..255);\n"
    "                        by default 8-bit when some value exceeds 63\n"
    "  --light-table FILE    65536-byte light table (256 light levels x 256 colours)\n"
    "  --colormap FILE       64 x 256 colormap (row 0 brightest) to make the light\n"
    "                        table from; without either the table is computed\n"
    "                        from the palette\n"
    "  --nolight             draw unlit\n"
    "View:\n"
    "  --camera X,Y,Z,YAW,PITCH[,BANK]  eye in engine axes (X right, Y down,\n"
    "                        Z forward), angles in angle units (1000 to a turn)\n"
    "  --start               eye 22 units above the first info_player_start,\n"
    "                        facing its angle (default: the origin, angles 0)\n"
    "  --mode WxH            screen mode, one of 320x200 320x240 400x300 512x384\n"
    "                        640x480 800x600 960x720 1024x768 1280x960 1600x1200\n"
    "                        (default 320x200)\n"
    "Output:\n"
    "  --out FILE.png        write the frame (palette applied)\n"
    "  --bench N             render N frames turning a full circle of yaw in N\n"
    "                        steps from the camera; print per frame and as medians\n"
    "                        the time of render_world, faces and polygons drawn,\n"
    "                        spans and pixels written, overdraw, and the time of\n"
    "                        a plain memset of the frame\n"
    "  --repeat K            time each bench frame K times, keep the fastest (default 3)\n"
    "  --threads N           threads drawing the software frame (default: one per\n"
    "                        core; 1 draws on one thread)\n"
    "  --glide               also draw through the accelerated driver (OpenGL in a\n"
    "                        window; modes 320x200 320x240 512x384 640x480 800x600\n"
    "                        960x720): --out writes its frame instead, --bench\n"
    "                        times both drivers on the same camera path\n"
    "  --help                this text\n";


const char *const HELP_HINT = "Try 'qvrender --help'.\n";

// On failure out is left unchanged; because lo and hi are ints, the accepted long always fits in
// an int.
bool parse_int(const std::string &text, int lo, int hi, int &out)
{
    long v = 0;
    if (!tool_parse_int(text.c_str(), lo, hi, &v))
        return false;
    out = int(v);
    return true;
}

// Five numbers, or six with the bank; the bank defaults to 0.
bool parse_camera(const std::string &text, float out[6])
{
    // Reads comma-separated numbers with strtof, and the text may end only after the fifth or
    // sixth number. "1,2,3,0,0" gives a bank of 0 and "1,2,3,0,0,5" gives a bank of 5. "1,2,3,0"
    // fails at its end, and "1,2,3,0,0,5," fails after the loop. Infinities and NaN are refused,
    // and on failure out may be partly written.
    const char *p = text.c_str();
    // Set first because the five-number form returns before out[5] is reached.
    out[5] = 0;
    for (int i = 0; i < 6; i++) {
        char *end = nullptr;
        float v = std::strtof(p, &end);
        if (end == p || !std::isfinite(v))
            return false;
        out[i] = v;
        p = end;
        if (i >= 4 && *p == '\0')
            return true;
        if (*p != ',')
            return false;
        p++;
    }
    return false;
}

} // namespace

Options parse_options(int argc, char **argv)
{
    Options o;
    bool have_level = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        bool inline_value = false;
        // Only arguments that start with "--" are split, at their first '='. So "--mode=320x240"
        // gives "--mode" with a value, and "--level=" gives an empty inline value.
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inline_value = true;
            }
        }
        // An inline value wins; otherwise the next argument is consumed and i moves past it, so a
        // value that looks like an option, as in "--out --glide", is taken as the file name.
        auto take = [&]() -> std::string {
            if (inline_value)
                return value;
            if (i + 1 >= argc)
                tool_usage_exit(arg + " needs a value", HELP_HINT);
            return argv[++i];
        };
        // Switches refuse an inline value, so "--glide=1" is an error.
        auto no_value = [&]() {
            if (inline_value)
                tool_usage_exit(arg + " takes no value", HELP_HINT);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (arg == "--pak") {
            o.pak = take();
        } else if (arg == "--level") {
            o.level_name = take();
            have_level = true;
        } else if (arg == "--bsp") {
            o.bsp = take();
        } else if (arg == "--palette") {
            o.colours.palette = take();
        } else if (arg == "--palette6") {
            no_value();
            o.colours.palette_depth = PaletteDepth::bits6;
        } else if (arg == "--palette8") {
            no_value();
            o.colours.palette_depth = PaletteDepth::bits8;
        } else if (arg == "--light-table") {
            o.colours.light_table = take();
        } else if (arg == "--colormap") {
            o.colours.colormap = take();
        } else if (arg == "--nolight") {
            no_value();
            o.nolight = true;
        } else if (arg == "--camera") {
            if (!parse_camera(take(), o.camera))
                tool_usage_exit("--camera wants X,Y,Z,YAW,PITCH[,BANK] (five or six numbers)", HELP_HINT);
            o.camera_given = true;
        } else if (arg == "--start") {
            no_value();
            o.start = true;
        } else if (arg == "--mode") {
            std::string mode = take();
            o.mode = settings_mode_named(mode.c_str());
            if (o.mode < 0)
                tool_usage_exit("unknown mode '" + mode + "' (see --help for the ten modes)", HELP_HINT);
        } else if (arg == "--out") {
            o.out = take();
        } else if (arg == "--glide") {
            no_value();
            o.glide = true;
        } else if (arg == "--bench") {
            if (!parse_int(take(), 1, 100000, o.bench))
                tool_usage_exit("--bench wants a frame count from 1 to 100000", HELP_HINT);
        } else if (arg == "--threads") {
            if (!parse_int(take(), 1, 256, o.threads))
                tool_usage_exit("--threads wants a count from 1 to 256", HELP_HINT);
        } else if (arg == "--repeat") {
            if (!parse_int(take(), 1, 1000, o.repeat))
                tool_usage_exit("--repeat wants a count from 1 to 1000", HELP_HINT);
        } else {
            // The message quotes the argument as given, including any "=value" part.
            tool_usage_exit("unknown argument '" + std::string(argv[i]) + "'", HELP_HINT);
        }
    }
    // Refuses both when neither source is given and when both are.
    if (o.pak.empty() == o.bsp.empty())
        tool_usage_exit("give exactly one of --pak and --bsp", HELP_HINT);
    // have_level records an explicit --level because level_name already holds a default.
    if (have_level && o.pak.empty())
        tool_usage_exit("--level needs --pak", HELP_HINT);
    // Without an archive there is no palette member to fall back on.
    if (!o.bsp.empty() && o.colours.palette.empty())
        tool_usage_exit("--bsp needs --palette", HELP_HINT);
    if (!o.colours.light_table.empty() && !o.colours.colormap.empty())
        tool_usage_exit("give at most one of --light-table and --colormap", HELP_HINT);
    if (o.start && o.camera_given)
        tool_usage_exit("give at most one of --camera and --start", HELP_HINT);
    // A run with neither output would only load the level, so it is refused.
    if (o.out.empty() && o.bench == 0)
        tool_usage_exit("nothing to do: give --out or --bench", HELP_HINT);
    return o;
}

} // namespace qvrender
