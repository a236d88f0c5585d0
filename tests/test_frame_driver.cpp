// The frame driver: splash screens, the quit prompt, the frame-rate window,
// the main window's keys, and the display it draws into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/fatal.h"
#include "support/game_run.h"

namespace {

class Driver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(run_start(game_members())); }
    void TearDown() override
    {
        headless_set_pump(nullptr);
        run_end();
    }
};

void key_message(int vk) { main_window_proc({MSG_KEYDOWN, vk}); }

TEST_F(Driver, DisplayLendsTheFrameAndPresentsIt)
{
    ASSERT_NE(frame_bitmap, nullptr);
    EXPECT_EQ(screen_bpp, 8);
    EXPECT_EQ(headless_display_width(), 320);
    EXPECT_EQ(headless_display_height(), 240);
    frame_begin_software();
    EXPECT_EQ(frame_bitmap->height, 240);
    EXPECT_EQ(frame_bitmap->rows[1] - frame_bitmap->rows[0], 320);
    EXPECT_EQ(frame_bitmap->pixels, headless_platform()->frame_lock()); // drawn in place
    frame_bitmap->rows[239][319] = 42;
    frame_present();
    ASSERT_NE(headless_presented_frame(), nullptr);
    EXPECT_EQ(headless_presented_frame()[239 * 320 + 319], 42);
    EXPECT_EQ(headless_presented_palette()[255][0], palette_8bit[255][0]);

    display_shutdown();
    EXPECT_FALSE(headless_display_is_open());
    display_shutdown(); // a second call does nothing
    frame_begin_software(); // no frame to lend: drawing goes to the frame's own store
    frame_bitmap->rows[0][0] = 1;
    frame_present();
    EXPECT_EQ(headless_present_count(), 1u);
}

TEST(Display, NoWindowMeansNoRun)
{
    settings_reset();
    Settings.screen_width = 320;
    Settings.screen_height = 240;
    headless_reset();
    headless_fail_display_open(true);
    EXPECT_EQ(display_init(), 0);
    headless_reset();
    settings_reset();
}

TEST_F(Driver, SplashScreensFollowEachOtherWithTheirClip)
{
    driver_step(0);
    EXPECT_NE(splash_logo_1, nullptr);
    EXPECT_EQ(splash_start_1, headless_platform()->time_ms());
    EXPECT_EQ(plays_of(clip_table[CLIP_LOGO]), 1);
    EXPECT_EQ(plays_of(clip_table[CLIP_AMBIENT]), 1); // started with the level
    const uint32_t presents = headless_present_count();
    driver_step(1500); // still the first splash
    EXPECT_NE(splash_logo_1, nullptr);
    EXPECT_EQ(splash_logo_2, nullptr);
    driver_step(1); // the frame between the two
    EXPECT_EQ(splash_logo_1, nullptr);
    EXPECT_NE(splash_logo_2, nullptr);
    EXPECT_EQ(splash_start_2, headless_platform()->time_ms());
    driver_step(1500);
    EXPECT_NE(splash_logo_2, nullptr);
    driver_step(1);
    EXPECT_EQ(splash_logo_2, nullptr);
    driver_step(5000);
    EXPECT_EQ(splash_logo_1, nullptr);
    EXPECT_EQ(splash_logo_2, nullptr);
    EXPECT_EQ(plays_of(clip_table[CLIP_LOGO]), 1);
    EXPECT_EQ(headless_present_count(), presents + 5);
}

// The second splash screen's first line credits the graphics and sounds as
// the archive's "content origin.txt" states: each statement gives its own
// frame, and a statement that cannot be read counts as none.
TEST(SplashCredit, FollowsTheArchivesStatedOrigin)
{
    auto second_splash = [](const char *stated) {
        std::vector<PakMember> members = game_members();
        if (stated)
            members.push_back({"content origin.txt", std::vector<uint8_t>(stated, stated + std::strlen(stated))});
        std::vector<uint8_t> frame;
        if (run_start(members)) {
            driver_step(0);
            driver_step(1501); // the frame between the two splashes
            driver_step(1);
            EXPECT_NE(splash_logo_2, nullptr);
            const uint8_t *shown = headless_presented_frame();
            if (shown)
                frame.assign(shown, shown + 320 * 240);
        }
        headless_set_pump(nullptr);
        run_end();
        return frame;
    };
    const std::vector<uint8_t> none = second_splash(nullptr);
    const std::vector<uint8_t> generated = second_splash("generated\n");
    const std::vector<uint8_t> imported = second_splash("imported; from your own files: PALETTE\n");
    ASSERT_EQ(none.size(), 320u * 240u);
    EXPECT_NE(generated, none);
    EXPECT_NE(imported, none);
    EXPECT_NE(imported, generated);
    EXPECT_EQ(second_splash("generated; from your own files: LEVELS\n"), generated);
    EXPECT_EQ(second_splash("nothing we know\n"), none);
}

