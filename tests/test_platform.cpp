// The platform layer: the polled keyboard, the headless clock, messages and
// boxes, the in-memory frame, sound conversion and the mixed WAV.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <vector>

#include "assets/bytes.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/wave_format.h"

namespace {

// Plays VK_LEFT through the step table on one KeyboardState that is never reset between rows, so
// each row's expectation depends on every earlier row; adding or reordering a row changes what the
// rows after it must expect.
TEST(Keyboard, PollFollowsHeldKeysAndKeepsRecentTaps)
{
    // Each step: events in order, then a poll of the key; whether it reads
    // down (the high bit) and newly pressed (the low bit).
    enum Ev { DOWN, UP, TAP, FRAME, FORGET };
    // One row of the script: its events are replayed in order, then exactly one keyboard_poll is
    // made and checked against both flags.
    struct Step {
        std::vector<Ev> events;
        bool reads_down;
        bool pressed;
        const char *what;
    };
    // The tap rows show how long an unread tap lives: after a TAP and one FRAME it still reads
    // down and pressed, but after two or more FRAMEs it reads neither; FORGET drops an unread tap
    // yet leaves a held key down.
    const std::vector<Step> steps = {
        {{}, false, false, "never pressed"},
        {{DOWN}, true, true, "held"},
        {{}, true, false, "still held, no new press"},
        {{UP}, false, false, "released after a poll saw it"},
        {{TAP}, true, true, "pressed and released between polls: one poll sees it"},
        {{}, false, false, "and only that one"},
        {{DOWN}, true, true, "down again"},
        {{DOWN}, true, false, "a repeat while held is no new press"},
        {{DOWN, FRAME, FRAME}, true, false, "held through frames"},
        {{UP}, false, false, "released"},
        {{TAP, FRAME}, true, true, "a tap counts at a poll in the next frame"},
        {{FRAME, TAP}, true, true, "and in its own"},
        {{TAP, FRAME, FRAME}, false, false, "not two frames later"},
        {{TAP, FRAME, FRAME, FRAME, FRAME}, false, false, "nor any later"},
        {{DOWN, FRAME, FRAME, FRAME}, true, false, "held since long ago: down, but no new press"},
        {{UP, DOWN, FRAME}, true, true, "released and pressed again between polls"},
        {{UP, TAP, FORGET}, false, false, "a forgotten tap"},
        {{DOWN, FORGET}, true, false, "a key held when presses are forgotten stays down"},
        {{UP, FORGET, TAP}, true, true, "a tap after the forgetting counts"},
    };
    KeyboardState keys;
    // Cleared once before the script; the first row expects nothing down and no press.
    keyboard_clear(&keys);
    for (const Step &s : steps) {
        for (Ev e : s.events) {
            // A TAP is a press followed at once by a release before any poll, so it must pass
            // through both this branch and the release branch; the ifs are separate, not else-if,
            // for that reason.
            if (e == DOWN || e == TAP)
                keyboard_event(&keys, VK_LEFT, true);
            if (e == UP || e == TAP)
                keyboard_event(&keys, VK_LEFT, false);
            if (e == FRAME)
                keyboard_next_frame(&keys);
            if (e == FORGET)
                keyboard_forget_presses(&keys);
        }
        // The poll result is an int16_t, so the down bit 0x8000 is also the sign bit: a down key
        // gives a negative value, checked below both by mask and by sign.
        int16_t v = keyboard_poll(&keys, VK_LEFT);
        EXPECT_EQ((v & 0x8000) != 0, s.reads_down) << s.what;
        EXPECT_EQ(v < 0, s.reads_down) << s.what; // the sign bit is the MSB
        // Bit 0 is the new-press flag: set for a fresh press or an unread tap, clear for a repeat
        // while held.
        EXPECT_EQ((v & 1) != 0, s.pressed) << s.what;
    }
    // Other keys and codes outside the table are untouched and harmless.
    EXPECT_EQ(keyboard_poll(&keys, VK_RIGHT), 0);
    // Codes 300 and -1 lie outside the key table; both the events and the polls of them must be
    // accepted and have no effect.
    keyboard_event(&keys, 300, true);
    keyboard_event(&keys, -1, true);
    EXPECT_EQ(keyboard_poll(&keys, 300), 0);
    EXPECT_EQ(keyboard_poll(&keys, -1), 0);
}

// SIGINT, SIGTERM and SIGHUP are only noted where they arrive (the pipe
// wakes the loops); a loop that looks ends the program after the clean-ups,
// by the same signal.
void first_cleanup() { std::fprintf(stderr, "first\n"); }
void second_cleanup() { std::fprintf(stderr, "second\n"); }
// Raises SIGTERM from inside a clean-up, to show that a second signal during the clean-ups ends
// the program at once.
void cleanup_hit_by_sigterm() { raise(SIGTERM); }

// The expected stderr shows the order: raise only notes the signal (nothing is printed before
// "noted"), the clean-ups run in reverse order of registration, and second_cleanup, registered
// twice, runs once; signals_check then ends the child by the same signal, so exit(3) means
// failure.
TEST(Signals, EndTheProgramByTheSameSignalAfterTheCleanups)
{
    // Each signal runs in its own death-test child, which first sets the default disposition,
    // because a signal ignored at start stays ignored after signals_install.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        EXPECT_EXIT(
            {
                signal(sig, SIG_DFL);
                if (!signals_install())
                    std::exit(2);
                signals_at_end(first_cleanup);
                signals_at_end(second_cleanup);
                signals_at_end(second_cleanup); // once is enough
                raise(sig);
                pollfd readable = {};
                readable.fd = signals_fd();
                readable.events = POLLIN;
                if (signals_caught() != sig || poll(&readable, 1, 0) != 1)
                    std::exit(4);
                std::fprintf(stderr, "noted\n");
                signals_check();
                std::exit(3);
            },
            ::testing::KilledBySignal(sig), "noted\nsecond\nfirst\n")
            << sig;
}

