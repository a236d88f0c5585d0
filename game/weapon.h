// weapon.h - the shotgun sprite, the shot, the impact specks and the
// collision line.
//
// Ctrl fires: the firing frame shows for one frame, a shot sound plays
// (alternating between two buffers), a ray is cast along the view and where
// it meets the level a cloud of specks in eight colours flickers for 350 ms
// with the impact coordinates on row 1. The idle frame recoils down and
// settles back, bobbing with the walk. The impact point itself (impact_visible,
// impact_point and its projection) is shared with the renderer (render/world.h).
#pragma once

#include <cstdint>

#include "level/level.h"

// How long an impact shows, in milliseconds.
constexpr uint32_t IMPACT_SHOW_MS = 350;
// Side of the largest speck a tile holds (its 3996-byte store).
constexpr int SPECK_MAX_SIZE = 63;

struct WeaponState {
    uint8_t *weapon_frames[2]; // 0 idle, 1 firing; .bsh images
    int32_t weapon_height;     // rows of the idle frame
    float recoil;              // downward offset of the idle frame, pixels
    int32_t fire_latch;        // set by a shot; while set Ctrl does not fire
    int32_t next_shot_clip;    // CLIP_SHOT_A or CLIP_SHOT_B
    uint32_t impact_time;      // clock reading of the last hitting shot
    const FaceRecord *impact_face;
    int32_t shots_fired; // shots of the run so far (read-outs of tools)
};

extern WeaponState weapon;

// Step 2 of the frame: loads the two frames for the screen width (fatal when
// either is missing or truncated) and hides the impact.
void weapon_load_frames();
// Step 18: the specks and the collision line while an impact shows.
void weapon_draw_impact();
// Step 19: a shot when `fire` (Ctrl without Alt) and the latch is open,
// otherwise the idle frame with bob and recoil.
void weapon_draw(float dt, bool fire);
// Step 20: the latch opens once Ctrl is up and the recoil has settled.
void weapon_release_latch(bool ctrl_held);

// A size x size square of colour 0..7 at (x, y); size 0 draws 1. A square
// that would cross the screen's border is dropped, not clipped.
void draw_speck(int x, int y, int size, int colour);

// The row of the idle frame's top at rest (no bob, no recoil) on a screen
// `screen_h` high, for a frame `frame_h` rows high: a third of it hangs below
// the screen. The content tools cut the frame to match.
constexpr int weapon_rest_y(int screen_h, int frame_h) { return screen_h - frame_h + frame_h / 3 + 1; }

// Speck size for an impact at view depth `depth` on a screen `width` wide:
// 17 * 17 / depth, at least 2 away from the 320-pixel modes.
int speck_size(float depth, int width);

// Frees the frames and clears the state (tests and tools).
void weapon_reset();
