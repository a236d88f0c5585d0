#include "shell/commands.h"

#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "assets/pak.h"
#include "platform/data_files.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"

const char *const HELP_FILE = "quintavel.hlp";

// Fills one static buffer and returns it; every call writes the same buffer again.
const char *help_file_path()
{
    static char path[4096];
    data_file_locate(HELP_FILE, path, sizeof path);
    return path;
}

int listing_active = 0;
int listing_position = 0;
int listing_page_lines = 0;

namespace {

// Working text: a word or a formatted line, 99 characters and a terminator.
constexpr int WORK_SIZE = CONSOLE_USED;

// A message line: written at column 0 of the current line, then a new line.
void message(const char *text)
{
    console_write(0, text);
    console_newline();
}

// Copies the word of `line` that starts at `from` (up to a space or column
// 100) into `out`, and returns the column after it.
int copy_word(const char *line, int from, char (&out)[WORK_SIZE])
{
    int n = 0;
    int column = from;
    while (column < CONSOLE_USED && line[column] != ' ' && n < WORK_SIZE - 1)
        out[n++] = line[column++];
    out[n] = '\0';
    return column;
}

// The message is chosen by the new value. For noclip and nolight a set flag means the feature is
// off, so their "on" text reads OFF.
void toggle(int *flag, const char *now_on, const char *now_off)
{
    *flag = !*flag;
    message(*flag ? now_on : now_off);
}

// Up to three alias words; unused slots are null, which find_command skips.
struct Command {
    const char *words[3];
    int action;
};

enum : int {
    CMD_QUIT,
    CMD_ABOUT,
    CMD_SOFTWARE,
    CMD_GLIDE,
    CMD_MODE, // + mode index
    // The MODE_COUNT mode actions sit in one run, so mode index i is CMD_MODE + i; e.g. "640x480"
    // maps to CMD_MODE + 4, and run_command subtracts CMD_MODE to get mode 4 back.
    CMD_GAMMA = CMD_MODE + MODE_COUNT,
    CMD_RUN,
    CMD_MEM,
    CMD_NOSOUND,
    CMD_SOUND,
    CMD_CLEAR,
    CMD_CLIP,
    CMD_LIGHT,
    CMD_MAP,
    CMD_DIR,
    CMD_HELP,
};

constexpr Command COMMANDS[] = {
    {{"exit", "quit"}, CMD_QUIT},
    {{"about"}, CMD_ABOUT},
    {{"software", "directx", "directdraw"}, CMD_SOFTWARE},
    {{"glide", "3dfx", "accelerated"}, CMD_GLIDE},
    {{"320x200", "320*200"}, CMD_MODE + 0},
    {{"320x240", "320*240"}, CMD_MODE + 1},
    {{"400x300", "400*300"}, CMD_MODE + 2},
    {{"512x384", "512*384"}, CMD_MODE + 3},
    {{"640x480", "640*480"}, CMD_MODE + 4},
    {{"800x600", "800*600"}, CMD_MODE + 5},
    {{"960x720", "960*720"}, CMD_MODE + 6},
    {{"1024x768", "1024*768"}, CMD_MODE + 7},
    {{"1280x960", "1280*960"}, CMD_MODE + 8},
    {{"1600x1200", "1600*1200"}, CMD_MODE + 9},
    {{"gamma"}, CMD_GAMMA},
    {{"run", "go"}, CMD_RUN},
    {{"_globalmemorystatus", "mem"}, CMD_MEM},
    {{"nosound", "silence"}, CMD_NOSOUND},
    {{"sound", "directsound"}, CMD_SOUND},
    {{"bufferclear", "clear"}, CMD_CLEAR},
    {{"noclip", "clip"}, CMD_CLIP},
    {{"nolight", "light"}, CMD_LIGHT},
    {{"map", "bsp"}, CMD_MAP},
    {{"dir", "pak"}, CMD_DIR},
    {{"help", "winhelp"}, CMD_HELP},
};

// Linear search in table order. -1 for an unknown word falls to run_command's default branch,
// which prints "Unknown command".
int find_command(const char *word)
{
    for (const Command &c : COMMANDS)
        for (const char *w : c.words)
            if (w && std::strcmp(w, word) == 0)
                return c.action;
    return -1;
}

void run_command(int action, const char *argument)
{
    // Mode actions are matched by range before the switch, since they have no cases of their own.
    if (action >= CMD_MODE && action < CMD_MODE + MODE_COUNT) {
        apply_settings(REPORT_COMMAND, SETTING_KEEP, action - CMD_MODE, SETTING_KEEP);
        return;
    }
    switch (action) {
    case CMD_QUIT:
        console_host->post_quit(0);
        break;
    case CMD_ABOUT:
        console_about(ABOUT_COMMAND);
        break;
    case CMD_SOFTWARE:
        apply_settings(REPORT_COMMAND, DRIVER_SOFTWARE, SETTING_KEEP, SETTING_KEEP);
        break;
    case CMD_GLIDE:
        apply_settings(REPORT_COMMAND, DRIVER_GLIDE, SETTING_KEEP, SETTING_KEEP);
        break;
    case CMD_GAMMA:
        // A word that is not a number is not a gamma: the value stays, and
        // the console answers as it does every word it cannot use.
        if (argument && !parse_gamma(argument, &Settings.gamma))
            message("cUnknown command");
        break;
    case CMD_RUN:
        // Only flags the request; nothing starts from here.
        Settings.run_requested = 1;
        break;
    case CMD_MEM: {
        MemoryStatus status{};
        memory_status(&status);
        memory_report(status);
        break;
    }
    case CMD_NOSOUND:
        apply_settings(REPORT_COMMAND, SETTING_KEEP, SETTING_KEEP, SOUND_OFF);
        break;
    case CMD_SOUND:
        apply_settings(REPORT_COMMAND, SETTING_KEEP, SETTING_KEEP, SOUND_ON);
        break;
    case CMD_CLEAR:
        toggle(&Settings.buffer_clear, "cClear ON", "cClear OFF");
        break;
    case CMD_CLIP:
        toggle(&Settings.noclip, "cClip OFF", "cClip ON");
        break;
    case CMD_LIGHT:
        toggle(&Settings.nolight, "cLighting OFF", "cLighting ON");
        break;
    case CMD_MAP:
        // "map" with no argument changes nothing and prints nothing.
        if (argument)
            choose_level(argument);
        break;
    case CMD_DIR:
        // Only arms the listing. console_command then skips the prompt while listing_active is
        // set, and the pages come from listing_next_page.
        listing_active = 1;
        listing_position = 0;
        break;
    case CMD_HELP:
        console_host->open_help(help_file_path());
        break;
    default:
        message("cUnknown command");
        break;
    }
}

} // namespace