// In the first child SIGHUP is ignored before signals_install, so raising it is not even noted:
// signals_caught stays 0 and the child exits with 5. In the second, clean-ups run in reverse, so
// cleanup_hit_by_sigterm runs first and its SIGTERM must end the child, not the pending SIGINT.
TEST(Signals, IgnoredAtStartStaysIgnoredAndASecondSignalEndsAtOnce)
{
    // Started under nohup: SIGHUP changes nothing.
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            signals_install();
            raise(SIGHUP);
            signals_check();
            std::exit(signals_caught() == 0 ? 5 : 4);
        },
        ::testing::ExitedWithCode(5), "");
    // SIGTERM while the clean-ups of a SIGINT run.
    EXPECT_EXIT(
        {
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            signals_install();
            signals_at_end(second_cleanup);
            signals_at_end(cleanup_hit_by_sigterm);
            raise(SIGINT);
            signals_check();
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

// headless_reset(0xFFFFFFF0) puts the clock 16 ms below the 32-bit wrap; advancing 0x20 gives
// 0xFFFFFFF0 + 0x20 = 0x1_00000010, kept as 0x10, while the unsigned difference still reads 0x20,
// the way elapsed time must be measured.
TEST(Headless, ClockStartsAboveZeroAndWraps)
{
    headless_reset();
    const Platform *p = headless_platform();
    EXPECT_NE(p->time_ms(), 0u);
    headless_reset(0xFFFFFFF0u);
    uint32_t before = p->time_ms();
    headless_advance(0x20);
    EXPECT_EQ(p->time_ms(), 0x10u);
    EXPECT_EQ(uint32_t(p->time_ms() - before), 0x20u);
}

// post_quit is called between the two posts, yet MSG_QUIT comes out last; peek_message returns 1
// and leaves the message queued, so three remain for get_message.
TEST(Headless, MessagesQueueInOrderAndQuitEndsTheLoop)
{
    headless_reset();
    const Platform *p = headless_platform();
    PlatformMessage m;
    EXPECT_EQ(p->peek_message(&m), 0);
    headless_post(MSG_KEYDOWN, VK_ESCAPE);
    p->post_quit(0); // taken after everything else
    headless_post(MSG_ACTIVATE, 1);
    ASSERT_EQ(p->peek_message(&m), 1);
    EXPECT_EQ(m.type, MSG_KEYDOWN); // peek leaves it queued
    EXPECT_EQ(headless_queued_messages(), 3);
    const int expected[][2] = {{MSG_KEYDOWN, VK_ESCAPE}, {MSG_ACTIVATE, 1}, {MSG_QUIT, 0}};
    for (const auto &e : expected) {
        p->get_message(&m);
        EXPECT_EQ(m.type, e[0]);
        EXPECT_EQ(m.param, e[1]);
    }
    // An empty queue with no driver does not block.
    p->get_message(&m);
    EXPECT_EQ(m.type, MSG_NONE);
}

int pump_calls = 0;
// The pump hook counts its calls and presses 'Y' through headless_key, so 'Y' reading down after
// the pump proves the hook ran inside it.
void count_pump()
{
    pump_calls++;
    headless_key('Y', true);
}

TEST(Headless, PumpRunsTheDriversHook)
{
    headless_reset();
    pump_calls = 0;
    headless_set_pump(count_pump);
    EXPECT_FALSE(key_down('Y'));
    platform_use(headless_platform());
    // platform_use makes the headless platform the one reached through platform.
    platform->pump();
    EXPECT_EQ(pump_calls, 1);
    EXPECT_TRUE(key_down('Y'));
    headless_reset();
    platform->pump(); // the reset forgets the hook
    EXPECT_EQ(pump_calls, 1);
}

// With no queued answer, an OK box answers ANSWER_OK and a yes/no box ANSWER_NO; a queued
// ANSWER_YES answers the next box. Every box is recorded in call order with its text, caption and
// kind.
TEST(Headless, BoxesAreRecordedAndAnsweredFromTheQueue)
{
    headless_reset();
    const Platform *p = headless_platform();
    EXPECT_EQ(p->message_box("a", "quintavel", BOX_OK), ANSWER_OK);
    EXPECT_EQ(p->message_box("b", "quintavel", BOX_YES_NO), ANSWER_NO);
    headless_queue_answer(ANSWER_YES);
    EXPECT_EQ(p->message_box("c", "quintavel", BOX_YES_NO), ANSWER_YES);
    ASSERT_EQ(headless_boxes().size(), 3u);
    EXPECT_EQ(headless_boxes()[2].text, "c");
    EXPECT_EQ(headless_boxes()[2].caption, "quintavel");
    EXPECT_EQ(headless_boxes()[1].kind, BOX_YES_NO);
}

// A 4 x 2 display is 8 bytes, one palette index per pixel; frame_lock gives nullptr while nothing
// is open, and headless_fail_display_open makes display_open return 0 until it is turned off.
TEST(Headless, FrameIsKeptAsPresented)
{
    headless_reset();
    const Platform *p = headless_platform();
    EXPECT_EQ(p->frame_lock(), nullptr); // nothing open yet
    headless_fail_display_open(true);
    EXPECT_EQ(p->display_open(4, 2), 0);
    headless_fail_display_open(false);
    ASSERT_EQ(p->display_open(4, 2), 1);
    uint8_t *pixels = p->frame_lock();
    ASSERT_NE(pixels, nullptr);
    for (int i = 0; i < 8; i++)
        pixels[i] = uint8_t(i + 1);
    uint8_t palette[256][4] = {};
    palette[3][0] = 200;
    p->frame_unlock();
    EXPECT_EQ(headless_presented_frame(), nullptr);
    // Presenting keeps a copy: the write of 99 after it leaves the presented first pixel at 1, and
    // the palette row 3 is kept as given.
    p->frame_present(palette);
    pixels[0] = 99; // drawing the next frame does not touch the shown one
    ASSERT_NE(headless_presented_frame(), nullptr);
    EXPECT_EQ(headless_presented_frame()[0], 1);
    EXPECT_EQ(headless_presented_frame()[7], 8);
    EXPECT_EQ(headless_presented_palette()[3][0], 200);
    EXPECT_EQ(headless_present_count(), 1u);
    // Closing twice must be harmless.
    p->display_close();
    p->display_close();
    EXPECT_FALSE(headless_display_is_open());
}

// A "fmt " body: tag, channels, rate, average bytes, block align[, bits].
std::vector<uint8_t> format_record(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                   bool with_bits = true)
{
    // A full record is 16 bytes; without the bits field it is 14.
    std::vector<uint8_t> f(with_bits ? 16 : 14);
    // Block alignment is bytes per frame, e.g. 2 channels of 16 bits give 4, and the average bytes
    // per second at offset 8 is rate times that.
    uint16_t align = uint16_t(channels * bits / 8);
    write_u16le(f.data(), tag);
    write_u16le(f.data() + 2, channels);
    write_u32le(f.data() + 4, rate);
    write_u32le(f.data() + 8, rate * align);
    write_u16le(f.data() + 12, align);
    if (with_bits)
        write_u16le(f.data() + 14, bits);
    return f;
}

// The 14-byte record has no bits field, so bits come from alignment over channels: 2 bytes for 1
// channel gives 16. Refused: a tag other than 1, three channels, 24 bits and a zero rate.
TEST(WaveFormat, OnlyPcmOfEightOrSixteenBitsIsPlayable)
{
    struct Case {
        std::vector<uint8_t> record;
        bool ok;
        uint16_t bits;
    };
    const std::vector<Case> cases = {
        {format_record(1, 1, 11025, 8), true, 8},
        {format_record(1, 2, 22050, 16), true, 16},
        {format_record(1, 1, 11025, 16, false), true, 16}, // 14 bytes: bits from the alignment
        {format_record(2, 1, 11025, 16), false, 0},        // not PCM
        {format_record(1, 3, 11025, 16), false, 0},        // three channels
        {format_record(1, 1, 11025, 24), false, 0},
        {format_record(1, 1, 0, 16), false, 0},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        WaveFormat wf{};
        const Case &c = cases[i];
        EXPECT_EQ(wave_format_read(c.record.data(), uint32_t(c.record.size()), &wf), c.ok) << i;
        if (c.ok) {
            EXPECT_EQ(wf.bits, c.bits) << i;
        }
    }
    WaveFormat wf{};
    auto short_record = format_record(1, 1, 11025, 8);
    // 13 bytes is shorter than even the 14-byte record, so it is refused.
    EXPECT_FALSE(wave_format_read(short_record.data(), 13, &wf));
}

// Stereo 16-bit frames are 4 bytes. With 7 bytes only the first frame is whole: (1000 + 3000) / 2
// = 2000, doubled by 11025 to 22050 Hz gives 2 samples. With 8 bytes the second frame is (-400 +
// 0) / 2 = -200, giving {2000, 2000, -200, -200}.
TEST(WaveFormat, ConversionAveragesChannelsAndResamples)
{
    WaveFormat stereo{1, 2, 11025, 4, 16};
    uint8_t data[8];
    write_u16le(data, uint16_t(int16_t(1000)));
    write_u16le(data + 2, uint16_t(int16_t(3000)));
    write_u16le(data + 4, uint16_t(int16_t(-400)));
    write_u16le(data + 6, uint16_t(int16_t(0)));
    std::vector<int16_t> out;
    wave_convert_mono16(stereo, data, 7, 22050, &out); // a partial last frame is dropped
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], 2000);
    wave_convert_mono16(stereo, data, 8, 22050, &out);
    ASSERT_EQ(out.size(), 4u); // twice the rate: every source frame twice
    EXPECT_EQ(out[1], 2000);
    EXPECT_EQ(out[2], -200);

    // 8-bit samples are unsigned around 128 and become (b - 128) << 8: 128 gives 0, 255 gives 127
    // << 8, 0 gives -128 << 8.
    WaveFormat mono8{1, 1, 22050, 1, 8};
    const uint8_t bytes[3] = {128, 255, 0};
    wave_convert_mono16(mono8, bytes, 3, 22050, &out);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 127 << 8, -128 << 8}));
}

