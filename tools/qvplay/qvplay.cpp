// qvplay - runs the run phase headless: the game, the frame driver and its
// overlays on the headless platform, frame by frame with a stepped clock and
// a key script. Prints one line of player state per frame; can write frames
// as PNG files and the mixed sound as a WAV file. The same options and script
// give the same output, byte for byte.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "assets/palette.h"
#include "game/game.h"
#include "level/level.h"
#include "game/player.h"
#include "game/weapon.h"
#include "platform/headless.h"
#include "script.h"
#include "shell/app.h"
#include "shell/fatal.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "tools/common/colour_tables.h"
#include "tools/common/pak_writer.h"
#include "tools/common/png.h"
#include "tools/common/run_archive.h"
#include "tools/common/tool_args.h"
#include "tools/common/tool_output.h"
#include "video/display.h"

namespace {

// The largest --keys script read (a script is a few lines of text).
constexpr uint64_t KEY_SCRIPT_MAX_BYTES = 1 << 20;

const char usage[] =
    "usage: qvplay [options]\n"
    "  --pak FILE       archive to run from (default resource.pak here, else the\n"
    "                   installed one)\n"
    "  --level NAME     level member (default level_0.bsp)\n"
    "  --bsp FILE       run a level file instead, with the archive's other members\n"
    "  --palette FILE   a 768-byte palette instead of the archive's (--palette6,\n"
    "                   --palette8: its levels are 6-bit or 8-bit; default: detect)\n"
    "  --light-table FILE, --colormap FILE   the light table instead of the\n"
    "                   archive's (a colormap: 64 rows of 256, row 0 brightest)\n"
    "  --mode WxH       screen mode, one of the console's (default 320x240)\n"
    "  --noclip --nolight --clear --nosound   the console's switches\n"
    "  --gamma G        palette gamma (default 1.0)\n"
    "  --start          accepted for old scripts: every run starts at the level's\n"
    "                   info_player_start (the origin when it has none)\n"
    "  --frames N       frames to run (default 100)\n"
    "  --frame-ms MS    clock step per frame (default 16)\n"
    "  --keys FILE      key script (see docs/qvplay.md)\n"
    "  --png DIR        write frames as DIR/frame_NNNNN.png (DIR must exist)\n"
    "  --every K        with --png: every K-th frame (default 1)\n"
    "  --wav FILE       write the mixed sound of the run\n";

struct Options {
    std::string pak; // "" = resource.pak here, else the installed one
    std::string level = "level_0.bsp";
    std::string bsp;       // a level file to run instead of a member
    ColourSources colours; // files that replace the archive's palette and tables
    bool level_given = false;
    int mode = 1;
    bool noclip = false, nolight = false, clear = false, nosound = false;
    float gamma = 1.0f;
    int frames = 100;
    uint32_t frame_ms = 16;
    std::string keys, png, wav;
    int every = 1;
};

Options options;
std::vector<KeyRule> rules;
std::vector<int> script_keys;
int frame = 0;          // the frame being run
bool held[256] = {};    // script state of the previous frame
int presents_seen = 0;
size_t sounds_seen = 0; // sound starts already printed


void parse_options(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                tool_usage_exit(arg + " needs a value", usage);
            return argv[++i];
        };
        long n = 0;
        if (arg == "--pak")
            options.pak = value();
        else if (arg == "--bsp")
            options.bsp = value();
        else if (arg == "--palette")
            options.colours.palette = value();
        else if (arg == "--palette6")
            options.colours.palette_depth = PaletteDepth::bits6;
        else if (arg == "--palette8")
            options.colours.palette_depth = PaletteDepth::bits8;
        else if (arg == "--light-table")
            options.colours.light_table = value();
        else if (arg == "--colormap")
            options.colours.colormap = value();
        else if (arg == "--level") {
            options.level_given = true;
            options.level = value();
            if (options.level.empty() || options.level.size() >= sizeof Settings.level_name)
                tool_usage_exit("level name empty or too long", usage);
        } else if (arg == "--mode") {
            const std::string mode = value();
            options.mode = settings_mode_named(mode.c_str());
            if (options.mode < 0)
                tool_usage_exit("no screen mode " + mode, usage);
        } else if (arg == "--noclip")
            options.noclip = true;
        else if (arg == "--nolight")
            options.nolight = true;
        else if (arg == "--clear")
            options.clear = true;
        else if (arg == "--nosound")
            options.nosound = true;
        else if (arg == "--start") {
            // the default now
        }
        else if (arg == "--gamma") {
            const char *text = value();
            char *end = nullptr;
            options.gamma = std::strtof(text, &end);
            if (end == text || *end != '\0' || !(options.gamma > 0))
                tool_usage_exit("gamma must be a positive number", usage);
        } else if (arg == "--frames") {
            if (!tool_parse_int(value(), 0, 10000000, &n))
                tool_usage_exit("bad --frames", usage);
            options.frames = int(n);
        } else if (arg == "--frame-ms") {
            if (!tool_parse_int(value(), 0, 100000, &n))
                tool_usage_exit("bad --frame-ms", usage);
            options.frame_ms = uint32_t(n);
        } else if (arg == "--keys")
            options.keys = value();
        else if (arg == "--png")
            options.png = value();
        else if (arg == "--every") {
            if (!tool_parse_int(value(), 1, 10000000, &n))
                tool_usage_exit("bad --every", usage);
            options.every = int(n);
        } else if (arg == "--wav")
            options.wav = value();
        else if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else
            tool_usage_exit("unknown option " + arg, usage);
    }
    // The clock moves at most a step a frame: a run whose sound a WAV file
    // could not hold is refused before it starts.
    if (!options.wav.empty() &&
        uint64_t(options.frames) * options.frame_ms * HEADLESS_MIX_RATE / 1000 > HEADLESS_WAV_MAX_SAMPLES)
        tool_usage_exit("--wav: " + std::to_string(options.frames) + " frames of " + std::to_string(options.frame_ms) +
                    " ms make more sound than a WAV file can hold (" + std::to_string(HEADLESS_WAV_MAX_SAMPLES) +
                    " samples)", usage);
    if (options.level_given && !options.bsp.empty())
        tool_usage_exit("give at most one of --level and --bsp", usage);
    if (!options.colours.light_table.empty() && !options.colours.colormap.empty())
        tool_usage_exit("give at most one of --light-table and --colormap", usage);
    // Frames are written only into a folder that is there and writable:
    // better to refuse at once than to run and lose every frame.
    if (!options.png.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(options.png, error) || access(options.png.c_str(), W_OK | X_OK) != 0) {
            tool_complain("--png " + options.png + ": not a folder this program can write into");
            std::exit(2);
        }
    }
}

