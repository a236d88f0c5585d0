// The SDL platform, on SDL's dummy video and disk/dummy sound drivers: keys
// and messages, the clock, the frame, and sound that reaches the device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "assets/bytes.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/signals.h"
#include "sound/sound.h"
#include "support/game_archive.h"

namespace {

// Dummy video and audio drivers are set before sdl_platform_init so the tests need no display or
// sound hardware; TearDown shuts the platform down so each test starts from a fresh init.
class Sdl : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(sdl_platform_init(), 1);
        p = sdl_platform();
    }
    void TearDown() override { sdl_platform_shutdown(); }
    // peek_message only reports whether a message waits; get_message then removes it, so the loop
    // stops when the queue is empty.
    std::vector<PlatformMessage> drain()
    {
        std::vector<PlatformMessage> out;
        PlatformMessage m;
        while (p->peek_message(&m)) {
            p->get_message(&m);
            out.push_back(m);
        }
        return out;
    }
    const Platform *p = nullptr;
};

bool down(const Platform *p, int vk) { return (p->key_state(vk) & 0x8000) != 0; }

// Five pushes give four messages: only presses become MSG_KEYDOWN, and an auto-repeat press makes
// one more. 'F', pressed and released before any poll, reads down at the first poll only; the
// release of Up needs a pump before key_state sees it.
TEST_F(Sdl, KeysBecomeKeyStateAndMessages)
{
    ASSERT_TRUE(sdl_platform_push_key("Escape", true));
    ASSERT_TRUE(sdl_platform_push_key("F", true));
    ASSERT_TRUE(sdl_platform_push_key("F", true, true)); // auto-repeat: another message
    ASSERT_TRUE(sdl_platform_push_key("F", false));
    ASSERT_TRUE(sdl_platform_push_key("Up", true));
    std::vector<PlatformMessage> msgs = drain();
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[0].param, VK_ESCAPE);
    EXPECT_EQ(msgs[1].param, 'F');
    EXPECT_EQ(msgs[2].param, 'F');
    EXPECT_EQ(msgs[3].param, VK_UP);
    for (const PlatformMessage &m : msgs)
        EXPECT_EQ(m.type, MSG_KEYDOWN);
    EXPECT_TRUE(down(p, VK_UP));
    EXPECT_TRUE(down(p, VK_ESCAPE));
    EXPECT_TRUE(down(p, 'F'));  // pressed and released since the last poll
    EXPECT_FALSE(down(p, 'F')); // and up from then on
    ASSERT_TRUE(sdl_platform_push_key("Up", false));
    p->pump();
    EXPECT_FALSE(down(p, VK_UP));
}

// Shift reads down while either side is held: after Left Shift goes up, Right Shift still holds
// it, and only both up clear it. Right Ctrl gives VK_CONTROL and Right Alt VK_MENU; a negative
// scancode gives -1.
TEST_F(Sdl, ModifiersCountEitherSide)
{
    struct Step {
        const char *key;
        bool press;
        bool shift_down;
    };
    const Step steps[] = {
        {"Left Shift", true, true},   {"Right Shift", true, true}, {"Left Shift", false, true},
        {"Right Shift", false, false}, {"Right Ctrl", true, false},
    };
    for (const Step &s : steps) {
        ASSERT_TRUE(sdl_platform_push_key(s.key, s.press)) << s.key;
        p->pump();
        EXPECT_EQ(down(p, VK_SHIFT), s.shift_down) << s.key << (s.press ? " down" : " up");
    }
    EXPECT_TRUE(down(p, VK_CONTROL));
    ASSERT_TRUE(sdl_platform_push_key("Right Alt", true));
    p->pump();
    EXPECT_TRUE(down(p, VK_MENU));
    EXPECT_EQ(sdl_key_to_vk(0, -5, 0), -1);
}

