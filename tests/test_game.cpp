// The game frame on a real level: keys and movement, gravity and landing,
// the weapon, the impact and the mends for positions out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/movement.h"
#include "math/matrix.h"
#include "render/camera.h"
#include "raster/sprites.h"
#include "render/world.h"
#include "support/game_run.h"

namespace {

class Game : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(run_start(game_members())); }
    void TearDown() override { run_end(); }
    // First frame: the level starts and the player settles on the floor.
    void settle()
    {
        game_step(0);
        ASSERT_EQ(player.on_ground, 1);
    }
};

TEST_F(Game, KeysMoveAndTurnByTheFrameTime)
{
    struct Case {
        const char *what;
        std::vector<int> keys;
        float dx, dz, dyaw;
    };
    const float strafe = 4.0f; // 18 ms / 4.5
    const std::vector<Case> cases = {
        {"nothing", {}, 0, 0, 0},
        {"up", {VK_UP}, 0, 4.0f, 0},
        {"up with shift", {VK_UP, VK_SHIFT}, 0, 6.0f, 0},
        {"down", {VK_DOWN}, 0, -4.0f, 0},
        {"up and down cancel", {VK_UP, VK_DOWN}, 0, 0, 0},
        {"left turns", {VK_LEFT}, 0, 0, -7.2f},
        {"right with shift", {VK_RIGHT, VK_SHIFT}, 0, 0, 10.8f},
        {"left and right cancel", {VK_LEFT, VK_RIGHT}, 0, 0, 0},
        {"alt and left strafes", {VK_LEFT, VK_MENU}, -strafe, 0, 0},
        {"alt and right strafes", {VK_RIGHT, VK_MENU}, strafe, 0, 0},
        {"alt, left and right: nothing", {VK_LEFT, VK_RIGHT, VK_MENU}, 0, 0, 0},
        {"alt and up still walks", {VK_UP, VK_MENU}, 0, 4.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run_end();
        ASSERT_TRUE(run_start(game_members()));
        settle();
        const PlayerState before = player;
        for (int vk : c.keys)
            headless_key(vk, true);
        game_step(18);
        EXPECT_NEAR(player.position[0] - before.position[0], c.dx, 1e-5f);
        EXPECT_NEAR(player.position[2] - before.position[2], c.dz, 1e-5f);
        EXPECT_NEAR(player.yaw - before.yaw, c.dyaw, 1e-5f);
    }
}

// After a walk the player glides: each coasting frame divides the step by
// 1.5 after six walking frames or more, by 3 after a short tap.
TEST_F(Game, CoastingAfterAWalkDependsOnItsLength)
{
    struct Case {
        int walk_frames;
        float divisor;
    };
    for (Case c : {Case{6, 1.5f}, Case{5, 3.0f}, Case{1, 3.0f}}) {
        SCOPED_TRACE(c.walk_frames);
        run_end();
        ASSERT_TRUE(run_start(game_members()));
        settle();
        hold({VK_UP});
        for (int i = 0; i < c.walk_frames; i++)
            game_step(18);
        hold({VK_UP}, false);
        float step = 4.0f;
        for (int i = 0; i < 3; i++) {
            const float z = player.position[2];
            game_step(18);
            step /= c.divisor;
            EXPECT_NEAR(player.position[2] - z, step, 1e-4f);
        }
    }
}

TEST_F(Game, MovementCrossesTheClockWrap)
{
    run_end();
    ASSERT_TRUE(run_start(game_members(), 1, 0xFFFFFFF8u));
    settle(); // the next frame reads the clock after its wrap
    const float z = player.position[2];
    hold({VK_UP});
    game_step(18);
    EXPECT_LT(player.frame_start, 0x100u);
    EXPECT_NEAR(player.position[2] - z, 4.0f, 1e-5f);
}

TEST_F(Game, CameraGetsWholeAnglesModuloATurn)
{
    settle();
    struct Case {
        float yaw, camera;
    };
    for (Case c : {Case{-1250, -250}, Case{999.9f, 999}, Case{1e12f, 904}, Case{-3.5e9f, 0}}) {
        player.yaw = c.yaw;
        game_step(16);
        EXPECT_EQ(Camera.yaw, c.camera) << c.yaw;
    }
}

// Lifts the settled player by `height` so that the probes reach no floor.
void lift(float height) { player.position[1] -= height; }

bool landing_played() { return plays_of(clip_table[CLIP_LAND]) > 0; }

TEST_F(Game, FallSpeedGrowsWithTheSquareOfTheFallTime)
{
    for (uint32_t clock : {HEADLESS_START_MS, 0xFFFFFFC0u}) { // the second fall crosses the wrap
        SCOPED_TRACE(clock);
        run_end();
        ASSERT_TRUE(run_start(game_members(), 1, clock));
        settle();
        lift(10);
        const float expected[] = {0, 0.0294f, 0.0882f, 0.1764f, 0.2940f, 0.4410f};
        for (float v : expected) {
            game_step(20);
            EXPECT_EQ(player.on_ground, 0);
            EXPECT_NEAR(player.fall_speed, v, 5e-5f);
        }
    }
}

TEST_F(Game, LandingSoundsOnlyAfterMoreThan600ms)
{
    struct Case {
        uint32_t pause, fall_ms;
        bool loud;
    };
    // The landing frame comes 1 ms after the frame that measures fall_ms, so
    // the fall lasts fall_ms + 1.
    for (Case c : {Case{0, 599, false}, Case{0, 600, true}, Case{5000, 599, false}}) {
        SCOPED_TRACE(testing::Message() << c.fall_ms << " ms, paused " << c.pause);
        run_end();
        ASSERT_TRUE(run_start(game_members()));
        settle();
        lift(10);
        game_step(20); // the fall begins
        ASSERT_EQ(player.on_ground, 0);
        ASSERT_EQ(player.fall_speed, 0);
        player.paused_ms = c.pause; // time in the quit prompt does not count
        game_step(c.pause + c.fall_ms);
        ASSERT_EQ(player.on_ground, 0);
        game_step(1);
        ASSERT_EQ(player.on_ground, 1);
        EXPECT_EQ(player.fall_speed, 0);
        EXPECT_EQ(landing_played(), c.loud);
    }
}

TEST_F(Game, QuitPauseIsLeftOutOfTheFrameTime)
{
    settle();
    const float z = player.position[2];
    hold({VK_UP});
    player.paused_ms = 5000;
    game_step(5018);
    EXPECT_NEAR(player.position[2] - z, 4.0f, 1e-5f);
    EXPECT_EQ(player.paused_ms, 0u);
}

// Turns to a heading from which a level shot hits a wall within 5000 units.
void face_a_wall()
{
    for (int k = 0; k < 16; k++) {
        player.yaw = float(k * 1000 / 16);
        SegmentTest t{};
        for (int a = 0; a < 3; a++)
            t.start[a] = t.end[a] = player.position[a];
        t.end[0] += float(std::sin(angle_to_radians(player.yaw)) * 5000);
        t.end[2] += float(std::cos(angle_to_radians(player.yaw)) * 5000);
        if (collide_segment(&t))
            return;
    }
    FAIL() << "no wall in sight";
}

// The wall probe's read-out: the cosine between the wall's normal and the
// left strafe direction; 0 facing a wall squarely, sin(turn) when turned.
TEST_F(Game, WallProbeMeasuresTheAngleToTheWall)
{
    settle();
    bool tested = false;
    // A probe of the wall probe's length from (x, z) at `yaw`: the plane it hits, if any.
    auto probe_plane = [](float x, float z, double yaw) -> const BspPlane * {
        SegmentTest t{};
        for (int a = 0; a < 3; a++)
            t.start[a] = t.end[a] = player.position[a];
        t.start[0] = t.end[0] = x;
        t.start[2] = t.end[2] = z;
        t.end[0] += float(std::sin(yaw) * 60);
        t.end[2] += float(std::cos(yaw) * 60);
        return collide_segment(&t) ? t.hit_plane : nullptr;
    };
    const PlayerState settled = player;
    for (int heading = 0; heading < 1000 && !tested; heading += 250) {
        player = settled;
        const double r = angle_to_radians(float(heading));
        SegmentTest t{};
        for (int a = 0; a < 3; a++)
            t.start[a] = t.end[a] = player.position[a];
        t.end[0] += float(std::sin(r) * 5000);
        t.end[2] += float(std::cos(r) * 5000);
        if (!collide_segment(&t) || (t.hit_plane->type != 0 && t.hit_plane->type != 1))
            continue;
        // Stand 30 units before that wall, level with the hit, where the
        // turned probes still meet the same wall.
        const float x = t.hit_point[0] - float(std::sin(r) * 30), z = t.hit_point[2] - float(std::cos(r) * 30);
        const BspPlane *wall = t.hit_plane;
        const float eye_y = player.position[1];
        player.position[0] = x;
        player.position[2] = z;
        player.velocity[0] = player.velocity[2] = 0;
        game_step(1); // on a step the ground test lifts the eye: look elsewhere
        if (player.position[1] != eye_y || probe_plane(x, z, angle_to_radians(float(heading + 50))) != wall ||
            probe_plane(x, z, angle_to_radians(float(heading - 50))) != wall)
            continue;
        struct Case {
            float turn;
            std::vector<int> keys;
            float magnitude; // -1: the probe does not run
        };
        const std::vector<Case> cases = {
            {0, {}, 0.0f},
            {50, {}, float(std::sin(angle_to_radians(50)))},
            {-50, {}, float(std::sin(angle_to_radians(50)))},
            {0, {VK_DOWN}, -1},
        };
        for (const Case &c : cases) {
            hold({VK_DOWN}, false);
            for (int vk : c.keys)
                headless_key(vk, true);
            player.position[0] = x;
            player.position[2] = z;
            player.yaw = float(heading) + c.turn;
            player.velocity[0] = player.velocity[2] = 0;
            game_step(1);
            if (c.magnitude < 0) {
                EXPECT_EQ(wall_cosine, -1) << heading;
            } else {
                EXPECT_NEAR(std::fabs(wall_cosine), c.magnitude, 1e-3f) << heading << " turned " << c.turn;
            }
        }
        tested = true;
    }
    EXPECT_TRUE(tested);
}

TEST_F(Game, CtrlFiresOnceAndShotsAlternateBuffers)
{
    settle();
    face_a_wall();
    ASSERT_NE(clip_table[CLIP_SHOT_A], clip_table[CLIP_SHOT_B]);
    ASSERT_GT(clip_table[CLIP_SHOT_A], 0);
    std::vector<SoundBuffer> shots;
    auto record = [&] {
        shots.clear();
        for (const HeadlessSoundEvent &e : headless_sound_events())
            if (e.sound == clip_table[CLIP_SHOT_A] || e.sound == clip_table[CLIP_SHOT_B])
                shots.push_back(e.sound);
    };

    hold({VK_CONTROL, VK_MENU}); // Ctrl with Alt never fires
    for (int i = 0; i < 3; i++)
        game_step(16);
    record();
    EXPECT_TRUE(shots.empty());
    hold({VK_MENU}, false);

    for (int i = 0; i < 10; i++) // held: one shot
        game_step(16);
    record();
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_EQ(weapon.fire_latch, 1);

    for (int round = 0; round < 2; round++) {
        hold({VK_CONTROL}, false);
        for (int i = 0; i < 40 && weapon.fire_latch; i++)
            game_step(16);
        EXPECT_EQ(weapon.fire_latch, 0);
        EXPECT_LE(weapon.recoil, 6);
        hold({VK_CONTROL});
        game_step(16);
    }
    record();
    EXPECT_EQ(shots, (std::vector<SoundBuffer>{clip_table[CLIP_SHOT_A], clip_table[CLIP_SHOT_B],
                                               clip_table[CLIP_SHOT_A]}));
}

TEST_F(Game, ImpactShows350msNot351)
{
    settle();
    face_a_wall();
    hold({VK_CONTROL});
    game_step(16);
    hold({VK_CONTROL}, false);
    ASSERT_EQ(impact_visible, 1);
    const uint32_t shot_time = weapon.impact_time;
    EXPECT_EQ(shot_time, headless_platform()->time_ms());
    game_step(350);
    EXPECT_EQ(impact_visible, 1);
    game_step(1);
    EXPECT_EQ(impact_visible, 0);
}

TEST_F(Game, ShotIntoOpenSpaceSoundsAndRecoilsWithoutImpact)
{
    Settings.noclip = 1;
    settle();
    player.position[1] = -1e6f; // far above the level
    player.pitch = 0;
    hold({VK_CONTROL});
    game_step(16);
    EXPECT_EQ(plays_of(clip_table[CLIP_SHOT_A]), 1);
    EXPECT_EQ(impact_visible, 0);
    EXPECT_GT(weapon.recoil, 6);
}

TEST(Specks, SizeFollowsTheDepth)
{
    struct Case {
        float depth;
        int width, size;
    };
    for (Case c : {Case{289, 320, 1}, Case{289, 640, 2}, Case{17, 320, 17}, Case{34, 320, 8}, Case{1000, 320, 0},
                   Case{1000, 400, 2}, Case{1, 320, 289}}) {
        EXPECT_EQ(speck_size(c.depth, c.width), c.size) << c.depth << " at " << c.width;
    }
}

TEST_F(Game, SpecksAreClampedAndDroppedAtTheEdges)
{
    settle();
    frame_begin_software();
    const int W = Settings.screen_width, H = Settings.screen_height;
    auto count = [&](uint8_t colour) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                n += frame_bitmap->rows[y][x] == colour;
        return n;
    };
    struct Case {
        int x, y, size, colour, drawn;
    };
    const std::vector<Case> cases = {
        {10, 10, 5, 3, 25},
        {10, 10, 0, 3, 1},                           // size 0 draws one pixel
        {10, 10, 200, 3, SPECK_MAX_SIZE * SPECK_MAX_SIZE}, // larger than a tile: clamped
        {W - 5, 10, 5, 3, 25},                       // touching the right edge
        {W - 4, 10, 5, 3, 0},                        // crossing it: dropped
        {10, H - 4, 5, 3, 0},                        // crossing the bottom
        {-1, 10, 5, 3, 0},
        {W - 40, H - 40, 200, 3, 0},                 // clamped, still crossing
        {0, 0, 2, 11, 4},                            // colour taken modulo 8
    };
    for (const Case &c : cases) {
        std::memset(frame_bitmap->pixels, 255, size_t(W) * H);
        draw_speck(c.x, c.y, c.size, c.colour);
        EXPECT_EQ(count(uint8_t(c.colour & 7)), c.drawn) << c.x << "," << c.y << " size " << c.size;
    }
}