// What the pump does while the prompt waits: time passes, then a key.
uint32_t answer_after_ms = 0;
int answer_key = 'N';
void answer_later()
{
    headless_advance(answer_after_ms);
    headless_tap(answer_key); // a tap shorter than a poll still counts
}

TEST_F(Driver, EscapeThenNResumesWithoutCountingThePause)
{
    driver_step(0);
    key_message(VK_ESCAPE);
    key_message(VK_F12); // a second request before the frame changes nothing
    EXPECT_EQ(quit_state, QUIT_REQUESTED);
    driver_step(16); // the prompt is drawn
    EXPECT_EQ(quit_state, QUIT_SHOWN);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(plays_of(clip_table[CLIP_TALK]), 1);
    key_message(VK_ESCAPE); // ignored while the prompt shows
    EXPECT_EQ(quit_state, QUIT_SHOWN);

    const PlayerState before = player;
    answer_after_ms = 5000;
    answer_key = 'N';
    headless_set_pump(answer_later);
    hold({VK_UP});
    driver_step(10); // waits: 5 s pass, N is tapped
    headless_set_pump(nullptr);
    EXPECT_EQ(quit_state, QUIT_NONE);
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(player.paused_ms, 5010u);
    EXPECT_EQ(player.position[2], before.position[2]); // no game frame while waiting
    EXPECT_EQ(frame_rate_base, headless_platform()->time_ms());

    driver_step(18);
    // The frame time is the 18 ms since the answer: the 10 ms before the
    // wait began belong to the pause as well (it started with the prompt).
    EXPECT_NEAR(player.position[2] - before.position[2], 4.0f, 1e-5f);
    EXPECT_EQ(player.paused_ms, 0u);
}