// SDL's scancodes (USB usage numbers) and key codes, as numbers: tests
// include no SDL. A key without a character has its scancode | 1 << 30 as
// key code.
constexpr int SC_A = 4, SC_F = 9, SC_M = 16, SC_N = 17, SC_P = 19, SC_Q = 20, SC_W = 26, SC_Y = 28, SC_Z = 29,
              SC_1 = 30, SC_RETURN = 40, SC_ESCAPE = 41, SC_SEMICOLON = 51, SC_F12 = 69, SC_DELETE = 76,
              SC_LEFT = 80, SC_UP = 82, SC_KP_ENTER = 88, SC_KP_1 = 89, SC_KP_2 = 90, SC_KP_3 = 91, SC_KP_4 = 92,
              SC_KP_5 = 93, SC_KP_6 = 94, SC_KP_8 = 96, SC_KP_PERIOD = 99, SC_LCTRL = 224, SC_RALT = 230;
// Per the comment above, a key without a character has its scancode with this bit set as key code.
constexpr int NO_CHAR = 1 << 30;
constexpr int MOD_SHIFT = 0x0001, MOD_NUM = 0x1000;

// Letters follow the layout's key code (German 'y' on SC_Z gives 'Y'); other keys follow their
// scancode ('q' on SC_LEFT gives VK_LEFT, '&' on SC_1 gives '1'); a non-Latin or zero key code
// falls back to the scancode's letter. Keypad keys with NumLock off give navigation keys; with it
// on they give -1, except keypad Enter, always VK_RETURN.
TEST(SdlKeys, LettersFollowTheLayoutOtherKeysTheirPlace)
{
    const struct {
        const char *what;
        int keycode, scancode, modifiers;
        int vk;
    } cases[] = {
        {"US y", 'y', SC_Y, 0, 'Y'},
        {"US n", 'n', SC_N, 0, 'N'},
        {"US f", 'f', SC_F, 0, 'F'},
        {"US p", 'p', SC_P, 0, 'P'},
        {"German: the key labelled Y", 'y', SC_Z, 0, 'Y'},
        {"German: the key labelled Z", 'z', SC_Y, 0, 'Z'},
        {"German: Shift+Y", 'y', SC_Z, MOD_SHIFT, 'Y'},
        {"French: the key labelled A", 'a', SC_Q, 0, 'A'},
        {"French: the key labelled Z", 'z', SC_W, 0, 'Z'},
        {"French: M beside L", 'm', SC_SEMICOLON, 0, 'M'},
        {"French: the comma where US has M", ',', SC_M, 0, -1},
        {"French: 1 is shifted, the key is still 1", '&', SC_1, 0, '1'},
        {"Russian: no Latin letters, the place's letter", 0x43D, SC_Y, 0, 'Y'},
        {"Russian: the place of N", 0x442, SC_N, 0, 'N'},
        {"no key code known: the place's letter", 0, SC_F, 0, 'F'},
        {"Up", SC_UP | NO_CHAR, SC_UP, 0, VK_UP},
        {"Left, whatever the layout says", 'q', SC_LEFT, 0, VK_LEFT},
        {"Escape", 27, SC_ESCAPE, 0, VK_ESCAPE},
        {"F12", SC_F12 | NO_CHAR, SC_F12, 0, VK_F12},
        {"Delete", 127, SC_DELETE, 0, VK_DELETE},
        {"left Ctrl", SC_LCTRL | NO_CHAR, SC_LCTRL, 0, VK_CONTROL},
        {"AltGr", SC_RALT | NO_CHAR, SC_RALT, 0, VK_MENU},
        {"Enter", '\r', SC_RETURN, 0, VK_RETURN},
        {"keypad Enter", SC_KP_ENTER | NO_CHAR, SC_KP_ENTER, 0, VK_RETURN},
        {"keypad Enter, NumLock on", SC_KP_ENTER | NO_CHAR, SC_KP_ENTER, MOD_NUM, VK_RETURN},
        {"keypad 8, NumLock off", SC_KP_8 | NO_CHAR, SC_KP_8, 0, VK_UP},
        {"keypad 2, NumLock off", SC_KP_2 | NO_CHAR, SC_KP_2, 0, VK_DOWN},
        {"keypad 4, NumLock off", SC_KP_4 | NO_CHAR, SC_KP_4, 0, VK_LEFT},
        {"keypad 6, NumLock off", SC_KP_6 | NO_CHAR, SC_KP_6, 0, VK_RIGHT},
        {"keypad Delete, NumLock off", SC_KP_PERIOD | NO_CHAR, SC_KP_PERIOD, 0, VK_DELETE},
        {"keypad Page Down, NumLock off", SC_KP_3 | NO_CHAR, SC_KP_3, 0, VK_NEXT},
        {"keypad End, NumLock off", SC_KP_1 | NO_CHAR, SC_KP_1, 0, VK_END},
        {"keypad 5, NumLock off", SC_KP_5 | NO_CHAR, SC_KP_5, 0, -1},
        {"keypad 8, NumLock on", SC_KP_8 | NO_CHAR, SC_KP_8, MOD_NUM, -1},
        {"keypad Delete, NumLock on", SC_KP_PERIOD | NO_CHAR, SC_KP_PERIOD, MOD_NUM, -1},
        {"a scancode out of range", 0, -5, 0, -1},
        {"a key the engine has none for", SC_A | NO_CHAR, 300, 0, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sdl_key_to_vk(c.keycode, c.scancode, c.modifiers), c.vk) << c.what;
}

// A key goes up as the key it went down as, even when the layout or NumLock
// changed while it was held.
TEST_F(Sdl, KeysFollowTheLayoutAndGoUpAsTheyWentDown)
{
    // The fourth argument is the layout's key code and the fifth the modifiers. 'Z' pressed as 'y'
    // holds 'Y'; released as 'z', it must still release 'Y' and leave 'Z' untouched. Keypad 8
    // pressed with NumLock off holds VK_UP and released with NumLock on still releases VK_UP. Only
    // the two presses become messages.
    ASSERT_TRUE(sdl_platform_push_key("Z", true, false, 'y')); // German: labelled Y
    p->pump();
    EXPECT_TRUE(down(p, 'Y'));
    EXPECT_FALSE(down(p, 'Z'));
    ASSERT_TRUE(sdl_platform_push_key("Z", false, false, 'z')); // the layout is US again
    ASSERT_TRUE(sdl_platform_push_key("Keypad 8", true, false, -1, 0));
    p->pump();
    EXPECT_FALSE(down(p, 'Y'));
    EXPECT_FALSE(down(p, 'Z'));
    EXPECT_TRUE(down(p, VK_UP));
    ASSERT_TRUE(sdl_platform_push_key("Keypad 8", false, false, -1, MOD_NUM)); // NumLock went on
    p->pump();
    EXPECT_FALSE(down(p, VK_UP));
    std::vector<PlatformMessage> msgs = drain();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].param, 'Y');
    EXPECT_EQ(msgs[1].param, VK_UP);
}

