// The whole program on the headless platform and console: console phase,
// run phase (frames only while active, sleeping otherwise), the main
// window's destruction, the sound question, the missing accelerated driver.
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "platform/headless_console.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "support/game_run.h"

namespace {

// The headless platform with a script run at every look into the message
// queue: the clock moves one frame's worth each time, as it does on a
// desktop between two passes of the idle loop.
Platform scripted;
void (*script_step)() = nullptr;
int waits = 0;
bool activated = false;

int scripted_peek(PlatformMessage *out)
{
    headless_advance(16);
    if (script_step)
        script_step();
    return headless_platform()->peek_message(out);
}

void count_wait()
{
    waits++;
    headless_post(MSG_DESTROY, 0); // the user closes the window while switched away
}

class App : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_reset();
        console_reset();
        commands_reset();
        headless_console_reset();
        console_host_use(nullptr);
        headless_reset();
        sound_reset();
        game_reset();
        frame_driver_reset();
        random_reset();
        scripted = *headless_platform();
        scripted.peek_message = scripted_peek;
        platform_use(&scripted);
        script_step = nullptr;
        waits = 0;
        activated = false;
        headless_set_pump(count_wait);
        std::string path = write_temp_file(build_pak(game_members()), "resource.pak");
        pak_set_path(path.c_str());
    }
    void TearDown() override
    {
        headless_set_pump(nullptr);
        platform_use(nullptr);
        run_end();
    }
};

// Active from the first look; switched away after ten frames.
void activate_then_switch_away()
{
    if (headless_present_count() == 0 && !activated) {
        activated = true;
        headless_post(MSG_ACTIVATE, 1);
    }
    if (headless_present_count() == 10 && app_active)
        headless_post(MSG_ACTIVATE, 0);
}

TEST_F(App, RunsFramesWhileActiveAndEndsWhenTheWindowGoes)
{
    headless_console_type("run\r");
    script_step = activate_then_switch_away;
    EXPECT_EQ(quintavel_main(), 0);
    EXPECT_TRUE(headless_console_destroyed());
    EXPECT_EQ(headless_present_count(), 10u) << "no frame while switched away";
    EXPECT_EQ(waits, 1) << "the switched-away loop sleeps in the wait";
    EXPECT_FALSE(headless_display_is_open()) << "the window's destruction gives the display back";
    EXPECT_EQ(headless_display_width(), 320);
    EXPECT_EQ(headless_display_height(), 240);
    EXPECT_TRUE(headless_boxes().empty());
}

TEST_F(App, QuitInTheConsoleNeverOpensTheDisplay)
{
    headless_console_type("quit\r");
    EXPECT_EQ(quintavel_main(), 0);
    EXPECT_EQ(headless_display_width(), 0);
}

TEST_F(App, NoMainWindowEndsQuietly)
{
    headless_fail_display_open(true);
    headless_console_type("run\r");
    EXPECT_EQ(quintavel_main(), 0);
    EXPECT_TRUE(headless_boxes().empty());
}

TEST_F(App, SoundFailureAsksAndNoRunsSilent)
{
    headless_fail_sound_open(true);
    headless_queue_answer(ANSWER_NO);
    headless_console_type("run\r");
    script_step = activate_then_switch_away;
    EXPECT_EQ(quintavel_main(), 0);
    ASSERT_EQ(headless_boxes().size(), 1u);
    EXPECT_EQ(headless_boxes()[0].text, "DirectSound initialization failed! Do you want to exit?");
    EXPECT_EQ(headless_boxes()[0].caption, "quintavel");
    EXPECT_EQ(headless_boxes()[0].kind, BOX_YES_NO);
    EXPECT_EQ(Settings.sound, 0);
    EXPECT_EQ(headless_present_count(), 10u);
}

TEST_F(App, ExitsWithCode1)
{
    // Yes to the sound question.
    headless_fail_sound_open(true);
    headless_queue_answer(ANSWER_YES);
    headless_console_type("run\r");
    EXPECT_EXIT(quintavel_main(), ::testing::ExitedWithCode(1), "");
}

} // namespace
