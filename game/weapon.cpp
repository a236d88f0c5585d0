/*
 * Draws the shotgun and the specks where its shots land, and casts each shot into the level. A
 * frame calls weapon_draw_impact, then weapon_draw, then weapon_release_latch. A shot sets the
 * latch, the recoil and, on a hit, the impact point and time that weapon_draw_impact reads. The
 * idle frame then settles, and the latch reopens only once the recoil is small and Ctrl is up. The
 * speck tiles are built on first use and shared by every speck: each draw rewrites a tile's size
 * bytes.
 */
#include "game/weapon.h"

#include <cmath>
#include <cstdlib>

#include "assets/image.h"
#include "assets/palette.h"
#include "game/movement.h"
#include "game/player.h"
#include "math/matrix.h"
#include "platform/platform.h"
#include "raster/bitmap.h"
#include "raster/fixed.h"
#include "raster/sprites.h"
#include "render/world.h"
#include "shell/fatal.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "video/glide_display.h"

WeaponState weapon;

namespace {

// There are eight tiles, one per speck colour. Each is a square image filled with its palette
// index, large enough for the biggest speck.
constexpr int SPECK_TILE_BYTES = 4000;
uint8_t speck_tiles[8][SPECK_TILE_BYTES];
// The accelerated driver's tiles: the same squares in 16-bit 1555 pixels
// (the same pixel count, so twice the bytes).
uint16_t speck_tiles_1555[8][SPECK_TILE_BYTES];
bool speck_tiles_built = false;

void build_speck_tiles()
{
    for (int c = 0; c < 8; c++) {
        // The fill starts after the header bytes, which draw_speck rewrites for each square.
        for (int i = IMAGE_HEADER_SIZE; i < SPECK_TILE_BYTES; i++)
            speck_tiles[c][i] = uint8_t(c);
        // Halving the header size in 16-bit pixels keeps the header bytes the same when the tile
        // is read as bytes.
        for (int i = IMAGE_HEADER_SIZE / 2; i < SPECK_TILE_BYTES; i++)
            speck_tiles_1555[c][i] = uint16_t(c * 0x0421); // grey c of 31, alpha bit clear
    }
    speck_tiles_built = true;
}

// Draws an image of the frame with transparency; draw_image keeps it inside
// the frame, so a weapon frame that reaches below the screen loses its lower
// rows and one wholly outside draws nothing.
void draw_sprite(int x, int y, const uint8_t *image)
{
    draw_frame_image(x, y, image, 1);
}

uint8_t *load_frame(const char *member)
{
    uint8_t *image = image_load(member);
    if (!image)
        fatal_error("Unable to load double barrelled shotgun frames!");
    // A missing image is fatal, so each slot of weapon_frames holds a loaded frame once loading
    // returns.
    return frame_image(image);
}

} // namespace

void weapon_reset()
{
    // Freeing null does nothing, so a reset before any load is harmless.
    std::free(weapon.weapon_frames[0]);
    std::free(weapon.weapon_frames[1]);
    weapon = WeaponState{};
    // The impact globals are shared with the renderer and are not part of WeaponState, so they are
    // cleared separately.
    impact_visible = 0;
    for (float &v : impact_point)
        v = 0;
    impact_screen_x = impact_screen_y = impact_depth = 0;
}

void weapon_load_frames()
{
    // The 320-wide modes use the odd-numbered files; every other width uses the even ones.
    const bool narrow = Settings.screen_width == 320;
    const char *names[2] = {narrow ? "shotgun1.bsh" : "shotgun0.bsh", narrow ? "shotgun3.bsh" : "shotgun2.bsh"};
    for (int slot = 0; slot < 2; slot++) {
        uint8_t *image = load_frame(names[slot]);
        // Only the idle frame's height is kept, because bob, recoil and rest position are all
        // measured from it.
        if (slot == 0)
            weapon.weapon_height = image_height(image);
        weapon.weapon_frames[slot] = image;
    }
    impact_visible = 0;
}

void draw_speck(int x, int y, int size, int colour)
{
    if (!speck_tiles_built)
        build_speck_tiles();
    if (size <= 0)
        size = 1;
    if (size > SPECK_MAX_SIZE)
        size = SPECK_MAX_SIZE; // a tile holds no larger square
    const int w = Settings.screen_width, h = Settings.screen_height;
    // A square that would cross any edge is skipped whole. For example, with w = 640 and size 4, x
    // = 637 is dropped because it is past 636.
    if (x < 0 || y < 0 || x > w - size || y > h - size)
        return;
    // The Glide driver takes the 1555 tile, reinterpreted as bytes so both paths share
    // draw_frame_image.
    uint8_t *tile = Settings.driver == DRIVER_GLIDE ? reinterpret_cast<uint8_t *>(speck_tiles_1555[colour & 7])
                                         : speck_tiles[colour & 7];
    // The side is written into the tile's header as both width and height, so one tile serves
    // every size.
    tile[0] = uint8_t(size);
    tile[1] = 0;
    tile[2] = uint8_t(size);
    tile[3] = 0;
    draw_frame_image(x, y, tile, 0);
}