// A tap made before the window was switched away from, or back to, is not
// read afterwards.
TEST_F(Sdl, SwitchingWindowsForgetsUnreadTaps)
{
    // A window must be open for focus events. Each Ctrl tap, unread before the focus change, must
    // not read down after the pump.
    ASSERT_EQ(p->display_open(64, 48), 1);
    for (int kind : {SDL_PUSH_FOCUS_LOST, SDL_PUSH_FOCUS_GAINED}) {
        ASSERT_TRUE(sdl_platform_push_key("Left Ctrl", true));
        ASSERT_TRUE(sdl_platform_push_key("Left Ctrl", false));
        ASSERT_TRUE(sdl_platform_push_window_event(kind));
        p->pump();
        EXPECT_FALSE(down(p, VK_CONTROL)) << kind;
    }
}

TEST_F(Sdl, WindowEventsBecomeMessages)
{
    ASSERT_EQ(p->display_open(64, 48), 1);
    ASSERT_TRUE(sdl_platform_push_window_event(SDL_PUSH_FOCUS_LOST));
    ASSERT_TRUE(sdl_platform_push_window_event(SDL_PUSH_FOCUS_GAINED));
    ASSERT_TRUE(sdl_platform_push_window_event(SDL_PUSH_CLOSE));
    p->post_quit(0);
    std::vector<PlatformMessage> msgs;
    // Consecutive MSG_ACTIVATE messages with the same param are kept once, since the window may
    // send its own focus events too.
    for (PlatformMessage m : drain())
        if (m.type != MSG_ACTIVATE || msgs.empty() || msgs.back().type != MSG_ACTIVATE || msgs.back().param != m.param)
            msgs.push_back(m);
    // The window's own focus events may come first; ours follow in order.
    ASSERT_GE(msgs.size(), 4u);
    const size_t n = msgs.size();
    EXPECT_EQ(msgs[n - 4].type, MSG_ACTIVATE);
    EXPECT_EQ(msgs[n - 4].param, 0);
    EXPECT_EQ(msgs[n - 3].type, MSG_ACTIVATE);
    EXPECT_EQ(msgs[n - 3].param, 1);
    EXPECT_EQ(msgs[n - 2].type, MSG_DESTROY);
    EXPECT_EQ(msgs[n - 1].type, MSG_QUIT);
}

