// headless.h - the platform without a window or a sound device.
//
// For tests and tools: the caller owns the clock (it starts at a non-zero
// base, as an uptime clock does, and moves only when told), the keyboard and
// the message queue; the frame lives in memory; message boxes are recorded and
// answered from a queue of scripted answers; sound buffers and every start of
// one are recorded with the clock reading, and the whole run can be mixed into
// a WAV file afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr uint32_t HEADLESS_START_MS = 100000;

const Platform *headless_platform();

// Forgets everything (keys, messages, boxes, display, sounds) and sets the clock.
void headless_reset(uint32_t start_ms = HEADLESS_START_MS);

// Clock.
void headless_advance(uint32_t ms);
void headless_set_time(uint32_t ms);
uint32_t headless_start_time();

// Keyboard and messages. A key change is only the keyboard state; the caller
// queues MSG_KEYDOWN itself where the window should hear of it.
void headless_key(int vk, bool down);
void headless_tap(int vk); // pressed and released before the next poll
void headless_post(int type, int32_t param);
int headless_queued_messages();

// Called by pump(), and by get_message/wait_message on an empty queue: the
// place where a driving program moves its script on.
void headless_set_pump(void (*hook)());

// Message boxes: each shown box is recorded; answers come from the queue,
// then OK for an OK box and No for a Yes/No box.
struct HeadlessBox {
    std::string text;
    std::string caption;
    int kind;
};
const std::vector<HeadlessBox> &headless_boxes();
void headless_queue_answer(int answer);

// Display.
void headless_fail_display_open(bool fail);
bool headless_display_is_open();
int headless_display_width();
int headless_display_height();
// The last presented frame (width * height palette indices) and its palette;
// null before the first present.
const uint8_t *headless_presented_frame();
const uint8_t (*headless_presented_palette())[4];
uint32_t headless_present_count();

// Sound.
void headless_fail_sound_open(bool fail);
bool headless_sound_is_open();
enum : int {
    HEADLESS_SOUND_PLAY = 0,
    HEADLESS_SOUND_LOOP = 1,
};
struct HeadlessSoundEvent {
    uint32_t time;
    PlatformSound sound;
    int kind;
};
const std::vector<HeadlessSoundEvent> &headless_sound_events();
int headless_sound_count();
// Samples of one created buffer after conversion (22050 Hz, 16-bit mono).
const std::vector<int16_t> *headless_sound_samples(PlatformSound sound);

// Mixes every recorded start from the clock's start to its reading now into a
// 22050 Hz 16-bit mono WAV file, a block at a time (memory does not grow with
// the run). 0 on success, 1 when the file cannot be written or the run is
// longer than a WAV file can hold (HEADLESS_WAV_MAX_SAMPLES: its sizes are
// 32-bit, about 27 hours at this rate).
constexpr int HEADLESS_MIX_RATE = 22050;
constexpr uint64_t HEADLESS_WAV_MAX_SAMPLES = (uint64_t(UINT32_MAX) - 36) / 2;
int headless_write_wav(const char *path);
// The same mix in memory (tests).
std::vector<int16_t> headless_mix();