void choose_level(const char *argument)
{
    // A name too long for level_name is cut to fit, and the lookup below checks the cut name.
    std::snprintf(Settings.level_name, sizeof Settings.level_name, "%s", argument);
    if (pak_find(Settings.level_name) < 0)
        message("c!!!!!!!!!! Warning !!!!!!!!!! Specified BSP level unreachable.");
}

bool parse_gamma(const char *text, float *gamma, const char **end)
{
    // Built once on first use. If newlocale fails it yields 0, and the number is read with strtod
    // under whatever locale is current.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    char *stop = nullptr;
    const double value = c_locale ? strtod_l(text, &stop, c_locale) : std::strtod(text, &stop);
    if (end)
        *end = stop;
    // strtod leaves `stop` at `text` when it converts nothing, which is the only failure reported;
    // a huge value is still accepted.
    if (stop == text)
        return false;
    *gamma = static_cast<float>(value);
    return true;
}

void memory_report(const MemoryStatus &s)
{
    char line[WORK_SIZE];
    const struct {
        const char *format;
        uint64_t value;
    } lines[] = {
        {"cMemory in use: %" PRIu64 "%%", s.load_percent},
        {"cPhysical memory: %" PRIu64 " bytes", s.total_physical},
        {"cFree physical memory: %" PRIu64 " bytes", s.free_physical},
        {"cPaging file: %" PRIu64 " bytes", s.total_paging},
        {"cFree paging file: %" PRIu64 " bytes", s.free_paging},
        {"cUser address space: %" PRIu64 " bytes", s.total_virtual},
        {"cFree user space: %" PRIu64 " bytes", s.free_virtual},
    };
    for (const auto &l : lines) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // Every format comes from the literal table above, which is why the non-literal warning is
        // silenced; each line is cut to 99 characters.
        std::snprintf(line, sizeof line, l.format, l.value);
#pragma GCC diagnostic pop
        message(line);
    }
}