// The SDL clock starts at or above 100000; after a 20 ms sleep the unsigned difference must be at
// least 15 and below 5000.
TEST_F(Sdl, ClockStartsAboveZeroAndRuns)
{
    const uint32_t a = p->time_ms();
    EXPECT_GE(a, 100000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t b = p->time_ms();
    EXPECT_GE(uint32_t(b - a), 15u);
    EXPECT_LT(uint32_t(b - a), 5000u);
}

TEST_F(Sdl, FrameIsLentAndPresented)
{
    EXPECT_EQ(p->frame_lock(), nullptr);
    // One byte per pixel: 320 * 240 = 76800 bytes are filled, each with its index's low byte.
    ASSERT_EQ(p->display_open(320, 240), 1);
    uint8_t *pixels = p->frame_lock();
    ASSERT_NE(pixels, nullptr);
    for (int i = 0; i < 320 * 240; i++)
        pixels[i] = uint8_t(i);
    uint8_t palette[256][4] = {};
    p->frame_unlock();
    p->frame_present(palette);
    p->display_close();
    p->display_close();
    // After display_close, twice, the frame is no longer lent.
    EXPECT_EQ(p->frame_lock(), nullptr);
}

// Always PCM (tag 1) in a 16-byte record; alignment is channels * bits / 8.
std::vector<uint8_t> fmt_of(uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> f(16);
    write_u16le(f.data(), 1);
    write_u16le(f.data() + 2, channels);
    write_u32le(f.data() + 4, rate);
    write_u32le(f.data() + 8, rate * channels * bits / 8);
    write_u16le(f.data() + 12, uint16_t(channels * bits / 8));
    write_u16le(f.data() + 14, bits);
    return f;
}

// The same 4000 bytes serve every format; any rate and channel count of 8 or 16 bits is accepted,
// 24 bits refused. Handle 0 and an unknown handle passed to sound_play must do nothing.
TEST_F(Sdl, SoundBuffersFromEveryPlayableFormat)
{
    ASSERT_EQ(p->sound_open(), 1);
    const std::vector<uint8_t> samples(4000, 100);
    struct Case {
        std::vector<uint8_t> format;
        bool ok;
    };
    const std::vector<Case> cases = {
        {fmt_of(1, 11025, 8), true}, {fmt_of(2, 44100, 16), true}, {fmt_of(1, 22050, 16), true},
        {fmt_of(1, 11025, 24), false},
    };
    for (const Case &c : cases) {
        PlatformSound s = p->sound_create(c.format.data(), 16, samples.data(), uint32_t(samples.size()));
        EXPECT_EQ(s > 0, c.ok);
        if (s > 0) {
            p->sound_play(s, 0);
            p->sound_play(s, 0); // a restart, on the buffer's own channel
        }
    }
    p->sound_play(0, 0);
    p->sound_play(1000, 1);
}

// SIGINT, SIGTERM and SIGHUP end the run wherever its loop is: waiting for a
// message (the window switched away), looking at the queue, or pumping in the
// quit prompt's wait; the program ends by the signal itself.
TEST(SdlSignals, EndTheProgramFromEveryLoop)
{
    const struct {
        const char *loop;
        void (*step)(const Platform *p);
    } loops[] = {
        {"get_message", [](const Platform *p) { PlatformMessage m; p->get_message(&m); }},
        {"wait_message", [](const Platform *p) { p->wait_message(); }},
        {"peek_message", [](const Platform *p) { PlatformMessage m; p->peek_message(&m); }},
        {"pump", [](const Platform *p) { p->pump(); }},
    };
    // Every loop is tried with every signal, each in its own child; another thread sends the
    // signal after 200 ms, and the child must die of it well within the 5 s loop, since reaching
    // exit(3) fails.
    for (const auto &l : loops)
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            EXPECT_EXIT(
                {
                    alarm(10); // a loop that never looks ends by SIGALRM
                    setenv("SDL_VIDEODRIVER", "dummy", 1);
                    setenv("SDL_AUDIODRIVER", "dummy", 1);
                    signal(sig, SIG_DFL);
                    if (!signals_install() || sdl_platform_init() != 1)
                        std::exit(2);
                    const Platform *p = sdl_platform();
                    std::thread([sig] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        kill(getpid(), sig);
                    }).detach();
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    while (std::chrono::steady_clock::now() < end)
                        l.step(p);
                    std::exit(3);
                },
                ::testing::KilledBySignal(sig), "")
                << l.loop << ", signal " << sig;
}

