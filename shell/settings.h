// settings.h - the one record through which the console's choices reach the engine.
//
// The console phase writes it; from the start of the run it is read-only, except
// `nolight` (the level loader turns lighting off for a level without light data,
// and the light-table loader for a missing or short light table),
// `show_frame_rate` and `show_debug_info` (the main window's F and P keys).
#pragma once

#include <cstdint>

// Settings.driver: the software frame, or the accelerated (Glide-shaped) path.
enum : int { DRIVER_SOFTWARE = 0, DRIVER_GLIDE = 1 };
// Settings.sound.
enum : int { SOUND_OFF = 0, SOUND_ON = 1 };

struct SettingsRecord {
    int driver;          // DRIVER_SOFTWARE or DRIVER_GLIDE
    int mode;            // index into mode_table
    int screen_width;    // always mode_table[mode].width after apply_settings
    int screen_height;   // always mode_table[mode].height after apply_settings
    int sound;           // SOUND_ON or SOUND_OFF (silent)
    int buffer_clear;    // 1 = clear the frame before drawing
    int noclip;          // 1 = collision clipping off
    int nolight;         // 1 = lighting off
    float gamma;         // palette divisor, applied once at display start-up
    int show_frame_rate; // frame-rate window
    int show_debug_info; // debug read-outs
    int run_requested;   // goes from 0 to 1 only
    char level_name[128];
};

extern SettingsRecord Settings;

struct ScreenMode {
    int width;
    int height;
    const char *text;
};

constexpr int MODE_COUNT = 10;
inline constexpr ScreenMode mode_table[MODE_COUNT] = {
    {320, 200, "320x200"},   {320, 240, "320x240"},   {400, 300, "400x300"},
    {512, 384, "512x384"},   {640, 480, "640x480"},   {800, 600, "800x600"},
    {960, 720, "960x720"},   {1024, 768, "1024x768"}, {1280, 960, "1280x960"},
    {1600, 1200, "1600x1200"},
};
// The modes named where the program chooses one itself: the default, and the
// two the accelerated driver offers.
constexpr int MODE_320X240 = 1;
constexpr int MODE_640X480 = 4;
constexpr int MODE_800X600 = 5;

// Puts the record back into its state before start-up: driver, mode, sound and
// the screen size zero, every other field at its default.
void settings_reset();

// Settings.mode, and the screen size from mode_table; a mode outside the table
// changes nothing.
void settings_set_mode(int mode);

// The index in mode_table of the mode written `text` ("640x480"), or -1.
int settings_mode_named(const char *text);

// The mode a driver runs `mode` in: the accelerated driver offers only
// 640x480 and 800x600, and moves any other mode to the nearer of the two.
constexpr int settings_mode_for_driver(int driver, int mode)
{
    if (driver != DRIVER_GLIDE || mode == MODE_640X480 || mode == MODE_800X600)
        return mode;
    return mode < MODE_640X480 ? MODE_640X480 : MODE_800X600;
}

// The console's choices, for a run started without the console (the tools and
// the tests): the record is reset, then takes these.
struct RunSettings {
    int driver = DRIVER_SOFTWARE;
    int mode = MODE_320X240;
    int sound = SOUND_ON;
    int buffer_clear = 0;
    int noclip = 0;
    int nolight = 0;
    float gamma = 1.0f;
};
void settings_for_run(const RunSettings &choices);
