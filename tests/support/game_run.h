// game_run.h - a whole run on the headless platform, for tests.
//
// Installs an archive, resets every module of the run to its start state,
// opens sound and the display and drives game frames or whole frame-driver
// passes with the clock moved by the caller. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "assets/palette.h"
#include "game/game.h"
#include "game/player.h"
#include "game/weapon.h"
#include "level/level.h"
#include "platform/headless.h"
#include "raster/bitmap.h"
#include "raster/sprites.h"
#include "shell/frame_driver.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "tests/support/game_archive.h"
#include "tests/support/temp_pak.h"
#include "video/display.h"

// Starts a run on `members` at screen mode `mode` with the clock at `clock`;
// `configure`, when given, changes the settings before anything opens.
// False (with a test failure) when a step fails.
inline bool run_start(const std::vector<PakMember> &members, int mode = 1, uint32_t clock = HEADLESS_START_MS,
                      void (*configure)() = nullptr)
{
    RunSettings choices;
    choices.mode = mode;
    settings_for_run(choices);
    if (configure)
        configure();
    headless_reset(clock);
    platform_use(headless_platform());
    sound_reset();
    game_reset();
    frame_driver_reset();
    random_reset();
    if (install_pak(members) != 0) {
        ADD_FAILURE() << "archive not readable";
        return false;
    }
    if (sound_init() != 1 || display_init() != 1) {
        ADD_FAILURE() << "sound or display did not open";
        return false;
    }
    frame_rate_start();
    return true;
}

inline void run_end()
{
    display_shutdown();
    if (frame_bitmap) {
        bitmap_free(frame_bitmap);
        frame_bitmap = nullptr;
    }
    frame_driver_reset();
    game_reset();
    level_unload();
    sound_reset();
    headless_reset();
    settings_reset();
}

// One game frame `ms` after the previous clock reading.
inline void game_step(uint32_t ms)
{
    headless_advance(ms);
    frame_begin_software();
    game_frame();
    frame_present();
}

// One pass of the frame driver `ms` after the previous clock reading.
inline void driver_step(uint32_t ms)
{
    headless_advance(ms);
    frame_driver();
}

inline void hold(std::initializer_list<int> keys, bool down = true)
{
    for (int vk : keys)
        headless_key(vk, down);
}

// Number of recorded starts of `buffer` (0 never matches: failed clips play nothing).
inline int plays_of(SoundBuffer buffer)
{
    int n = 0;
    for (const HeadlessSoundEvent &e : headless_sound_events())
        n += e.sound == buffer;
    return n;
}
