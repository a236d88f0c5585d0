#include "game/player.h"

#include <cstdio>
#include <cstring>

#include "level/level.h"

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
GameStart game_start;
float wall_cosine = -1;
float floor_cosine = 0;

void player_reset()
{
    player = player_initial;
    wall_cosine = -1;
    floor_cosine = 0;
}

bool level_player_start(float out[3])
{
    if (!level.loaded || !level.entities)
        return false;
    // Entities: { "key" "value" ... } blocks. Find the block whose classname
    // is info_player_start and read its origin.
    const char *s = level.entities;
    while ((s = std::strchr(s, '{')) != nullptr) {
        const char *end = std::strchr(s, '}');
        if (!end)
            return false;
        bool is_start = false;
        float origin[3];
        bool have_origin = false;
        const char *q = s;
        char key[64], value[128];
        for (;;) {
            // Next quoted key and value inside the block.
            const char *k0 = std::strchr(q, '"');
            if (!k0 || k0 > end)
                break;
            const char *k1 = std::strchr(k0 + 1, '"');
            if (!k1 || k1 > end)
                break;
            const char *v0 = std::strchr(k1 + 1, '"');
            if (!v0 || v0 > end)
                break;
            const char *v1 = std::strchr(v0 + 1, '"');
            if (!v1 || v1 > end)
                break;
            std::snprintf(key, sizeof key, "%.*s", int(k1 - k0 - 1), k0 + 1);
            std::snprintf(value, sizeof value, "%.*s", int(v1 - v0 - 1), v0 + 1);
            if (std::strcmp(key, "classname") == 0 && std::strcmp(value, "info_player_start") == 0)
                is_start = true;
            if (std::strcmp(key, "origin") == 0)
                have_origin = std::sscanf(value, "%f %f %f", &origin[0], &origin[1], &origin[2]) == 3;
            q = v1 + 1;
        }
        if (is_start && have_origin) {
            out[0] = origin[0];
            out[1] = -origin[2];
            out[2] = origin[1];
            return true;
        }
        s = end + 1;
    }
    return false;
}
