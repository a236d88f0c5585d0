// shotgun.h - the four weapon frames (tools only).
//
// A double-barrelled shotgun as the player holds it: barrels running from the
// bottom centre of the screen towards its middle, an engraved steel action at
// the bottom and a wooden fore-end, idle and firing (with a muzzle flash).
// The small pair ("shotgun1.bsh" idle, "shotgun3.bsh" firing) is drawn for
// 320-pixel-wide screens, the large pair ("shotgun0.bsh", "shotgun2.bsh") for
// the wider modes; both fit a 320 x 200 screen wherever the game puts them.
//
// The game draws the firing frame with its next-to-last row on the screen's
// last row, and the idle frame with its lowest third below the screen edge
// (lifted by the walking bob, pushed down by the recoil). The frames are cut
// from one picture of the gun so that, at rest, the gun in either frame lies
// on the same screen rows.
#pragma once

#include <cstdint>
#include <span>

#include "content/common.h"

struct ShotgunFrames {
    IndexedImage idle;
    IndexedImage firing;
};

// Draws the pair for a screen `screen_width` x `screen_height` (the geometry
// scales with the width). The model is textured and shaded in the default
// palette (`own`, with its light table) and the result matched to `target`.
ShotgunFrames shotgun_frames(int screen_width, int screen_height, const PaletteMatcher &own,
                             std::span<const uint8_t> light_table, const PaletteMatcher &target);

// The screen the small pair is drawn for, and the large pair.
constexpr int SHOTGUN_SMALL_WIDTH = 320, SHOTGUN_SMALL_HEIGHT = 200;
constexpr int SHOTGUN_LARGE_WIDTH = 448, SHOTGUN_LARGE_HEIGHT = 280;

