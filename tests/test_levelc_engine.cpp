// Compiled levels in the engine: loaded by the level loader and walked with
// the game's own movement rules (floor probes, steps, falls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/movement.h"
#include "game/player.h"
#include "level/level.h"
#include "shell/settings.h"
#include "tools/lib/levelc/levelc.h"

namespace {

constexpr uint32_t FRAME_MS = 16;

std::string read_text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool load_compiled(const std::string &source)
{
    LevelcResult r = levelc_compile(source, "walk.qvl");
    if (!r.ok) {
        ADD_FAILURE() << r.errors[0];
        return false;
    }
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(r.bsp.size()));
    std::memcpy(copy, r.bsp.data(), r.bsp.size());
    if (level_load_buffer(copy, r.bsp.size(), "walk.qvl") != 0) {
        ADD_FAILURE() << "the loader rejects the compiled level";
        return false;
    }
    return true;
}

// Engine coordinates of a point given in the description's coordinates, for
// a level whose start is at author (0, 0, 0) facing +y: the eye (author z 45)
// is the origin, so file = author - (0, 0, 45), engine = (qx, -qz, qy).
struct Engine {
    float x, y, z;
};
Engine eye_above(float ax, float ay, float floor_z) { return {ax, -floor_z, ay}; }

struct Walk {
    int frames_in_air = 0;
    int landings = 0;
    int32_t longest_fall_ms = 0;
};

// Places the eye and lets it settle on the floor.
void place(Engine e)
{
    player_reset();
    player.position[0] = e.x;
    player.position[1] = e.y;
    player.position[2] = e.z;
    player.frame_start = 100000;
    for (int i = 0; i < 3; ++i) {
        player.frame_start += FRAME_MS;
        movement_move();
        movement_ground_test();
    }
}

// Walks `frames` frames along engine (dx, dz) per frame while on the ground
// (in the air the velocity coasts, as the movement rules say). With
// `stop_on_landing` the walk ends at the first landing.
Walk walk(float dx, float dz, int frames, bool stop_on_landing = false)
{
    Walk w;
    for (int i = 0; i < frames && !(stop_on_landing && w.landings); ++i) {
        player.frame_start += FRAME_MS;
        bool walking = player.on_ground != 0;
        movement_walk_or_coast(walking);
        if (walking) {
            player.velocity[0] = dx;
            player.velocity[2] = dz;
        }
        movement_move();
        bool was_on_ground = player.on_ground != 0;
        uint32_t fall_start = player.fall_start;
        movement_ground_test();
        if (!player.on_ground)
            ++w.frames_in_air;
        if (!was_on_ground && player.on_ground) {
            ++w.landings;
            w.longest_fall_ms = std::max(w.longest_fall_ms, int32_t(player.frame_start - fall_start));
        }
    }
    return w;
}

class LevelcEngine : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_reset();
        Settings.noclip = 0;
    }
    void TearDown() override { level_unload(); }
};

TEST_F(LevelcEngine, SmallLevelWalksUpStepsAndFallsIntoThePit)
{
    // A hall running north: steps of 24 up to a platform 72 high, a drop back
    // to the floor, then a pit 640 deep.
    ASSERT_TRUE(load_compiled("empty -128 -128 0  128 1024 256\n"
                              "stairs -128 128 0  128 224 72  up=+y steps=3\n"
                              "solid -128 224 0   128 384 72\n"
                              "empty -96 640 -640  96 832 0   all=rock\n"
                              "light 0 300 200 200 600\n"
                              "start 0 0 0\n"));
    place({0, 0, 0});
    EXPECT_TRUE(player.on_ground);
    EXPECT_FLOAT_EQ(player.position[1], 0.0f) << "the eye starts 45 units above the floor";

    // Up the steps: the eye climbs with them, without leaving the ground.
    Walk up = walk(0, 3.5f, 90); // to z = 315
    EXPECT_EQ(up.frames_in_air, 0);
    EXPECT_FLOAT_EQ(player.position[1], -72.0f);

    // Off the platform's far edge: a short fall back to the floor, silent.
    Walk down = walk(0, 3.5f, 80, true);
    EXPECT_EQ(down.landings, 1);
    EXPECT_LE(down.longest_fall_ms, 600);
    EXPECT_FLOAT_EQ(player.position[1], 0.0f);

    // Into the pit: a fall of more than 600 ms to its floor.
    Walk pit = walk(0, 3.5f, 400, true);
    EXPECT_EQ(pit.landings, 1);
    EXPECT_GT(pit.longest_fall_ms, 600);
    EXPECT_FLOAT_EQ(player.position[1], 640.0f);
}

TEST_F(LevelcEngine, DefaultLevelStairsPlatformPitAndTunnel)
{
    ASSERT_TRUE(load_compiled(read_text(std::string(QV_SOURCE_DIR) + "/content/levels/level_0.qvl")));

    // The start: on the atrium floor, facing the steps to the platform.
    place({0, 0, 0});
    EXPECT_TRUE(player.on_ground);
    EXPECT_FLOAT_EQ(player.position[1], 0.0f);
    Walk up = walk(0, 3.5f, 95); // z 0 -> 332, over the steps onto the platform
    EXPECT_EQ(up.frames_in_air, 0);
    EXPECT_FLOAT_EQ(player.position[1], -64.0f);

    // The pit in the north hall (floor -64), into the cavern (floor -768).
    place(eye_above(0, 540, -64));
    ASSERT_TRUE(player.on_ground);
    Walk fall = walk(0, 3.5f, 300, true);
    EXPECT_EQ(fall.landings, 1);
    EXPECT_GT(fall.longest_fall_ms, 600);
    EXPECT_FLOAT_EQ(player.position[1], eye_above(0, 0, -768).y);

    // The stair tunnel from the cavern east and up to the gallery (floor -64):
    // every step is low enough to climb without leaving the ground.
    place(eye_above(300, 640, -768));
    ASSERT_TRUE(player.on_ground);
    Walk tunnel = walk(3.5f, 0, 300); // x 300 -> 1350
    EXPECT_EQ(tunnel.frames_in_air, 0);
    EXPECT_FLOAT_EQ(player.position[1], eye_above(0, 0, -64).y);

    // Down the two steps from the atrium into the east corridor, the machine
    // room (floor -32), and on through its north corridor to the north hall.
    place(eye_above(200, -64, 0));
    Walk east = walk(3.5f, 0, 100); // x 200 -> 550
    EXPECT_FLOAT_EQ(player.position[1], eye_above(0, 0, -32).y);
    EXPECT_LE(east.longest_fall_ms, 600);
}

} // namespace
