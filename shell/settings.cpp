/*
 * Holds the one global settings record, which starts from a fixed default, and the helpers that
 * pick a screen mode from mode_table by index or by its text. settings_for_run resets the record
 * and then copies a RunSettings into it, routing the mode through settings_set_mode so that the
 * screen size comes from the table entry.
 */
#include "shell/settings.h"

#include <cstring>

// The record before start-up.
static constexpr SettingsRecord SETTINGS_DEFAULT = {
    0, 0, 0, 0, 0, // driver, mode, screen size and sound wait for apply_settings
    0,             // buffer_clear
    0,             // noclip
    0,             // nolight
    1.0f,          // gamma
    1,             // show_frame_rate
    0,             // show_debug_info
    0,             // run_requested
    "level_0.bsp",
};

SettingsRecord Settings = SETTINGS_DEFAULT;

void settings_reset() { Settings = SETTINGS_DEFAULT; }

// The match is exact and case-sensitive, so "640X480" or "640x480 " gives -1.
int settings_mode_named(const char *text)
{
    for (int m = 0; m < MODE_COUNT; m++)
        if (std::strcmp(text, mode_table[m].text) == 0)
            return m;
    return -1;
}

void settings_set_mode(int mode)
{
    // A rejected mode leaves mode and both screen sizes as they were.
    if (mode < 0 || mode >= MODE_COUNT)
        return;
    Settings.mode = mode;
    Settings.screen_width = mode_table[mode].width;
    Settings.screen_height = mode_table[mode].height;
}

void settings_for_run(const RunSettings &choices)
{
    settings_reset();
    Settings.driver = choices.driver;
    // The mode is not mapped for the driver here, so callers map it first. After the reset, a mode
    // outside the table leaves mode 0 and a zero screen size.
    settings_set_mode(choices.mode);
    Settings.sound = choices.sound;
    Settings.buffer_clear = choices.buffer_clear;
    Settings.noclip = choices.noclip;
    Settings.nolight = choices.nolight;
    Settings.gamma = choices.gamma;
}
