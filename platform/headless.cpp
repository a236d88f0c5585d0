/*
 * A Platform with no display, sound device or input of its own, for running the program under a
 * driver such as a test. One HeadlessState holds a simulated clock, keyboard, message queue,
 * recorded message boxes, frame buffers and sound requests; the Platform entries read and fill it,
 * and the headless_* functions let the driver set inputs, queue answers and inspect outputs. Time
 * moves only when the driver advances it. Sound plays are recorded with their times and only
 * afterwards rendered by headless_mix or headless_write_wav into a mono 16-bit mix covering the
 * run from start to now; headless_reset replaces the whole state.
 */
#include "platform/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "assets/bytes.h"
#include "platform/keyboard.h"
#include "platform/message_queue.h"
#include "platform/wave_format.h"

namespace {

struct HeadlessState {
    // The simulated clock in ms; only headless_advance, headless_set_time and headless_reset move
    // it.
    uint32_t start = HEADLESS_START_MS;
    uint32_t now = HEADLESS_START_MS;
    KeyboardState keys{};
    MessageQueue queue;
    // Driver callback run when the program pumps or finds its queue empty; it may post messages.
    void (*pump_hook)() = nullptr;

    std::vector<HeadlessBox> boxes;
    // Replies for the next message boxes, used first in first out.
    std::deque<int> answers;

    bool fail_display = false;
    bool display_open = false;
    int width = 0, height = 0;
    // One byte per pixel, width × height; presented is the copy made at the last present.
    std::vector<uint8_t> frame;
    std::vector<uint8_t> presented;
    uint8_t palette[256][4]{};
    uint32_t presents = 0;