// The clip slots started since the last line, as " sounds 2,6" (a buffer
// that two slots share is named by its first slot).
std::string new_sounds()
{
    const std::vector<HeadlessSoundEvent> &events = headless_sound_events();
    std::string text;
    for (; sounds_seen < events.size(); sounds_seen++) {
        int slot = -1;
        for (int s = 0; s < CLIP_COUNT && slot < 0; s++)
            if (clip_table[s] == events[sounds_seen].sound)
                slot = s;
        text += (text.empty() ? " sounds " : ",") + std::to_string(slot);
    }
    return text;
}

// The state line of a frame.
void print_state()
{
    const PlayerState &p = player;
    std::printf("frame %d t %u pos %.4f %.4f %.4f yaw %.4f pitch %.4f ground %d fall %.4f shots %d%s%s\n", frame,
                unsigned(time_now() - headless_start_time()), double(p.position[0]), double(p.position[1]),
                double(p.position[2]), double(p.yaw), double(p.pitch), int(p.on_ground), double(p.fall_speed),
                int(weapon.shots_fired), paused ? " paused" : "", new_sounds().c_str());
}

void write_png_if_due()
{
    if (options.png.empty() || frame % options.every != 0)
        return;
    const uint8_t *pixels = headless_presented_frame();
    if (!pixels || int(headless_present_count()) == presents_seen)
        return;
    presents_seen = int(headless_present_count());
    const int w = headless_display_width(), h = headless_display_height();
    const uint8_t(*pal)[4] = headless_presented_palette();
    uint8_t rgb[256 * 3];
    for (size_t i = 0; i < 256; i++)
        for (size_t c = 0; c < 3; c++)
            rgb[3 * i + c] = pal[i][c];
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%05d.png", frame);
    std::string error;
    if (!png_write_indexed(options.png + name, w, h, std::span<const uint8_t>(pixels, size_t(w) * size_t(h)), rgb, error)) {
        tool_complain(error);
        process_exit(1);
    }
}

