// player.h - the player's state, carried from frame to frame.
//
// Positions are level units in engine axes (x right, y down, z forward);
// angles are angle units (1000 to a turn); times are clock readings in
// milliseconds, compared as unsigned 32-bit differences.
#pragma once

#include <cstdint>

struct PlayerState {
    float position[3];  // eye position
    float velocity[3];  // displacement added this frame; y only while clipping is off
    float fall_speed;   // downward displacement from gravity added to y each frame
    float yaw;          // heading; grows without bound
    float pitch;        // look angle, positive looks up
    float pitch_nudge;  // -7..7 while walking forward or back
    float bank;         // -7..7 while strafing; the camera's bank
    float bob_phase;    // head bob, 0..500
    float bob_speed;    // signed step of bob_phase per walking frame
    int32_t on_ground;  // the last ground test found a floor
    int32_t auto_centre;
    int32_t centre_count;
    int32_t walk_frames;
    float friction;     // velocity divisor while coasting
    float gravity;
    uint32_t fall_start;
    uint32_t frame_start;
    uint32_t last_frame;
    uint32_t paused_ms; // time spent in the quit prompt, consumed by the next frame
    int32_t level_started;
};

extern PlayerState player;

// The frame's probe read-outs: -1 when the wall probe hit nothing.
extern float wall_cosine;
extern float floor_cosine;

// Puts the player back to the state at program start (tests and tools).
void player_reset();

// Puts the player at the loaded level's info_player_start: the eye above its
// origin, facing its angle. False, leaving the player where it is (at the
// coordinate origin on a fresh start), when the level has no usable start.
bool player_to_level_start();
