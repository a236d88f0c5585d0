#include "shell/settings.h"

#include <cstring>

SettingsRecord Settings = {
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

void settings_reset()
{
    SettingsRecord fresh = {};
    fresh.gamma = 1.0f;
    fresh.show_frame_rate = 1;
    std::strcpy(fresh.level_name, "level_0.bsp");
    Settings = fresh;
}