// Under the accelerated driver a speck of colour c is the grey c * 0x0421
// (c of 31 in each channel), written into the linear frame buffer.
TEST_F(Game, AcceleratedSpecksAreGreysInTheFrameBuffer)
{
    settle();
    const int H = Settings.screen_height;
    std::vector<uint16_t> lfb(size_t(LFB_PITCH) * H, 0xFFFF);
    uint16_t *saved_pointer = lfb_pointer;
    const int saved_width = lfb_width, saved_height = lfb_height;
    lfb_pointer = lfb.data();
    lfb_width = Settings.screen_width;
    lfb_height = H;
    Settings.driver = DRIVER_GLIDE;
    draw_speck(4, 6, 2, 5);
    Settings.driver = DRIVER_SOFTWARE;
    lfb_pointer = saved_pointer;
    lfb_width = saved_width;
    lfb_height = saved_height;
    for (int y = 6; y < 8; y++)
        for (int x = 4; x < 6; x++)
            EXPECT_EQ(lfb[size_t(y) * LFB_PITCH + x], 5 * 0x0421) << x << "," << y;
    EXPECT_EQ(lfb[size_t(6) * LFB_PITCH + 6], 0xFFFF);
}

// Walking out of the level falls for ever; the read-outs of a position far
// out of range stay defined.
TEST_F(Game, FarOutPositionsKeepTheReadoutsDefined)
{
    settle();
    Settings.show_debug_info = 1;
    player.position[0] = 3e9f;
    player.position[1] = 1e30f;
    player.position[2] = -3e9f;
    hold({VK_CONTROL});
    for (int i = 0; i < 3; i++)
        game_step(16);
    EXPECT_EQ(player.on_ground, 0);
}

