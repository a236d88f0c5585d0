// The SDL platform, on SDL's dummy video and disk/dummy sound drivers: keys
// and messages, the clock, the frame, and sound that reaches the device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "assets/bytes.h"
#include "platform/sdl/sdl_platform.h"
#include "sound/sound.h"
#include "support/game_archive.h"

namespace {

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
    EXPECT_EQ(sdl_scancode_to_vk(-5), -1);
}

// A tap made before the window was switched away from, or back to, is not
// read afterwards.
TEST_F(Sdl, SwitchingWindowsForgetsUnreadTaps)
{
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
    EXPECT_EQ(p->frame_lock(), nullptr);
}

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

TEST(SdlSound, NoDeviceMeansFailure)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_EQ(sdl_platform_init(), 1);
    EXPECT_EQ(sdl_platform()->sound_open(), 0);
    sdl_platform_shutdown();
}

} // namespace
