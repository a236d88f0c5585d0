// The run's display: where the frame goes on the screen, the pacing of
// presents, and the real SDL window under a private Xvfb display (placement,
// activation once shown, a frame store that keeps its pixels, paced presents,
// smooth scaling down, the desktop window and its switch to full screen).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/frame_pacing.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/sdl/sdl_window.h"
#include "support/xvfb.h"

namespace {

TEST(FitFrame, FillsTheScreenWithTheFramesShape)
{
    const struct {
        int fw, fh, sw, sh;
        FitRect want;
    } cases[] = {
        {320, 240, 1024, 768, {0, 0, 1024, 768}},   // same shape: all of it
        {320, 200, 1024, 768, {0, 64, 1024, 640}},  // wider frame: bands above and below
        {320, 240, 1920, 1080, {240, 0, 1440, 1080}}, // wider screen: bands left and right
        {1600, 1200, 800, 600, {0, 0, 800, 600}},   // scaled down
        {400, 300, 1001, 750, {0, 0, 1000, 750}},   // rounding never overflows the screen
        {0, 240, 1024, 768, {0, 0, 0, 0}},
        {320, 240, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        FitRect r = fit_frame(c.fw, c.fh, c.sw, c.sh);
        EXPECT_EQ(r.x, c.want.x) << c.fw << "x" << c.fh << " on " << c.sw << "x" << c.sh;
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
        EXPECT_LE(r.x + r.w, c.sw);
        EXPECT_LE(r.y + r.h, c.sh);
    }
}

TEST(FramePacer, KeepsARhythmAndRestartsAfterALongStall)
{
    FramePacer p = frame_pacer(0);
    EXPECT_EQ(p.period_us, 1000000u / 60); // no rate reported: 60 Hz
    p = frame_pacer(100);                  // 10 ms
    // Each step: when the frame was shown; when the next may be shown.
    const struct {
        uint64_t shown, next;
    } steps[] = {
        {1000000, 1010000}, // the first frame starts the schedule
        {1010000, 1020000}, // on time
        {1024000, 1030000}, // 4 ms late: the rhythm holds
        {1030000, 1040000},
        {1075000, 1085000}, // later than a whole period: a new schedule
        {1085000, 1095000},
    };
    for (const auto &s : steps) {
        frame_pacer_shown(&p, s.shown);
        EXPECT_EQ(p.next_us, s.next) << s.shown;
    }
}

TEST(VsyncWatch, TrustsVsyncOnlyWhileItHoldsPresentsBack)
{
    const uint64_t period = 10000; // 100 Hz
    // Each case: the spacing of successive presents, cycled, and whether
    // vsync is still trusted after 40 of them.
    const struct {
        const char *what;
        std::vector<uint64_t> gaps;
        bool holds;
    } cases[] = {
        {"a period apart", {period}, true},
        {"slower than the display", {3 * period}, true},
        {"two queued ahead, then a wait", {100, 100, 3 * period - 200}, true},
        {"a little jitter", {period - 900, period + 900}, true},
        {"at once", {50}, false},
        {"a third of a period", {period / 3}, false},
        {"fast after a slow start", {5 * period, 5 * period, 5 * period, 5 * period, 5 * period, 5 * period,
                                     5 * period, 5 * period, 5 * period, 100, 100, 100, 100, 100, 100, 100,
                                     100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                                     100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
         false},
    };
    for (const auto &c : cases) {
        VsyncWatch w = vsync_watch(true);
        uint64_t t = 1000000;
        for (int i = 0; i < 40; i++) {
            vsync_watch_shown(&w, period, t);
            t += c.gaps[size_t(i) % c.gaps.size()];
        }
        EXPECT_EQ(w.holds, c.holds) << c.what;
    }
    // Not claimed: never trusted, whatever the presents do.
    VsyncWatch none = vsync_watch(false);
    for (uint64_t t = 1; t < 100 * period; t += period)
        vsync_watch_shown(&none, period, t);
    EXPECT_FALSE(none.holds);
}

class SdlDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new Xvfb("1024x768x24");
        if (server->ok()) {
            setenv("DISPLAY", server->display.c_str(), 1);
            setenv("SDL_RENDER_DRIVER", "software", 1);
            setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        }
    }
    static void TearDownTestSuite()
    {
        sdl_platform_shutdown();
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        QV_NEED_DISPLAY(server);
        ASSERT_EQ(sdl_platform_init(), 1);
    }
    static Xvfb *server;
};
Xvfb *SdlDisplay::server = nullptr;

TEST_F(SdlDisplay, CoversTheDesktopKeepsItsFrameAndPacesPresents)
{
    ASSERT_EQ(sdl_display_open(320, 240), 1);
    int x, y, w, h;
    sdl_display_geometry(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_NE(sdl_display_window_id(), 0u);
    EXPECT_GT(sdl_display_refresh_hz(), 0);

    // The window is active from the moment it is shown.
    const Platform *p = sdl_platform();
    bool activated = false;
    PlatformMessage m;
    while (p->peek_message(&m)) {
        p->get_message(&m);
        activated |= m.type == MSG_ACTIVATE && m.param == 1;
    }
    EXPECT_TRUE(activated);

    // The frame is ours and keeps what was drawn from one frame to the next.
    uint8_t palette[256][4] = {};
    for (int i = 0; i < 256; i++)
        palette[i][0] = palette[i][1] = palette[i][2] = uint8_t(i);
    uint8_t *frame = sdl_frame_lock();
    ASSERT_NE(frame, nullptr);
    for (int i = 0; i < 320 * 240; i++)
        frame[i] = uint8_t(i * 7);
    sdl_frame_unlock();
    sdl_frame_present(palette);
    uint8_t *again = sdl_frame_lock();
    ASSERT_EQ(again, frame);
    for (int i = 0; i < 320 * 240; i++)
        ASSERT_EQ(again[i], uint8_t(i * 7)) << i;
    sdl_frame_unlock();

    // Presents come no faster than the refresh rate, once the display has
    // seen enough of them to know whether vsync holds them back.
    for (int i = 0; i < 2 * VSYNC_WINDOW; i++)
        sdl_frame_present(palette);
    const int frames = 12;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        sdl_frame_lock();
        sdl_frame_unlock();
        sdl_frame_present(palette);
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, (frames - 1) * 1000.0 / sdl_display_refresh_hz() * 0.9);

    sdl_display_close();
    EXPECT_EQ(sdl_display_window_id(), 0u);
    EXPECT_EQ(sdl_frame_lock(), nullptr);
    sdl_display_close(); // twice is harmless
}

// The X screen, 8-bit RGB, read with ImageMagick's import.
std::vector<uint8_t> screen_rgb(const std::string &display)
{
    const std::string path = ::testing::TempDir() + "sdl_display_screen.rgb";
    const std::string command = "DISPLAY=" + display + " import -window root -depth 8 rgb:" + path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A frame larger than the screen is scaled down by blending neighbouring
// rows, not by dropping some: a frame of black and white rows in turn comes
// out mostly grey, where keeping whole rows would show only black and white.
TEST_F(SdlDisplay, AFrameLargerThanTheScreenIsScaledDownSmoothly)
{
    ASSERT_EQ(access("/usr/bin/import", X_OK), 0) << "import is missing: run scripts/install-deps.sh";
    ASSERT_EQ(sdl_display_open(1600, 1200), 1);
    uint8_t palette[256][4] = {};
    for (int i = 0; i < 256; i++)
        palette[i][0] = palette[i][1] = palette[i][2] = uint8_t(i);
    uint8_t *frame = sdl_frame_lock();
    ASSERT_NE(frame, nullptr);
    for (int y = 0; y < 1200; y++)
        std::memset(frame + size_t(y) * 1600, y % 2 ? 255 : 0, 1600);
    sdl_frame_unlock();
    std::vector<uint8_t> screen;
    double grey = 0;
    // The X server shows what was presented a moment later.
    for (int attempt = 0; attempt < 20 && grey < 0.5; attempt++) {
        sdl_frame_present(palette);
        screen = screen_rgb(server->display);
        size_t n = 0;
        for (size_t i = 0; i + 2 < screen.size(); i += 3)
            n += screen[i] > 40 && screen[i] < 215;
        grey = screen.empty() ? 0 : double(n) / double(screen.size() / 3);
    }
    EXPECT_EQ(screen.size(), size_t(1024 * 768 * 3));
    EXPECT_GT(grey, 0.5);
    sdl_display_close();
}

// --window: an ordinary window of the frame's size (scaled down, its shape
// kept, when the desktop has no room for it); Alt+Enter's switch goes to full
// screen over the whole desktop and back to the window as it was.
TEST_F(SdlDisplay, AWindowOfTheFramesSizeSwitchesToFullScreenAndBack)
{
    sdl_window_set_windowed(true);
    const struct {
        int frame_w, frame_h, window_w, window_h;
    } cases[] = {{640, 480, 640, 480}, {320, 200, 320, 200}, {1600, 1200, 921, 690}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.frame_w) + "x" + std::to_string(c.frame_h));
        ASSERT_EQ(sdl_display_open(c.frame_w, c.frame_h), 1);
        int x, y, w, h;
        sdl_display_geometry(&x, &y, &w, &h);
        EXPECT_EQ(w, c.window_w);
        EXPECT_EQ(h, c.window_h);
        EXPECT_FALSE(sdl_window_full_screen());
        sdl_window_toggle();
        EXPECT_TRUE(sdl_window_full_screen());
        sdl_display_geometry(&x, &y, &w, &h);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 768);
        sdl_window_toggle();
        EXPECT_FALSE(sdl_window_full_screen());
        sdl_display_geometry(&x, &y, &w, &h);
        EXPECT_EQ(w, c.window_w);
        EXPECT_EQ(h, c.window_h);
        sdl_display_close();
    }
    sdl_window_set_windowed(false);
    sdl_window_toggle(); // no window: nothing happens
    EXPECT_FALSE(sdl_window_full_screen());
}

} // namespace
