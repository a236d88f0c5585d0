// The entity text: the one parser, the player start it gives, and where the
// game and the tools put the eye.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/player.h"
#include "level/entities.h"
#include "level/level.h"
#include "shell/settings.h"
#include "tests/support/bsp_builder.h"

namespace {

TEST(Entities, BlocksKeysAndValues)
{
    // The leading line comment holds a brace, yet parsing skips it to the newline, so only the
    // worldspawn block and the two start blocks count: three entities.
    const std::string text = "// a comment {\n{\n\"classname\" \"worldspawn\"\n\"wad\" \"x.wad\"\n}\n"
                             "{ \"origin\" \"-16 32.5 24\" \"angle\" \"90\" \"classname\" \"info_player_start\" }\n"
                             "{ \"classname\" \"info_player_start\" \"origin\" \"1 2 3\" }";
    std::vector<Entity> entities;
    std::string error;
    ASSERT_TRUE(entities_parse(text, entities, error)) << error;
    ASSERT_EQ(entities.size(), 3u);
    ASSERT_NE(entity_value(entities[0], "wad"), nullptr);
    EXPECT_EQ(*entity_value(entities[0], "wad"), "x.wad");
    // A key the block does not hold yields a null pointer, not an empty string.
    EXPECT_EQ(entity_value(entities[0], "origin"), nullptr);
    // Text after the terminating NUL of a level's copy does not count.
    ASSERT_TRUE(entities_parse(std::string_view("{ }\0{", 5), entities, error));
    // The vector held three entities from the first parse and now holds one, so a parse replaces
    // the contents rather than appending.
    EXPECT_EQ(entities.size(), 1u);
    // Each text breaks the grammar differently: a block never closed, a key with no value, a quote
    // left open, text before a block, bare words; every one must fail and leave a non-empty error.
    for (const char *bad : {"{ \"a\" \"b\"", "{ \"a\" }", "{ \"a \"b\" }", "x { }", "{ a b }"}) {
        EXPECT_FALSE(entities_parse(bad, entities, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(Entities, PlayerStartOfTexts)
{
    struct Case {
        const char *what;
        const char *text;
        bool found;
        float origin[3], angle;
        const char *why; // part of the reason when none is found ("" = nothing wrong)
    };
    // When two starts exist, the first wins; 1e39 is beyond the largest float, so it reads as
    // infinite and is refused as not finite.
    const Case cases[] = {
        {"the first start", "{ \"classname\" \"info_player_start\" \"origin\" \"-16 32.5 24\" \"angle\" \"90\" }"
                            "{ \"classname\" \"info_player_start\" \"origin\" \"1 2 3\" }",
         true, {-16, 32.5f, 24}, 90, ""},
        {"keys in any order, no angle", "{ \"origin\" \"1 2 3\" \"classname\" \"info_player_start\" }", true,
         {1, 2, 3}, 0, ""},
        {"a brace inside a value", "{ \"classname\" \"worldspawn\" \"message\" \"a } b\" }\n"
                                   "{ \"classname\" \"info_player_start\" \"origin\" \"4 5 6\" }",
         true, {4, 5, 6}, 0, ""},
        {"a start inside a comment", "// { \"classname\" \"info_player_start\" \"origin\" \"7 8 9\" }\n"
                                     "{ \"classname\" \"worldspawn\" }",
         false, {}, 0, ""},
        {"a start after a commented one", "// { \"classname\" \"info_player_start\" \"origin\" \"7 8 9\" }\n"
                                          "{ \"classname\" \"info_player_start\" \"origin\" \"1 1 1\" }",
         true, {1, 1, 1}, 0, ""},
        {"no start", "{ \"classname\" \"light\" \"origin\" \"1 2 3\" }", false, {}, 0, ""},
        {"two numbers", "{ \"classname\" \"info_player_start\" \"origin\" \"1 2\" }", false, {}, 0, "origin"},
        {"four numbers", "{ \"classname\" \"info_player_start\" \"origin\" \"1 2 3 4\" }", false, {}, 0, "origin"},
        {"no origin", "{ \"classname\" \"info_player_start\" }", false, {}, 0, "no origin"},
        {"not finite", "{ \"classname\" \"info_player_start\" \"origin\" \"nan 0 0\" }", false, {}, 0, "finite"},
        {"infinite", "{ \"classname\" \"info_player_start\" \"origin\" \"0 1e39 0\" }", false, {}, 0, "finite"},
        {"angle not a number", "{ \"classname\" \"info_player_start\" \"origin\" \"0 0 0\" \"angle\" \"east\" }",
         false, {}, 0, "angle"},
        {"angle not finite", "{ \"classname\" \"info_player_start\" \"origin\" \"0 0 0\" \"angle\" \"inf\" }", false,
         {}, 0, "angle"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entity> entities;
        std::string error;
        ASSERT_TRUE(entities_parse(c.text, entities, error)) << error;
        PlayerStart start{};
        // Seeded with "unset" so the empty-reason cases prove find_player_start cleared it rather
        // than leaving it alone.
        std::string why = "unset";
        ASSERT_EQ(find_player_start(entities, start, &why), c.found);
        if (c.found) {
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(start.origin[k], c.origin[k]) << k;
            EXPECT_EQ(start.angle, c.angle);
        } else if (*c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, "");
        }
    }
}

// The eye stands 22 units above the origin; angle 90 (the file's +y) is
// heading 0, and the heading turns the other way from the angle.
TEST(Entities, EyeAndHeadingOfAStart)
{
    struct Case {
        float origin[3], angle;
        float eye[3], yaw;
    };
    // Traced: origin (100, 200, 24) gives eye x 100, y -(24 + 22) = -46, z 200; yaw is (90 -
    // angle) * 250 / 90, so angle 0 gives 250 and 270 gives -500.
    const Case cases[] = {
        {{0, 0, -22}, 90, {0, 0, 0}, 0},
        {{100, 200, 24}, 0, {100, -46, 200}, 250},
        {{-8, 16, 0}, 180, {-8, -22, 16}, -250},
        {{0, 0, 0}, 270, {0, -22, 0}, -500},
    };
    for (const Case &c : cases) {
        PlayerStart start{{c.origin[0], c.origin[1], c.origin[2]}, c.angle};
        float eye[3], yaw;
        player_start_eye(start, eye, &yaw);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(eye[k], c.eye[k]) << k << " angle " << c.angle;
        // The first case gives y -(-22 + 22), which could come out as -0.
        EXPECT_FALSE(std::signbit(eye[1]) && eye[1] == 0) << "no negative zero: runs print it";
        EXPECT_EQ(yaw, c.yaw);
    }
}

// The game puts the player at the level's start; a level without one leaves
// the player at the origin.
TEST(Entities, PlayerGoesToTheLevelsStart)
{
    settings_reset();
    struct Case {
        const char *entities;
        bool moved;
    };
    // The first case's origin (64, 64, 24) at angle 180 gives eye (64, -46, 64) and yaw -250, the
    // values checked below; the third has a nan origin and is refused.
    const Case cases[] = {
        {"{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"64 64 24\"\n"
         "\"angle\" \"180\"\n}\n",
         true},
        {"{\n\"classname\" \"worldspawn\"\n}\n", false},
        {"{\n\"classname\" \"info_player_start\"\n\"origin\" \"64 nan 24\"\n}\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entities);
        // Each case builds the same small level with only its entity text changed.
        BspBuilder b = bsp_small_level();
        b.entities = c.entities;
        ASSERT_EQ(bsp_load(b.build()), 0);
        // Reset puts the player at zero, which is what the unmoved cases check.
        player_reset();
        // Whatever player_to_level_start writes to stderr is captured into said.
        testing::internal::CaptureStderr();
        EXPECT_EQ(player_to_level_start(), c.moved);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.moved) {
            EXPECT_EQ(player.position[0], 64);
            EXPECT_EQ(player.position[1], -46);
            EXPECT_EQ(player.position[2], 64);
            EXPECT_EQ(player.yaw, -250);
        } else {
            EXPECT_EQ(player.position[0], 0);
            EXPECT_EQ(player.position[1], 0);
            EXPECT_EQ(player.position[2], 0);
            EXPECT_EQ(player.yaw, 0);
        }
        // Unloaded so the next case's bsp_load starts without a level.
        level_unload();
    }
    // Leaves the player at the origin for the tests that follow.
    player_reset();
}

} // namespace