// Moves the script to `frame`: the keys it holds, and a key-down message for
// every key that goes down.
void apply_script()
{
    for (int vk : script_keys) {
        const bool down = script_holds(rules, frame, vk);
        if (down && !held[vk])
            headless_post(MSG_KEYDOWN, vk);
        if (down != held[vk])
            headless_key(vk, down);
        held[vk] = down;
    }
}

// Last words on every ending: the sound of the run; and a run that would end
// well ends with status 1 when its sound or its lines did not all get out.
void finish(int code)
{
    bool lost = !tool_output_ok("qvplay");
    if (!options.wav.empty() && headless_write_wav(options.wav.c_str()) != 0) {
        tool_complain("cannot write " + options.wav);
        lost = true;
    }
    if (lost && code == 0) {
        std::fflush(stderr);
        std::_Exit(1);
    }
}

// While the quit prompt waits for its answer, time passes frame by frame.
void pump_while_waiting()
{
    print_state();
    frame++;
    if (frame >= options.frames) {
        tool_complain("the run ended in the quit prompt");
        process_exit(0);
    }
    headless_advance(options.frame_ms);
    apply_script();
}

} // namespace

int main(int argc, char **argv)
{
    tool_start("qvplay");
    parse_options(argc, argv);
    if (!options.keys.empty()) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!pak_file_read(options.keys, bytes, error, KEY_SCRIPT_MAX_BYTES))
            tool_usage_exit(error, usage);
        if (!script_parse(std::string(bytes.begin(), bytes.end()), rules, error))
            tool_usage_exit(options.keys + ": " + error, usage);
    }
    script_keys = script_all_keys();

    // The console's choices.
    RunSettings choices;
    choices.mode = options.mode;
    choices.sound = options.nosound ? SOUND_OFF : SOUND_ON;
    choices.buffer_clear = options.clear;
    choices.noclip = options.noclip;
    choices.nolight = options.nolight;
    choices.gamma = options.gamma;
    settings_for_run(choices);
    Settings.run_requested = 1;

    headless_reset();
    platform_use(headless_platform());
    process_set_exit_hook(finish);
    if (!options.bsp.empty() || colour_sources_given(options.colours))
        run_archive_make(options.pak, options.colours, options.bsp, options.level);
    else
        pak_set_path(options.pak.empty() ? nullptr : options.pak.c_str());
    std::snprintf(Settings.level_name, sizeof Settings.level_name, "%s", options.level.c_str());
    if (pak_read_directory() != 0) // the reader has said which file and why
        fatal_error("Unable to read RESOURCE.PAK header!");
    if (!run_phase_start())
        process_exit(0);
    headless_set_pump(pump_while_waiting);
    headless_post(MSG_ACTIVATE, 1);

    // The program's own idle loop, a pass a frame: the clock moves first and
    // an inactive run draws nothing instead of sleeping.
    for (frame = 0; frame < options.frames; frame++) {
        headless_advance(options.frame_ms);
        apply_script();
        int code = 0;
        if (run_pass(&code) == RUN_QUIT)
            process_exit(code);
        print_state();
        write_png_if_due();
    }
    // Like every ending of the run: the tables stay as they are.
    process_exit(0);
}