// A clip of `n` samples of value `v` at the mixing rate.
PlatformSound make_clip(int n, int16_t v)
{
    // The clip is 16-bit mono at the mixing rate, so each input sample is one mixed sample.
    auto fmt = format_record(1, 1, HEADLESS_MIX_RATE, 16);
    std::vector<uint8_t> data(size_t(n) * 2);
    for (int i = 0; i < n; i++)
        write_u16le(data.data() + 2 * i, uint16_t(v));
    return headless_platform()->sound_create(fmt.data(), uint32_t(fmt.size()), data.data(),
                                             uint32_t(data.size()));
}

// sound_create returns 0 before sound_open succeeds, and also for a record with no sample bytes.
TEST(Headless, SoundNeedsAnOpenDevice)
{
    headless_reset();
    EXPECT_EQ(make_clip(10, 1), 0);
    headless_fail_sound_open(true);
    EXPECT_EQ(headless_platform()->sound_open(), 0);
    headless_fail_sound_open(false);
    ASSERT_EQ(headless_platform()->sound_open(), 1);
    EXPECT_GT(make_clip(10, 1), 0);
    auto fmt = format_record(1, 1, 22050, 16);
    EXPECT_EQ(headless_platform()->sound_create(fmt.data(), 16, fmt.data(), 0), 0); // no samples
}