// Weapon frames that do not fit the screen are cut to it or skipped.
TEST(WeaponFrames, OversizedAndTinyFramesAreDrawnSafely)
{
    struct Case {
        int w, h;
    };
    for (Case c : {Case{400, 300}, Case{300, 1}, Case{1, 1}, Case{320, 240}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        std::vector<PakMember> members = game_members();
        replace_member(members, "shotgun1.bsh", make_image(c.w, c.h, 77));
        replace_member(members, "shotgun3.bsh", make_image(c.w, c.h, 78));
        ASSERT_TRUE(run_start(members));
        game_step(0);
        hold({VK_CONTROL});
        game_step(16);
        hold({VK_CONTROL}, false);
        game_step(16);
        // The idle frame ends at the screen's last row whenever any of it shows.
        const int H = Settings.screen_height;
        const int y = H - c.h + c.h / 3 + 1 + int(weapon.recoil * 1.1f);
        if (y < H) {
            EXPECT_EQ(frame_bitmap->rows[H - 1][Settings.screen_width / 2], 77);
        }
        run_end();
    }
}

TEST(GameFatal, MissingLevelOrWeaponFramesEndTheRun)
{
    struct Case {
        const char *member;
        const char *message;
    };
    for (Case c : {Case{"level_0.bsp", "Unable to read map file!"},
                   Case{"shotgun1.bsh", "Unable to load double barrelled shotgun frames!"},
                   Case{"shotgun3.bsh", "Unable to load double barrelled shotgun frames!"}}) {
        std::vector<PakMember> members = game_members();
        drop_member(members, c.member);
        EXPECT_EXIT(
            {
                if (run_start(members))
                    game_step(0);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), std::string("fatal: ") + c.message)
            << c.member;
    }
}

} // namespace
