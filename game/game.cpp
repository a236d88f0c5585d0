#include "game/game.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/movement.h"
#include "game/player.h"
#include "game/weapon.h"
#include "level/level.h"
#include "math/matrix.h"
#include "platform/platform.h"
#include "raster/bitmap.h"
#include "raster/fixed.h"
#include "raster/sprites.h"
#include "render/camera.h"
#include "render/world.h"
#include "shell/fatal.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "video/glide_display.h"

void game_reset()
{
    player_reset();
    weapon_reset();
}

GameKeys game_poll_keys()
{
    GameKeys k;
    k.left = key_down(VK_LEFT);
    k.right = key_down(VK_RIGHT);
    k.up = key_down(VK_UP);
    k.down = key_down(VK_DOWN);
    k.alt = key_down(VK_MENU);
    k.shift = key_down(VK_SHIFT);
    k.ctrl = key_down(VK_CONTROL);
    k.look_up = key_down(VK_DELETE);
    k.look_down = key_down(VK_NEXT);
    k.centre = key_down(VK_END);
    return k;
}

namespace {

void level_start()
{
    PlayerState &p = player;
    p.level_started = 1;
    if (level_load(Settings.level_name) != 0)
        fatal_error("Unable to read map file!");
    for (int slot = 0; slot < CLIP_COUNT; slot++)
        clip_table[slot] = sound_load(clip_members[slot]);
    sound_play_looping(clip_table[CLIP_AMBIENT]);
    // Levels made elsewhere seldom hold the coordinate origin: the player
    // starts at the level's own start when it has one.
    player_to_level_start();
    p.last_frame = time_now();
}

// Adds an impulse of `step` level units along `heading` (angle units).
void impulse(float heading, double step)
{
    const double r = angle_to_radians(heading);
    player.velocity[0] = float(double(player.velocity[0]) + std::sin(r) * step);
    player.velocity[2] = float(double(player.velocity[2]) + std::cos(r) * step);
}

// An angle for the renderer: truncated to a whole unit, then the remainder
// modulo 1000 with the sign of the dividend (-1250 gives -250). Done in
// double, which holds every float exactly, so that a heading grown past the
// int32 range still reaches the camera defined.
float camera_angle(float angle) { return float(std::fmod(std::trunc(double(angle)), 1000.0)); }

} // namespace