// Reset 256 ms below the clock's wrap, so the 600 ms run crosses it. At 22050 Hz, 441 samples last
// 20 ms; the shot starts at 100 ms = sample 2205 and restarts at 110 ms = sample 2425, running to
// 2425 + 440. The 3-sample hum loops from 0 and is summed under it.
TEST(Headless, MixRestartsABufferAndLoopsUntilTheEnd)
{
    headless_reset(0xFFFFFF00u); // the run crosses the clock's wrap
    const Platform *p = headless_platform();
    ASSERT_EQ(p->sound_open(), 1);
    PlatformSound shot = make_clip(441, 1000); // 20 ms
    PlatformSound hum = make_clip(3, 10);
    ASSERT_GT(shot, 0);
    ASSERT_GT(hum, 0);
    p->sound_play(hum, 1);
    headless_advance(100);
    p->sound_play(shot, 0);
    headless_advance(10);
    p->sound_play(shot, 0); // cuts the first play after 10 ms and starts again
    headless_advance(490);
    // Handles 0 and 99 name no buffer, so events stay at three: the hum and two shots.
    p->sound_play(0, 0); // no buffer: nothing recorded
    p->sound_play(99, 0);
    EXPECT_EQ(headless_sound_events().size(), 3u);

    std::vector<int16_t> mix = headless_mix();
    ASSERT_EQ(mix.size(), size_t(600 * 22050 / 1000));
    EXPECT_EQ(mix[0], 10);
    EXPECT_EQ(mix[2205 - 1], 10);           // just before the first shot
    EXPECT_EQ(mix[2205], 1010);             // first shot over the hum
    EXPECT_EQ(mix[2205 + 220], 1010);       // still the first play
    EXPECT_EQ(mix[2425 + 440], 1010);       // the restarted play runs its full 20 ms
    EXPECT_EQ(mix[2425 + 441], 10);         // then only the hum, to the end
    EXPECT_EQ(mix.back(), 10);

    // The 44-byte header carries "RIFF" first, the rate 22050 at offset 24 and the data size at
    // offset 40, two bytes per mono 16-bit sample; writing returns 0 on success and 1 when the
    // file can't be created.
    std::string path = ::testing::TempDir() + "qv_headless_mix.wav";
    ASSERT_EQ(headless_write_wav(path.c_str()), 0);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t header[44];
    ASSERT_EQ(std::fread(header, 1, 44, f), 44u);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(header), 4), "RIFF");
    EXPECT_EQ(read_u32le(header + 24), 22050u);
    EXPECT_EQ(read_u32le(header + 40), mix.size() * 2);
    EXPECT_EQ(headless_write_wav("/nonexistent-dir/x.wav"), 1);
}

} // namespace
