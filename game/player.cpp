#include "game/player.h"

#include "level/entities.h"

// The state at program start.
static constexpr PlayerState player_initial = {
    {0, 0, 0}, // position
    {0, 0, 0}, // velocity
    0,         // fall_speed
    0,         // yaw
    0,         // pitch
    0,         // pitch_nudge
    0,         // bank
    20.0f,     // bob_phase
    0,         // bob_speed
    1,         // on_ground
    1,         // auto_centre
    0,         // centre_count
    0,         // walk_frames
    1.0f,      // friction
    9.8f,      // gravity
    0,         // fall_start
    0,         // frame_start
    0,         // last_frame
    0,         // paused_ms
    0,         // level_started
};

PlayerState player = player_initial;
float wall_cosine = -1;
float floor_cosine = 0;

void player_reset()
{
    player = player_initial;
    wall_cosine = -1;
    floor_cosine = 0;
}

bool player_to_level_start()
{
    PlayerStart start;
    if (!level_find_player_start(start))
        return false;
    player_start_eye(start, player.position, &player.yaw);
    return true;
}
