// headless_console.h - the console host without a window.
//
// For tests: messages come from a script queue, painted rows are kept as the
// last text and colour painted at each row position, help requests and the
// window's life are recorded. When the queue runs dry, dispatch reports the
// quit message with HEADLESS_CONSOLE_STARVED instead of waiting for ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console_host.h"

constexpr int HEADLESS_CONSOLE_STARVED = -99;

const ConsoleHost *headless_console_host();

// Forgets everything; the desktop becomes width x height.
void headless_console_reset(int desktop_width = 1024, int desktop_height = 768);
void headless_console_fail_create(bool fail);

// Script: characters ('\r' is Enter, '\b' Backspace), menu choices, blinks,
// the user closing the window.
void headless_console_type(const std::string &text);
void headless_console_char(int code);
void headless_console_menu(int id);
void headless_console_timer();
void headless_console_close();
int headless_console_queued();

// The window.
bool headless_console_created();
bool headless_console_destroyed();
struct HeadlessConsoleWindow {
    std::string title;
    int x, y, width, height;
};
HeadlessConsoleWindow headless_console_window();
int headless_console_timer_period(); // 0 until started

// What was painted: one record per paint_text call, and the last text and
// colour painted at each text row (row = (y - 1) / 17, for rows 0..15).
struct HeadlessPaint {
    int x, y;
    uint32_t rgb;
    std::string text;
};
const std::vector<HeadlessPaint> &headless_console_paints();
void headless_console_clear_paints();
std::string headless_console_row_text(int row); // "" when never painted
uint32_t headless_console_row_colour(int row);

// Help documents asked for, in order.
const std::vector<std::string> &headless_console_help_requests();
