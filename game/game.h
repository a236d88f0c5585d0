// game.h - the game frame: timing, keys, movement, camera, drawing, ground.
//
// game_frame is the whole game logic of one displayed frame. The frame
// driver calls it once per frame except while the quit prompt shows; it does
// not present the frame. On its first call it loads the level and the seven
// sound clips and starts the ambience.
#pragma once

#include <cstdint>

#include "game/player.h"

void game_frame();

// Puts the player, the weapon and the impact back to their state at program
// start (tests and tools). The level stays loaded.
void game_reset();

// The keys the game frame polls, read once per frame so that every step of
// the frame sees the same state.
struct GameKeys {
    bool left, right, up, down;
    bool alt, shift, ctrl;
    bool look_up, look_down, centre;
};
GameKeys game_poll_keys();