    bool fail_sound = false;
    bool sound_open = false;
    std::vector<std::vector<int16_t>> sounds; // buffer n is sounds[n - 1]
    // Each play request with its time, in request order.
    std::vector<HeadlessSoundEvent> events;
};

HeadlessState &state()
{
    static HeadlessState s;
    return s;
}

uint32_t h_time() { return state().now; }

int16_t h_key_state(int vk) { return keyboard_poll(&state().keys, vk); }

void h_pump()
{
    if (state().pump_hook)
        state().pump_hook();
}

void h_key_frame() { keyboard_next_frame(&state().keys); }
void h_key_forget() { keyboard_forget_presses(&state().keys); }

int h_peek(PlatformMessage *out) { return message_queue_peek(state().queue, out); }

void h_get(PlatformMessage *out)
{
    HeadlessState &s = state();
    // An empty queue gives the hook a chance to post before taking.
    if (message_queue_empty(s.queue))
        h_pump();
    // Nothing will ever arrive without a driver: an empty queue gives "no
    // message" rather than block for ever.
    message_queue_take(&s.queue, out);
}

void h_wait()
{
    if (message_queue_empty(state().queue))
        h_pump();
}

void h_post_quit(int code) { message_queue_post_quit(&state().queue, code); }

int h_message_box(const char *text, const char *caption, int kind)
{
    HeadlessState &s = state();
    s.boxes.push_back({text ? text : "", caption ? caption : "", kind});
    if (!s.answers.empty()) {
        int answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }
    return kind == BOX_YES_NO ? ANSWER_NO : ANSWER_OK;
}

int h_display_open(int width, int height)
{
    HeadlessState &s = state();
    // Each side must be 1..16384.
    if (s.fail_display || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return DISPLAY_NO_WINDOW;
    s.width = width;
    s.height = height;
    // 320x200 gives 64000 zero bytes; presented is emptied so headless_presented_frame returns
    // null until the next present.
    s.frame.assign(size_t(width) * size_t(height), 0);
    s.presented.clear();
    s.display_open = true;
    return DISPLAY_OPEN;
}

uint8_t *h_frame_lock()
{
    HeadlessState &s = state();
    return s.display_open ? s.frame.data() : nullptr;
}

void h_frame_unlock() {}

void h_frame_present(const uint8_t (*palette)[4])
{
    HeadlessState &s = state();
    if (!s.display_open)
        return;
    s.presented = s.frame; // same size after the first present: no allocation
    // A null palette keeps the last one given.
    if (palette)
        std::memcpy(s.palette, palette, sizeof s.palette);
    s.presents++;
}

void h_display_close()
{
    HeadlessState &s = state();
    // Closing keeps frame and presented frame, so they can still be inspected.
    s.display_open = false;
}

int h_sound_open()
{
    HeadlessState &s = state();
    if (s.fail_sound)
        return 0;
    s.sound_open = true;
    return 1;
}

PlatformSound h_sound_create(const uint8_t *format, uint32_t format_size, const uint8_t *data,
                             uint32_t data_size)
{
    HeadlessState &s = state();
    if (!s.sound_open)
        return 0;
    WaveFormat wf;
    if (!wave_format_read(format, format_size, &wf) || data_size == 0)
        return 0;
    std::vector<int16_t> samples;
    // Converted at creation to mono 16-bit at HEADLESS_MIX_RATE, so mixing needs no conversion.
    wave_convert_mono16(wf, data, data_size, HEADLESS_MIX_RATE, &samples);
    s.sounds.push_back(std::move(samples));
    // Handles are 1-based: the first buffer is 1, leaving 0 to mean failure.
    return PlatformSound(s.sounds.size());
}

void h_sound_play(PlatformSound sound, int looping)
{
    HeadlessState &s = state();
    // Handles outside 1..count are ignored and record nothing.
    if (!s.sound_open || sound <= 0 || size_t(sound) > s.sounds.size())
        return;
    s.events.push_back({s.now, sound, looping ? HEADLESS_SOUND_LOOP : HEADLESS_SOUND_PLAY});
}

const Platform headless = {
    "headless",      h_time,          h_key_state,  h_pump,         h_key_frame,    h_key_forget,
    h_peek,          h_get,           h_wait,       h_post_quit,    h_message_box,  h_display_open,
    h_frame_lock,    h_frame_unlock,  h_frame_present, h_display_close, h_sound_open, h_sound_create,
    h_sound_play,
};

} // namespace

const Platform *headless_platform() { return &headless; }

void headless_reset(uint32_t start_ms)
{
    HeadlessState &s = state();
    // Resets everything, hook, queued answers, sounds and events included, not just the clock.
    s = HeadlessState{};
    s.start = start_ms;
    s.now = start_ms;
}

void headless_advance(uint32_t ms) { state().now += ms; }
void headless_set_time(uint32_t ms) { state().now = ms; }
uint32_t headless_start_time() { return state().start; }

void headless_key(int vk, bool down) { keyboard_event(&state().keys, vk, down); }

void headless_tap(int vk)
{
    keyboard_event(&state().keys, vk, true);
    // A down and an up event with no frame between them.
    keyboard_event(&state().keys, vk, false);
}

void headless_post(int type, int32_t param) { message_queue_push(&state().queue, type, param); }
int headless_queued_messages() { return message_queue_count(state().queue); }
void headless_set_pump(void (*hook)()) { state().pump_hook = hook; }

const std::vector<HeadlessBox> &headless_boxes() { return state().boxes; }
void headless_queue_answer(int answer) { state().answers.push_back(answer); }

void headless_fail_display_open(bool fail) { state().fail_display = fail; }
bool headless_display_is_open() { return state().display_open; }
int headless_display_width() { return state().width; }
int headless_display_height() { return state().height; }

const uint8_t *headless_presented_frame()
{
    HeadlessState &s = state();
    return s.presented.empty() ? nullptr : s.presented.data();
}

const uint8_t (*headless_presented_palette())[4] { return state().palette; }
uint32_t headless_present_count() { return state().presents; }

void headless_fail_sound_open(bool fail) { state().fail_sound = fail; }
bool headless_sound_is_open() { return state().sound_open; }
const std::vector<HeadlessSoundEvent> &headless_sound_events() { return state().events; }
int headless_sound_count() { return int(state().sounds.size()); }

const std::vector<int16_t> *headless_sound_samples(PlatformSound sound)
{
    HeadlessState &s = state();
    if (sound <= 0 || size_t(sound) > s.sounds.size())
        return nullptr;
    return &s.sounds[size_t(sound) - 1];
}

namespace {

// Where each recorded start plays in the mix: samples [begin, end) of the run,
// the clip looping from its start when it loops. A later start of the same
// buffer cuts the earlier one.
struct MixSpan {
    uint64_t begin, end;
    const std::vector<int16_t> *clip;
};

uint64_t mix_length()
{
    const HeadlessState &s = state();
    // The uint32 difference gives the elapsed time even if now wrapped past 2^32; 1500 ms at rate
    // R gives 1.5 × R samples, truncated.
    return uint64_t(uint32_t(s.now - s.start)) * HEADLESS_MIX_RATE / 1000;
}

std::vector<MixSpan> mix_spans(uint64_t length)
{
    const HeadlessState &s = state();
    auto sample_at = [&](uint32_t t) { return uint64_t(uint32_t(t - s.start)) * HEADLESS_MIX_RATE / 1000; };
    std::vector<MixSpan> spans(s.events.size());
    // next_start[n]: earliest start of buffer n among later events, or length when none; indexed
    // by handle, so slot 0 is unused.
    std::vector<uint64_t> next_start(s.sounds.size() + 1, length); // per buffer, walking back in time
    // Walking back: buffer 1 looping from sample 100 and again from 400, length 1000, gives [400,
    // 1000) then [100, 400); were the first a one-shot play of a 200-sample clip, it would end at
    // min(400, 300) = 300.
    for (size_t i = s.events.size(); i-- > 0;) {
        const HeadlessSoundEvent &e = s.events[i];
        const std::vector<int16_t> &clip = s.sounds[size_t(e.sound) - 1];
        const uint64_t begin = sample_at(e.time);
        uint64_t end = std::min(next_start[size_t(e.sound)], length);
        if (e.kind == HEADLESS_SOUND_PLAY)
            end = std::min<uint64_t>(end, begin + clip.size());
        // An empty clip gets a zero-length span, and max keeps end at least begin when a start
        // lies past the run's end.
        spans[i] = {begin, clip.empty() ? begin : std::max(begin, end), &clip};
        next_start[size_t(e.sound)] = std::min(next_start[size_t(e.sound)], begin);
    }
    return spans;
}

// Samples [from, from + out.size()) of the mix.
void mix_block(const std::vector<MixSpan> &spans, uint64_t from, std::vector<int32_t> &sum, std::vector<int16_t> &out)
{
    const uint64_t to = from + out.size();
    sum.assign(out.size(), 0);
    for (const MixSpan &m : spans) {
        const uint64_t a = std::max(m.begin, from), b = std::min(m.end, to);
        // Empty clips have begin == end, so this loop never runs for them and the modulo below
        // never divides by zero.
        for (uint64_t k = a; k < b; k++)
            sum[size_t(k - from)] += (*m.clip)[size_t((k - m.begin) % m.clip->size())];
    }
    for (size_t k = 0; k < out.size(); k++)
        out[k] = int16_t(std::clamp(sum[k], -32768, 32767));
}

// Samples mixed per block by headless_write_wav.
constexpr size_t MIX_BLOCK = 65536;

} // namespace

std::vector<int16_t> headless_mix()
{
    const uint64_t length = mix_length();
    std::vector<int16_t> out(static_cast<size_t>(length));
    std::vector<int32_t> sum;
    mix_block(mix_spans(length), 0, sum, out);
    return out;
}

int headless_write_wav(const char *path)
{
    const uint64_t length = mix_length();
    // Too long a run fails before the file is created; every failure returns 1, success 0.
    if (length > HEADLESS_WAV_MAX_SAMPLES)
        return 1;
    // unique_ptr closes the file on each early return.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "wb"), std::fclose);
    if (!file)
        return 1;
    uint8_t header[WAVE_HEADER_SIZE];
    // The header's data size is length × 2 bytes, one 16-bit mono sample each.
    wave_header_pcm(header, wave_format_pcm16(1, HEADLESS_MIX_RATE), uint32_t(length * 2));
    if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header)
        return 1;
    // Mixed and written a block at a time: a long run needs no more memory
    // than a short one.
    const std::vector<MixSpan> spans = mix_spans(length);
    std::vector<int32_t> sum;
    std::vector<int16_t> block;
    std::vector<uint8_t> bytes;
    for (uint64_t from = 0; from < length; from += MIX_BLOCK) {
        block.resize(size_t(std::min<uint64_t>(MIX_BLOCK, length - from)));
        mix_block(spans, from, sum, block);
        bytes.resize(block.size() * 2);
        for (size_t k = 0; k < block.size(); k++)
            write_u16le(bytes.data() + 2 * k, uint16_t(block[k]));
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
            return 1;
    }
    // Released so the file is closed once and that close's result decides the answer.
    return std::fclose(file.release()) == 0 ? 0 : 1;
}
