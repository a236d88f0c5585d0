/*
 * Implements a console host with no window, for tests. Every host operation reads or writes one
 * shared record, and the headless_console_* functions let a test script the input and inspect what
 * came out. Scripted messages wait in a queue; dispatch hands them one at a time to the procedure
 * that create registered, and ends the loop on a posted quit or an empty queue. Every paint is
 * logged, and the last one at each text row is also kept.
 */
#include "platform/headless_console.h"

#include <deque>

namespace {

// Only sixteen text rows are tracked; paints at other positions are logged but kept for no row.
constexpr int ROWS = 16;

struct HeadlessConsole {
    int desktop_width = 1024, desktop_height = 768;
    bool fail_create = false;
    bool created = false, destroyed = false;
    HeadlessConsoleWindow window{};
    ConsoleProc proc = nullptr;
    int timer_period = 0;
    std::deque<ConsoleMessage> queue;
    bool quit_posted = false;
    int quit_code = 0;
    std::vector<HeadlessPaint> paints;
    std::string row_text[ROWS];
    uint32_t row_colour[ROWS]{};
    std::vector<std::string> help;
};

HeadlessConsole &state()
{
    // A function-local static, so it is built on first use, whatever the order in which globals
    // start.
    static HeadlessConsole s;
    return s;
}

void hc_desktop_size(int *width, int *height)
{
    *width = state().desktop_width;
    *height = state().desktop_height;
}

int hc_create(const char *title, int x, int y, int width, int height, ConsoleProc proc)
{
    HeadlessConsole &s = state();
    if (s.fail_create)
        return 0;
    s.created = true;
    s.destroyed = false;
    // A null title is stored as empty text.
    s.window = {title ? title : "", x, y, width, height};
    s.proc = proc;
    // The procedure hears CONSOLE_MSG_CREATE before create returns, so it can paint or start the
    // timer from there.
    if (proc)
        proc({CONSOLE_MSG_CREATE, 0});
    return 1;
}

void hc_paint_text(int x, int y, uint32_t rgb, const char *text, int length)
{
    HeadlessConsole &s = state();
    std::string t = length > 0 ? std::string(text, size_t(length)) : std::string();
    s.paints.push_back({x, y, rgb, t});
    // Rows sit 17 pixels apart from y = 1. For example, y = 35 gives (35 - 1) / 17 = 2, which is
    // row 2. y = 36 leaves a remainder and is only logged. y = 273 would be row 16, past the last,
    // and is also only logged.
    if (y >= 1 && (y - 1) % 17 == 0 && (y - 1) / 17 < ROWS) {
        s.row_text[(y - 1) / 17] = t;
        s.row_colour[(y - 1) / 17] = rgb;
    }
}

void hc_start_timer(int period_ms) { state().timer_period = period_ms; }

int hc_dispatch(int *exit_code)
{
    HeadlessConsole &s = state();
    // A posted quit wins over queued messages and is reported once. A return of 1 ends the loop,
    // with the code in *exit_code.
    if (s.quit_posted) {
        s.quit_posted = false;
        *exit_code = s.quit_code;
        return 1;
    }
    // An empty queue ends the loop rather than blocking, so a script that runs out stops the
    // program.
    if (s.queue.empty()) {
        *exit_code = HEADLESS_CONSOLE_STARVED;
        return 1;
    }
    ConsoleMessage m = s.queue.front();
    s.queue.pop_front();
    // Destroyed is set before the procedure runs, so a destroy() called from inside it returns at
    // once and the message is not sent twice; a second close is dropped.
    if (m.type == CONSOLE_MSG_DESTROY) {
        // The user closed the window: it goes away as destroy() does.
        if (s.created && !s.destroyed) {
            s.destroyed = true;
            if (s.proc)
                s.proc(m);
        }
        return 0;
    }
    // Messages before create or after destruction reach no procedure.
    if (s.proc && s.created && !s.destroyed)
        s.proc(m);
    return 0;
}

void hc_post_quit(int exit_code)
{
    state().quit_posted = true;
    state().quit_code = exit_code;
}

void hc_destroy()
{
    HeadlessConsole &s = state();
    // Only the first destroy after a create reaches the procedure.
    if (!s.created || s.destroyed)
        return;
    s.destroyed = true;
    if (s.proc)
        s.proc({CONSOLE_MSG_DESTROY, 0});
}

void hc_open_help(const char *path) { state().help.push_back(path ? path : ""); }

// Aggregate initialisation is positional, so the entries follow the order of ConsoleHost's fields.
const ConsoleHost host = {
    "headless",  hc_desktop_size, hc_create,   hc_paint_text, hc_start_timer,
    hc_dispatch, hc_post_quit,    hc_destroy,  hc_open_help,
};

} // namespace

const ConsoleHost *headless_console_host() { return &host; }

// This host is in use by default, and console_host_use(nullptr) returns to it.
const ConsoleHost *console_host = &host;

void console_host_use(const ConsoleHost *chosen) { console_host = chosen ? chosen : &host; }

void headless_console_reset(int desktop_width, int desktop_height)
{
    // Value-initialised through the default constructor rather than with
    // `HeadlessConsole{}`: GCC 12 at -O3 reports the members of that aggregate
    // temporary as maybe-uninitialized when it is destroyed.
    state() = HeadlessConsole();
    // The reset has already cleared the queue, paints, rows and the create-failure flag; only the
    // desktop size is set afterwards.
    state().desktop_width = desktop_width;
    state().desktop_height = desktop_height;
}

void headless_console_fail_create(bool fail) { state().fail_create = fail; }

void headless_console_char(int code) { state().queue.push_back({CONSOLE_MSG_CHAR, code}); }

void headless_console_type(const std::string &text)
{
    // Going through unsigned char makes bytes above 127 arrive as codes 128..255, not negative
    // ones.
    for (char c : text)
        headless_console_char(static_cast<unsigned char>(c));
}

void headless_console_menu(int id) { state().queue.push_back({CONSOLE_MSG_COMMAND, id}); }
void headless_console_timer() { state().queue.push_back({CONSOLE_MSG_TIMER, 0}); }
void headless_console_close() { state().queue.push_back({CONSOLE_MSG_DESTROY, 0}); }
int headless_console_queued() { return int(state().queue.size()); }

bool headless_console_created() { return state().created; }
bool headless_console_destroyed() { return state().destroyed; }
HeadlessConsoleWindow headless_console_window() { return state().window; }
int headless_console_timer_period() { return state().timer_period; }

const std::vector<HeadlessPaint> &headless_console_paints() { return state().paints; }
void headless_console_clear_paints() { state().paints.clear(); }

std::string headless_console_row_text(int row)
{
    // Rows outside 0..15 read as empty text; their colour reads as 0.
    return row >= 0 && row < ROWS ? state().row_text[row] : std::string();
}

uint32_t headless_console_row_colour(int row) { return row >= 0 && row < ROWS ? state().row_colour[row] : 0; }

const std::vector<std::string> &headless_console_help_requests() { return state().help; }