TEST_F(Driver, EscapeThenYEndsTheRunWithCodeZero)
{
    EXPECT_EXIT(
        {
            driver_step(0);
            key_message(VK_ESCAPE);
            driver_step(16);
            answer_after_ms = 100;
            answer_key = 'Y';
            headless_set_pump(answer_later);
            driver_step(16);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The quit prompt answers only to keys pressed once Escape asked for it, a
// tap shorter than a poll included; what is pressed while it shows is
// forgotten once the game goes on. Each case presses keys at some moments of
// a run that opens the prompt, then tells how the prompt ended.
enum : int {
    LONG_BEFORE = -4,  // 30 frames before Escape
    WITH_ESCAPE = -3,  // just before Escape, in the same frame
    AFTER_ESCAPE = -2, // just after Escape, before the prompt is drawn
    DRAWN = -1,        // after the frame that drew the prompt, before its wait
    AFTER = 100,      // after the answer, before the next frame
    // 1, 2, ...: the rounds of the prompt's wait
};
enum KeyAction { TAP, PRESS, RELEASE };
struct PromptKey {
    int at;
    int vk;
    KeyAction action;
};
struct PromptCase {
    const char *what;
    std::vector<PromptKey> keys;
    int exit_code; // 0: Y ended the run; 3: N let it go on
    const char *ending;
};

const PromptCase *prompt_case = nullptr;
int prompt_round = 0;

void press_keys_at(int at)
{
    for (const PromptKey &k : prompt_case->keys)
        if (k.at == at) {
            if (k.action != RELEASE)
                headless_key(k.vk, true);
            if (k.action != PRESS)
                headless_key(k.vk, false);
        }
}

void next_prompt_round()
{
    headless_advance(16);
    if (++prompt_round > 20) {
        std::fprintf(stderr, "no answer\n");
        std::_Exit(4);
    }
    press_keys_at(prompt_round);
}

void report_quit(int) { std::fprintf(stderr, "quit at round %d\n", prompt_round); }

TEST_F(Driver, QuitPromptTakesOnlyKeysPressedOnceAskedFor)
{
    const std::vector<PromptCase> cases = {
        {"a y typed long before Escape", {{LONG_BEFORE, 'Y', TAP}, {3, 'N', TAP}}, 3, "resumed at round 3, shots 0"},
        {"an n typed long before Escape", {{LONG_BEFORE, 'N', TAP}, {3, 'Y', TAP}}, 0, "quit at round 3"},
        {"a y typed just before Escape", {{WITH_ESCAPE, 'Y', TAP}, {2, 'N', TAP}}, 3, "resumed at round 2, shots 0"},
        {"Y held since before the prompt, then pressed again",
         {{WITH_ESCAPE, 'Y', PRESS}, {2, 'Y', RELEASE}, {4, 'Y', PRESS}},
         0,
         "quit at round 4"},
        {"a y typed just after Escape", {{AFTER_ESCAPE, 'Y', TAP}}, 0, "quit at round 1"},
        {"a y tapped as soon as the prompt shows", {{DRAWN, 'Y', TAP}}, 0, "quit at round 1"},
        {"a tap between two polls of the wait", {{2, 'Y', TAP}}, 0, "quit at round 2"},
        {"Ctrl tapped while the prompt shows", {{1, VK_CONTROL, TAP}, {2, 'N', TAP}}, 3,
         "resumed at round 2, shots 0"},
        {"Ctrl tapped after the answer", {{1, 'N', TAP}, {AFTER, VK_CONTROL, TAP}}, 3,
         "resumed at round 1, shots 1"},
    };
    for (const PromptCase &c : cases) {
        prompt_case = &c;
        prompt_round = 0;
        EXPECT_EXIT(
            {
                driver_step(0);
                press_keys_at(LONG_BEFORE);
                for (int f = 0; f < 30; f++)
                    driver_step(16);
                press_keys_at(WITH_ESCAPE);
                key_message(VK_ESCAPE);
                press_keys_at(AFTER_ESCAPE);
                driver_step(16); // draws the prompt
                press_keys_at(DRAWN);
                process_set_exit_hook(report_quit);
                headless_set_pump(next_prompt_round);
                driver_step(16); // waits for the answer
                headless_set_pump(nullptr);
                std::fprintf(stderr, "resumed at round %d", prompt_round);
                press_keys_at(AFTER);
                for (int f = 0; f < 3; f++)
                    driver_step(16);
                std::fprintf(stderr, ", shots %d\n", weapon.shots_fired);
                // Ended as the run ends, its tables left as they are.
                std::fflush(stderr);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(c.exit_code), std::string(c.ending) + "\n")
            << c.what;
    }
}

TEST_F(Driver, FAndPToggleWithAClickWhenSwitchedOn)
{
    driver_step(0);
    const int talk_before = plays_of(clip_table[CLIP_TALK]);
    ASSERT_EQ(Settings.show_frame_rate, 1);
    headless_advance(7);
    key_message('F');
    EXPECT_EQ(Settings.show_frame_rate, 0);
    EXPECT_EQ(frame_rate_base, headless_platform()->time_ms());
    EXPECT_EQ(plays_of(clip_table[CLIP_TALK]), talk_before);
    key_message('F'); // a repeat toggles again
    EXPECT_EQ(Settings.show_frame_rate, 1);
    EXPECT_EQ(plays_of(clip_table[CLIP_TALK]), talk_before + 1);
    key_message('P');
    EXPECT_EQ(Settings.show_debug_info, 1);
    EXPECT_EQ(plays_of(clip_table[CLIP_TALK]), talk_before + 2);
    key_message('P');
    EXPECT_EQ(Settings.show_debug_info, 0);
    EXPECT_EQ(plays_of(clip_table[CLIP_TALK]), talk_before + 2);
    driver_step(16); // the debug read-outs and the window draw
}

TEST_F(Driver, ActivationAndDestruction)
{
    main_window_proc({MSG_ACTIVATE, 1});
    EXPECT_EQ(app_active, 1);
    main_window_proc({MSG_ACTIVATE, 0});
    EXPECT_EQ(app_active, 0);
    main_window_proc({MSG_DESTROY, 0});
    EXPECT_FALSE(headless_display_is_open());
    PlatformMessage m;
    headless_platform()->get_message(&m);
    EXPECT_EQ(m.type, MSG_QUIT);
    EXPECT_EQ(m.param, 0);
}

// The fatal path gives the display back before the message box.
void report_display_state(const char *)
{
    std::fprintf(stderr, "display %s, boxes %d\n", display_is_open() ? "open" : "closed", int(headless_boxes().size()));
}

TEST_F(Driver, MissingOverlaysAreFatal)
{
    struct Case {
        const char *member;
        const char *message;
        int escape_at; // frame at which Escape is pressed, -1 never
        int frames;
        uint32_t ms;
    };
    const std::vector<Case> cases = {
        {"belquarine software.bsh", "Unable to load belquarine software logo!", -1, 1, 0},
        {"graphics and sounds from quake.bsh", "Unable to load graphics and sounds from Quake logo!", -1, 3, 1000},
        {"window (quit).bsh", "Unable to load quit window!", 1, 3, 16},
        {"window (framerate).bsh", "Unable to load framerate window!", -1, 1, 0},
    };
    for (const Case &c : cases) {
        std::vector<PakMember> members = game_members();
        drop_member(members, c.member);
        EXPECT_EXIT(
            {
                run_end();
                if (run_start(members)) {
                    fatal_set_reporter(report_display_state);
                    for (int f = 0; f < c.frames; f++) {
                        if (f == c.escape_at)
                            key_message(VK_ESCAPE);
                        driver_step(c.ms);
                    }
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), std::string("fatal: ") + c.message + "\ndisplay closed, boxes 1")
            << c.member;
    }
}

} // namespace