void console_command()
{
    const char *line = console_text[CONSOLE_ENTERED];
    // Column 2 is the cursor position straight after the prompt, so Enter on an empty line runs
    // nothing and only writes a new prompt.
    if (console_column != 2) {
        char word[WORK_SIZE];
        // Column 2 skips the colour code and the '>' of the prompt.
        int column = copy_word(line, 2, word);
        if (word[0] != '\0') {
            // Lower-cases ASCII letters only; the argument keeps its case.
            for (char *c = word; *c; c++)
                if (*c >= 'A' && *c <= 'Z')
                    *c = char(*c - 'A' + 'a');
            // The unused part of a line is blanks up to column 100, so reaching 100 here means no
            // argument; only one argument word is taken, and further words are ignored.
            while (column < CONSOLE_USED && line[column] == ' ')
                column++;
            char argument[WORK_SIZE];
            bool has_argument = column < CONSOLE_USED;
            if (has_argument)
                copy_word(line, column, argument);
            run_command(find_command(word), has_argument ? argument : nullptr);
        }
    }
    // While a listing runs, entered_line stays set and no prompt is written; listing_next_page
    // uses entered_line to recognise its first page.
    if (!listing_active) {
        entered_line = -1;
        console_prompt();
        console_draw(0);
    }
}

void listing_next_page()
{
    // Cleared so that the next page waits for another key.
    key_typed = 0;
    // On the first page, Enter has already moved output to a fresh line. Later pages blank the
    // cursor left after "Press any key to continue..." and start a new line.
    if (entered_line != -1) {
        entered_line = -1;
    } else {
        console_cursor_cell() = ' ';
        console_newline();
    }
    while (listing_position < pak_entry_count) {
        const PakEntry &entry = pak_directory[listing_position];
        char text[WORK_SIZE];
        // The name is at most 255 characters: the line is cut, never overrun.
        int length = std::snprintf(text, sizeof text, "%.*s [%" PRIu32 " bytes]", PAK_NAME_SIZE - 1, entry.name,
                                   entry.size);
        // snprintf returns a negative value on failure and the untruncated length on success, so
        // the length is clamped into 0..99 to match what text holds.
        if (length < 0)
            length = 0;
        if (length > WORK_SIZE - 1)
            length = WORK_SIZE - 1;
        const char *bsp = std::strstr(text, ".bsp");
        char *row = console_text[console_line];
        // A line whose kept text contains ".bsp" before its last four characters is painted white,
        // any other green.
        row[0] = bsp && bsp - text < length - 4 ? 'h' : 'c';
        // Copies after the colour code without a terminator; the row stays blank-padded beyond the
        // copied text.
        std::memcpy(row + 1, text, size_t(length));
        console_newline();
        listing_position++;
        // listing_page_lines runs 0..13, so each page holds LISTING_PAGE entries; e.g. 30 entries
        // show as pages of 14, 14 and 2.
        if (listing_page_lines == LISTING_PAGE - 1) {
            listing_page_lines = 0;
            break;
        }
        listing_page_lines++;
    }
    if (listing_position < pak_entry_count) {
        console_write(0, "gPress any key to continue..._");
        // The text is 29 characters after its colour code, so column 29 is its trailing '_', which
        // the blink timer then toggles.
        console_column = 29;
    } else {
        listing_page_lines = 0;
        listing_active = 0;
        console_prompt();
    }
    console_draw(0);
}

void commands_reset()
{
    listing_active = 0;
    listing_position = 0;
    listing_page_lines = 0;
}