// The file is read back as signed 16-bit little-endian samples; more than 100 above 500 in
// magnitude show talk.wav was mixed. The 400 ms sleep lets the device mix, and shutdown ends the
// writing before the file is read.
TEST(SdlSound, ClipsReachTheDevice)
{
    // The disk driver writes the device's samples to a file as they are mixed.
    const std::string out = ::testing::TempDir() + "qv_sdl_disk_audio.raw";
    std::remove(out.c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    ASSERT_EQ(sdl_platform_init(), 1);
    const Platform *p = sdl_platform();
    ASSERT_EQ(p->sound_open(), 1);
    std::vector<uint8_t> wav = project_member("talk.wav");
    const uint8_t *format = nullptr, *data = nullptr;
    uint32_t size = 0, format_size = 0;
    ASSERT_EQ(wav_parse(wav.data(), wav.size(), &format, &data, &size, &format_size), 1);
    PlatformSound s = p->sound_create(format, format_size, data, size);
    ASSERT_GT(s, 0);
    p->sound_play(s, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    sdl_platform_shutdown();

    std::vector<uint8_t> raw;
    std::string error;
    ASSERT_TRUE(pak_file_read(out, raw, error)) << error;
    std::remove(out.c_str());
    int loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        loud += std::abs(int16_t(read_u16le(raw.data() + i))) > 500;
    EXPECT_GT(loud, 100);
}

// No device is a failure told in one line on stderr, whichever way it fails:
// a driver SDL does not have, or ALSA without its sound card (ALSA_CARD names
// none, so on any machine), whose library would print its own lines first.
TEST(SdlSound, NoDeviceMeansFailureToldInOneLine)
{
    // ALSA_CARD is set only for the alsa case and unset after each case, so it can't affect a
    // later one.
    const struct {
        const char *driver;
        const char *card; // ALSA_CARD, or null
    } cases[] = {{"no-such-driver", nullptr}, {"alsa", "quintavel-no-such-card"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.card)
            setenv("ALSA_CARD", c.card, 1);
        ASSERT_EQ(sdl_platform_init(), 1);
        // Only sound_open's stderr is captured, so the checks see just its output.
        testing::internal::CaptureStderr();
        int opened = sdl_platform()->sound_open();
        std::string said = testing::internal::GetCapturedStderr();
        sdl_platform_shutdown();
        unsetenv("ALSA_CARD");
        EXPECT_EQ(opened, 0);
        // rfind at position 0 returning 0 means the text starts with the prefix; the first newline
        // being the last character means exactly one line.
        EXPECT_EQ(said.rfind("quintavel: sound: ", 0), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    }
}

} // namespace
