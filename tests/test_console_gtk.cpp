// The console window on GTK 3 under a private Xvfb display: the font, the
// painted rows and their colours on the persistent canvas, key codes, the
// help window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "assets/pak.h"
#include "platform/gtk/gtk_host.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/temp_pak.h"
#include "support/xvfb.h"

namespace {

TEST(ConsoleKeys, KeyPressesBecomeCharacterCodes)
{
    // GDK key values and modifier bits, as numbers: tests include no GTK.
    constexpr unsigned SHIFT = 1u << 0, CONTROL = 1u << 2, ALT = 1u << 3, NUMLOCK = 1u << 4;
    const struct {
        unsigned keyval, state;
        int code;
    } cases[] = {
        {0x61, 0, 'a'},         {0x41, SHIFT, 'A'},      {0x20, 0, ' '},        {0x7e, 0, '~'},
        {0xe9, 0, 0xe9},        {0xff0d, 0, 13},         {0xff8d, 0, 13},       {0xff08, 0, 8},
        {0xff1b, 0, 27},        {0x63, CONTROL, 3},      {0x71, ALT, -1},       {0xffbe, 0, -1}, // F1
        {0xffff, 0, -1},        {0x20ac, 0, -1},         // Delete; the euro sign is not Latin-1
        // The keypad: Enter in either NumLock state, its digits with NumLock on.
        {0xff8d, NUMLOCK, 13},  {0xff8d, SHIFT, 13},     {0xffb1, NUMLOCK, '1'}, {0xff9c, 0, -1}, // KP_1, KP_End
    };
    for (const auto &c : cases)
        EXPECT_EQ(gtk_console_key_char(c.keyval, c.state), c.code) << std::hex << c.keyval;
}

// The brightest pixel of text row `row` on the canvas.
uint32_t brightest(int row)
{
    uint32_t best = 0;
    int best_sum = -1;
    for (int y = row * 17 + 1; y < row * 17 + 1 + 14; y++)
        for (int x = 0; x < 500; x++) {
            uint32_t p = gtk_console_pixel(x, y);
            int sum = int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255);
            if (sum > best_sum) {
                best_sum = sum;
                best = p;
            }
        }
    return best;
}

class ConsoleWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new Xvfb();
        if (server->ok()) {
            setenv("DISPLAY", server->display.c_str(), 1);
            setenv("GDK_BACKEND", "x11", 1);
            setenv("NO_AT_BRIDGE", "1", 1);
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        QV_NEED_DISPLAY(server);
        ASSERT_EQ(gtk_host_init(), 1);
    }
    static Xvfb *server;
};
Xvfb *ConsoleWindow::server = nullptr;

TEST_F(ConsoleWindow, PaintsColouredRowsInBoldArialAndKeepsThem)
{
    settings_reset();
    console_reset();
    commands_reset();
    ASSERT_EQ(install_pak({{"level_0.bsp", {1, 2, 3}}}), 0);
    console_host_use(gtk_console_host());
    ASSERT_EQ(console_start(), 1);
    gtk_host_settle();

    EXPECT_EQ(gtk_console_font_family(), "Liberation Sans");
    EXPECT_EQ(brightest(0), 0x00FF00u);
    EXPECT_EQ(brightest(2), 0x00FF00u);
    EXPECT_EQ(brightest(3), 0xFFFFFFu);
    EXPECT_EQ(brightest(4), 0xFFFF00u);
    EXPECT_EQ(brightest(5), 0u);

    // A character repaints its row only; the others stay on the canvas.
    console_window_proc({CONSOLE_MSG_CHAR, 'W'});
    gtk_host_settle();
    EXPECT_EQ(brightest(0), 0x00FF00u);
    EXPECT_EQ(brightest(4), 0xFFFF00u);
    // The blink takes the cursor away and brings it back.
    int lit = 0;
    for (int x = 0; x < 200; x++)
        for (int y = 4 * 17 + 1; y < 4 * 17 + 15; y++)
            lit += gtk_console_pixel(x, y) != 0;
    console_window_proc({CONSOLE_MSG_TIMER, 0});
    int lit_blinked = 0;
    for (int x = 0; x < 200; x++)
        for (int y = 4 * 17 + 1; y < 4 * 17 + 15; y++)
            lit_blinked += gtk_console_pixel(x, y) != 0;
    EXPECT_LT(lit_blinked, lit);

    // Lines of underscores scrolled up the screen leave nothing between the
    // rows: every glyph stays inside its 14-pixel cell.
    for (int n = 0; n < 14; n++) {
        for (int i = 0; i < 40; i++)
            console_window_proc({CONSOLE_MSG_CHAR, i % 2 ? '_' : 'g'});
        console_window_proc({CONSOLE_MSG_CHAR, 13});
        console_command();
    }
    gtk_host_settle();
    EXPECT_EQ(brightest(13), 0x00FF00u); // "Unknown command"
    EXPECT_EQ(brightest(14), 0xFFFF00u);
    for (int row = 0; row < 15; row++)
        for (int y = row * 17 + 15; y < row * 17 + 18; y++)
            for (int x = 0; x < 500; x++)
                ASSERT_EQ(gtk_console_pixel(x, y), 0u) << x << "," << y;

    // Help: a window of its own.
    std::string help = temp_path("quintavel.hlp");
    std::ofstream(help) << "QUINTAVEL HELP\nrun - starts the demonstration\n";
    console_host->open_help(help.c_str());
    gtk_host_settle();
    EXPECT_TRUE(gtk_help_is_open());

    // Run: the console and its help go away without a quit.
    Settings.run_requested = 1;
    console_host->destroy();
    EXPECT_FALSE(gtk_help_is_open());
    int code = 0;
    EXPECT_EQ(gtk_console_pixel(10, 10), 0u);
    console_host_use(nullptr);
    (void)code;
}

} // namespace