void game_frame()
{
    PlayerState &p = player;
    const int W = Settings.screen_width, H = Settings.screen_height;

    // 1-2. Level start and the weapon frames, once.
    if (!p.level_started)
        level_start();
    if (!weapon.weapon_frames[0])
        weapon_load_frames();

    // 3. Timing; the quit prompt's pause does not count.
    p.frame_start = time_now();
    const float dt = float(int32_t(p.frame_start - p.last_frame - p.paused_ms));
    p.last_frame = p.frame_start;

    // 4. The bob step keeps its sign and follows the frame time.
    p.bob_speed = p.bob_speed >= 0 ? 0.5f * dt : -0.5f * dt;

    // 5. Movement keys; opposite pairs cancel.
    const GameKeys keys = game_poll_keys();
    bool strafe_left = keys.left && keys.alt;
    bool strafe_right = keys.right && keys.alt;
    bool forward = keys.up;
    bool back = keys.down;
    if (strafe_left && strafe_right)
        strafe_left = strafe_right = false;
    if (forward && back)
        forward = back = false;

    // 6. Walking on the ground, or coasting with friction.
    const bool walking = (strafe_left || strafe_right || forward || back) && p.on_ground;
    movement_walk_or_coast(walking);

    // 7. Factors.
    const float air = p.on_ground ? 1.0f : 0.3f;
    const float speed = keys.shift ? 1.5f : 1.0f;
    const double turn = double(dt) / 2.5 * speed;
    const double step = double(dt) / 4.5 * speed * air;

    // 8. The key table, in order.
    if (keys.left && !keys.alt)
        p.yaw = float(double(p.yaw) - turn);
    if (strafe_left) {
        impulse(p.yaw - 250, step);
        if (p.bank < 7)
            p.bank += 1;
    }
    if (keys.right && !keys.alt)
        p.yaw = float(double(p.yaw) + turn);
    if (strafe_right) {
        impulse(p.yaw + 250, step);
        if (p.bank > -7)
            p.bank -= 1;
    }
    if (keys.look_up) {
        if (p.pitch < 170)
            p.pitch = float(double(p.pitch) + turn);
        p.auto_centre = 0;
        p.centre_count = 0;
    }
    if (keys.look_down) {
        if (p.pitch > -170)
            p.pitch = float(double(p.pitch) - turn);
        p.auto_centre = 0;
        p.centre_count = 0;
    }
    if (keys.centre)
        p.auto_centre = 1;
    if (forward) {
        impulse(p.yaw, step);
        if (p.pitch_nudge > -7)
            p.pitch_nudge -= 1;
        if (Settings.noclip)
            p.velocity[1] = float(double(p.velocity[1]) -
                                  std::sin(angle_to_radians(p.pitch)) * (double(dt) / 4.5) * speed);
    }
    if (back) {
        impulse(p.yaw, -step);
        if (p.pitch_nudge < 7)
            p.pitch_nudge += 1;
        if (Settings.noclip)
            p.velocity[1] = float(double(p.velocity[1]) +
                                  std::sin(angle_to_radians(p.pitch)) * (double(dt) / 4.5) * speed);
    }

    // 9. Decays while no impulse of the kind was applied.
    if (!strafe_left && !strafe_right)
        p.bank = float(p.bank / 1.1);
    if (!forward && !back)
        p.pitch_nudge = float(p.pitch_nudge / 1.1);

    // 10-11. Wall probe (a read-out only) and the move.
    wall_cosine = -1;
    if (!Settings.noclip && !back && !strafe_left && !strafe_right)
        movement_wall_probe();
    movement_move();

    // 12. Pitch centring.
    if (p.auto_centre)
        p.pitch = float(p.pitch / 2.0);
    else if (p.centre_count > 20 && !Settings.noclip)
        p.auto_centre = 1;

    // 13. Head bob: 0 to 500 and back while walking, settling otherwise.
    if (walking) {
        p.bob_phase += p.bob_speed;
        if (p.bob_phase > 500) {
            p.bob_phase = 500;
            p.bob_speed = -std::fabs(p.bob_speed);
        } else if (p.bob_phase < 0) {
            p.bob_phase = 0;
            p.bob_speed = std::fabs(p.bob_speed);
        }
    } else {
        p.bob_phase = float(p.bob_phase / 1.1);
    }

    // 14. The camera.
    Camera.x = p.position[0];
    Camera.z = p.position[2];
    Camera.y = p.on_ground ? float(double(p.position[1]) - 3 * std::sin(angle_to_radians(p.bob_phase)))
                           : p.position[1];
    Camera.pitch = camera_angle(p.pitch + p.pitch_nudge);
    Camera.yaw = camera_angle(p.yaw);
    Camera.roll = 0;
    Camera.bank = p.bank;

    // 15. Clearing: (W * H) / 4 words of palette index 0.
    if (Settings.buffer_clear && Settings.driver == DRIVER_GLIDE)
        glide_frame_clear();
    else if (Settings.buffer_clear && frame_bitmap && frame_bitmap->pixels)
        std::memset(frame_bitmap->pixels, 0, size_t(W) * size_t(H) / 4 * 4);

    // 16. The level.
    render_world();
    // The 2D drawing of the frame goes into the accelerated driver's frame buffer.
    if (Settings.driver == DRIVER_GLIDE)
        lfb_lock();

    // 18-20. Impact, weapon, fire latch.
    weapon_draw_impact();
    weapon_draw(dt, keys.ctrl && !keys.alt);
    weapon_release_latch(keys.ctrl);

    // 21. Debug read-outs.
    if (Settings.show_debug_info) {
        print_text_at(2, H - 12, 0, "X=%i,Y=%i,Z=%i", float_to_int_sat(p.position[0]), float_to_int_sat(p.position[1]),
                      float_to_int_sat(p.position[2]));
        if (wall_cosine != -1)
            print_text(1, 1, "COS(X)=%f", double(wall_cosine));
    }

    // 22. Ground test, landing and gravity.
    if (!Settings.noclip && movement_ground_test())
        print_text_at(W - text_width("COS(Y)=%f", double(floor_cosine)) - 3, H - 12, 1, "COS(Y)=%f",
                      double(floor_cosine));

    // 23. The pause has been accounted for.
    p.paused_ms = 0;
}