int speck_size(float depth, int width)
{
    // Nearer impacts give larger specks.
    int size = float_to_int_sat(17.0f / (depth / 17.0f));
    // For example, depth 289 gives 17 / (289 / 17) = 1, which becomes 2 on a 640-wide screen and
    // stays 1 at 320.
    if (width != 320 && size <= 1)
        size = 2;
    return size;
}

void weapon_draw_impact()
{
    if (!impact_visible)
        return;
    // The unsigned difference stays correct across a clock wrap. After 350 ms the impact is hidden
    // for good.
    if (uint32_t(time_now() - weapon.impact_time) > IMPACT_SHOW_MS) {
        impact_visible = 0;
        return;
    }
    const int w = Settings.screen_width, h = Settings.screen_height;
    // Specks are drawn only when the projection lies on screen and is at least one unit deep.
    if (impact_screen_x >= 0 && impact_screen_y >= 0 && float(w) > impact_screen_x &&
        float(h) > impact_screen_y && impact_depth >= 1.0f) {
        const int size = speck_size(impact_depth, w);
        // For example, at w = 640 the spread is 37. Offsets run 0..36 and then have 18 subtracted,
        // so the 15 specks land within about ±18 pixels. They are redrawn randomly each frame, so
        // the cloud flickers.
        const int spread = w / 17;
        for (int i = 0; i < 15; i++) {
            const int colour = random_next() & 7;
            // Dividing a 32-bit random value by 2^32 gives a fraction in [0, 1), which is then
            // scaled to the spread.
            const int dx = int(double(uint32_t(random_next())) / 4294967296.0 * spread);
            const int dy = int(double(uint32_t(random_next())) / 4294967296.0 * spread);
            draw_speck(float_to_int_sat(float(dx) + impact_screen_x - float(spread / 2)),
                       float_to_int_sat(float(dy) + impact_screen_y - float(spread / 2)), size, colour);
        }
    }
    if (!(Settings.show_debug_info && wall_cosine != -1))
        print_text(1, 1, "COLLISION: X=%i,Y=%i,Z=%i", float_to_int_sat(impact_point[0]),
                   float_to_int_sat(impact_point[1]), float_to_int_sat(impact_point[2]));
}

void weapon_draw(float dt, bool fire)
{
    const int w = Settings.screen_width, h = Settings.screen_height;
    // While the latch is set, held Ctrl draws the idle frame instead, so each press fires once.
    if (fire && !weapon.fire_latch) {
        const uint8_t *frame = weapon.weapon_frames[1];
        draw_sprite(w / 2 - image_width(frame) / 2, h - image_height(frame) + 1, frame);
        // The recoil starts at half the idle frame's height and pushes the idle frame down after
        // the shot.
        weapon.recoil = float(weapon.weapon_height / 2.0);
        weapon.fire_latch = 1;
        weapon.shots_fired++;

        const double yaw = angle_to_radians(player.yaw);
        const double pitch = angle_to_radians(player.pitch);
        SegmentTest ray{};
        for (int a = 0; a < 3; a++)
            ray.start[a] = ray.end[a] = player.position[a];
        // The ray runs 5000 units along the heading, with sin(yaw) on x and cos(yaw) on z. Its y
        // is subtracted because y grows downward and positive pitch looks up.
        ray.end[0] = float(double(ray.start[0]) + std::sin(yaw) * 5000);
        ray.end[1] = float(double(ray.start[1]) - std::sin(pitch) * 5000);
        ray.end[2] = float(double(ray.start[2]) + std::cos(yaw) * 5000);
        if (collide_segment(&ray)) {
            for (int a = 0; a < 3; a++)
                impact_point[a] = ray.hit_point[a];
            weapon.impact_face = ray.hit_face;
            impact_visible = 1;
            weapon.impact_time = time_now();
        }
        // The shot sounds alternate between the two clips.
        if (weapon.next_shot_clip == CLIP_SHOT_A) {
            sound_play(clip_table[CLIP_SHOT_A]);
            weapon.next_shot_clip = CLIP_SHOT_B;
        } else {
            sound_play(clip_table[CLIP_SHOT_B]);
            weapon.next_shot_clip = CLIP_SHOT_A;
        }
        // In the firing frame only the firing sprite is drawn, and the recoil is not decayed.
        return;
    }

    // The decay factor scales with frame time: dt 34 gives 1.4. At dt 17 it gives 0.7, which is
    // clamped to 1.1, so recoil 50 becomes about 45.5.
    float k = float(double(dt / 17) * 0.7);
    const int rows = weapon.weapon_height;
    // rows / 3 is integer division. The bob moves the frame up and down by up to a third of its
    // height.
    const double bob = std::sin(angle_to_radians(player.bob_phase)) * double(rows / 3);
    const int y = weapon_rest_y(h, rows) - float_to_int_sat(bob) + float_to_int_sat(weapon.recoil);
    const uint8_t *frame = weapon.weapon_frames[0];
    draw_sprite(w / 2 - image_width(frame) / 2, y, frame);
    if (k < 1.1f)
        k = 1.1f;
    weapon.recoil /= k;
}

void weapon_release_latch(bool ctrl_held)
{
    // With the threshold at 6, a held Ctrl never refires; it must be released after the recoil has
    // mostly settled.
    if (!ctrl_held && weapon.recoil <= 6)
        weapon.fire_latch = 0;
}
