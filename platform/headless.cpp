#include "platform/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "assets/bytes.h"
#include "platform/keyboard.h"
#include "platform/wave_format.h"

namespace {

struct HeadlessState {
    uint32_t start = HEADLESS_START_MS;
    uint32_t now = HEADLESS_START_MS;
    KeyboardState keys{};
    std::deque<PlatformMessage> messages;
    // A posted quit is taken only once the queue is otherwise empty.
    bool quit_posted = false;
    int quit_code = 0;
    void (*pump_hook)() = nullptr;

    std::vector<HeadlessBox> boxes;
    std::deque<int> answers;

    bool fail_display = false;
    bool display_open = false;
    int width = 0, height = 0;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> presented;
    uint8_t palette[256][4]{};
    uint32_t presents = 0;

    bool fail_sound = false;
    bool sound_open = false;
    std::vector<std::vector<int16_t>> sounds; // buffer n is sounds[n - 1]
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

int h_peek(PlatformMessage *out)
{
    HeadlessState &s = state();
    if (!s.messages.empty()) {
        *out = s.messages.front();
        return 1;
    }
    if (s.quit_posted) {
        *out = {MSG_QUIT, s.quit_code};
        return 1;
    }
    return 0;
}

void h_get(PlatformMessage *out)
{
    HeadlessState &s = state();
    if (s.messages.empty() && !s.quit_posted)
        h_pump();
    if (!s.messages.empty()) {
        *out = s.messages.front();
        s.messages.pop_front();
    } else if (s.quit_posted) {
        *out = {MSG_QUIT, s.quit_code};
        s.quit_posted = false;
    } else {
        // Nothing will ever arrive without a driver: report "no message"
        // rather than block for ever.
        *out = {MSG_NONE, 0};
    }
}

void h_wait()
{
    if (state().messages.empty() && !state().quit_posted)
        h_pump();
}

void h_post_quit(int code)
{
    state().quit_posted = true;
    state().quit_code = code;
}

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
    if (s.fail_display || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return 0;
    s.width = width;
    s.height = height;
    s.frame.assign(size_t(width) * size_t(height), 0);
    s.presented.clear();
    s.display_open = true;
    return 1;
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
    if (palette)
        std::memcpy(s.palette, palette, sizeof s.palette);
    s.presents++;
}

void h_display_close()
{
    HeadlessState &s = state();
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
    wave_convert_mono16(wf, data, data_size, HEADLESS_MIX_RATE, &samples);
    s.sounds.push_back(std::move(samples));
    return PlatformSound(s.sounds.size());
}

void h_sound_play(PlatformSound sound, int looping)
{
    HeadlessState &s = state();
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
    keyboard_event(&state().keys, vk, false);
}

void headless_post(int type, int32_t param) { state().messages.push_back({type, param}); }
int headless_queued_messages() { return int(state().messages.size()) + (state().quit_posted ? 1 : 0); }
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

std::vector<int16_t> headless_mix()
{
    HeadlessState &s = state();
    const uint64_t length = uint64_t(uint32_t(s.now - s.start)) * HEADLESS_MIX_RATE / 1000;
    std::vector<int32_t> mix(length, 0);
    auto sample_at = [&](uint32_t t) { return uint64_t(uint32_t(t - s.start)) * HEADLESS_MIX_RATE / 1000; };

    for (size_t i = 0; i < s.events.size(); i++) {
        const HeadlessSoundEvent &e = s.events[i];
        const std::vector<int16_t> &clip = s.sounds[size_t(e.sound) - 1];
        if (clip.empty())
            continue;
        // A later start of the same buffer cuts this one.
        uint64_t end = length;
        for (size_t j = i + 1; j < s.events.size(); j++)
            if (s.events[j].sound == e.sound) {
                end = std::min<uint64_t>(end, sample_at(s.events[j].time));
                break;
            }
        uint64_t begin = sample_at(e.time);
        if (e.kind == HEADLESS_SOUND_PLAY)
            end = std::min<uint64_t>(end, begin + clip.size());
        for (uint64_t k = begin; k < end; k++)
            mix[k] += clip[(k - begin) % clip.size()];
    }
    std::vector<int16_t> out(length);
    for (uint64_t k = 0; k < length; k++)
        out[k] = int16_t(std::clamp(mix[k], -32768, 32767));
    return out;
}

int headless_write_wav(const char *path)
{
    std::vector<int16_t> samples = headless_mix();
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "wb"), std::fclose);
    if (!file)
        return 1;
    const uint32_t data_bytes = uint32_t(samples.size() * 2);
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    write_u32le(header + 4, 36 + data_bytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    write_u32le(header + 16, 16);
    write_u16le(header + 20, 1); // PCM
    write_u16le(header + 22, 1); // mono
    write_u32le(header + 24, HEADLESS_MIX_RATE);
    write_u32le(header + 28, HEADLESS_MIX_RATE * 2);
    write_u16le(header + 32, 2);
    write_u16le(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    write_u32le(header + 40, data_bytes);
    std::vector<uint8_t> body(data_bytes);
    for (size_t k = 0; k < samples.size(); k++)
        write_u16le(body.data() + 2 * k, uint16_t(samples[k]));
    if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header ||
        std::fwrite(body.data(), 1, body.size(), file.get()) != body.size())
        return 1;
    return std::fclose(file.release()) == 0 ? 0 : 1;
}
