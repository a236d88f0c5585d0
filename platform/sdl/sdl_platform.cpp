#include "platform/sdl/sdl_platform.h"

#include <SDL.h>
#include <SDL_mixer.h>
#if QV_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <cstdio>
#include <cstring>
#include <vector>

#include "assets/bytes.h"
#include "platform/keyboard.h"
#include "platform/message_queue.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_window.h"
#include "platform/signals.h"
#include "platform/wave_format.h"

namespace {

// The clock reads like an uptime clock: never 0 at start.
constexpr uint64_t CLOCK_BASE_MS = 100000;
// How long a wait for a message sleeps at most before it looks for a caught
// signal again.
constexpr int SIGNAL_LOOK_MS = 50;

struct SdlState {
    bool started = false;
    KeyboardState keys{};
    // Either side of a modifier holds its key.
    bool shift[2] = {}, ctrl[2] = {}, alt[2] = {};
    // The virtual key (plus 1; 0 = none) each scancode went down as: it goes
    // up as the same key even if the layout or NumLock changed meanwhile.
    int16_t down_vk[SDL_NUM_SCANCODES] = {};
    MessageQueue queue;

    bool audio_open = false;
    std::vector<Mix_Chunk *> chunks; // buffer n plays chunk n - 1 on channel n - 1
};

SdlState state;

// The dedicated key a keypad key stands for while NumLock is off, or -1.
int keypad_key(int scancode)
{
    switch (scancode) {
    case SDL_SCANCODE_KP_8: return VK_UP;
    case SDL_SCANCODE_KP_2: return VK_DOWN;
    case SDL_SCANCODE_KP_4: return VK_LEFT;
    case SDL_SCANCODE_KP_6: return VK_RIGHT;
    case SDL_SCANCODE_KP_7: return VK_HOME;
    case SDL_SCANCODE_KP_1: return VK_END;
    case SDL_SCANCODE_KP_9: return VK_PRIOR;
    case SDL_SCANCODE_KP_3: return VK_NEXT;
    case SDL_SCANCODE_KP_0: return VK_INSERT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DELETE;
    default: return -1;
    }
}

// The keys named by their place on the keyboard, whatever the layout prints
// on them, or -1.
int named_key(int scancode)
{
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    switch (scancode) {
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    default: return -1;
    }
}

void key_event(const SDL_KeyboardEvent &key, bool down)
{
    const int scancode = key.keysym.scancode;
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return;
    int16_t &remembered = state.down_vk[scancode];
    int vk = remembered > 0 ? remembered - 1 : sdl_key_to_vk(key.keysym.sym, scancode, key.keysym.mod);
    if (down && vk >= 0)
        remembered = int16_t(vk + 1);
    else if (!down)
        remembered = 0;
    if (vk < 0)
        return;
    // A modifier stays down while either of its two keys is.
    bool *side = nullptr;
    switch (scancode) {
    case SDL_SCANCODE_LSHIFT: side = &state.shift[0]; break;
    case SDL_SCANCODE_RSHIFT: side = &state.shift[1]; break;
    case SDL_SCANCODE_LCTRL: side = &state.ctrl[0]; break;
    case SDL_SCANCODE_RCTRL: side = &state.ctrl[1]; break;
    case SDL_SCANCODE_LALT: side = &state.alt[0]; break;
    case SDL_SCANCODE_RALT: side = &state.alt[1]; break;
    default: break;
    }
    bool held = down;
    if (side) {
        *side = down;
        const bool *pair = vk == VK_SHIFT ? state.shift : vk == VK_CONTROL ? state.ctrl : state.alt;
        held = pair[0] || pair[1];
    }
    // Alt+Enter switches the main window between window and full screen.
    if (down && !key.repeat && vk == VK_RETURN && (state.alt[0] || state.alt[1]))
        sdl_window_toggle();
    if (down || !held)
        keyboard_event(&state.keys, vk, held);
    if (down)
        message_queue_push(&state.queue, MSG_KEYDOWN, vk);
}

// Takes every pending SDL event into the keyboard state and the queue. A
// caught termination signal ends the program here (platform/signals.h).
void s_pump()
{
    signals_check();
    if (!state.started)
        return;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (e.type) {
        case SDL_KEYDOWN: key_event(e.key, true); break;
        case SDL_KEYUP: key_event(e.key, false); break;
        case SDL_WINDOWEVENT:
            // Presses made before the switch were meant for the time before it.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                keyboard_forget_presses(&state.keys);
                message_queue_push(&state.queue, MSG_ACTIVATE, 1);
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                keyboard_forget_presses(&state.keys);
                message_queue_push(&state.queue, MSG_ACTIVATE, 0);
            } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                message_queue_push(&state.queue, MSG_DESTROY, 0);
            }
            break;
        case SDL_QUIT: message_queue_push(&state.queue, MSG_DESTROY, 0); break;
        default: break;
        }
    }
}

uint32_t s_time() { return uint32_t(SDL_GetTicks64() + CLOCK_BASE_MS); }

int16_t s_key_state(int vk) { return keyboard_poll(&state.keys, vk); }
void s_key_frame() { keyboard_next_frame(&state.keys); }
void s_key_forget() { keyboard_forget_presses(&state.keys); }

int s_peek(PlatformMessage *out)
{
    s_pump();
    return message_queue_peek(state.queue, out);
}

void s_wait()
{
    s_pump();
    while (message_queue_empty(state.queue) && state.started) {
        // Nothing wakes SDL's wait when a signal is caught: it sleeps in
        // short spells.
        SDL_WaitEventTimeout(nullptr, SIGNAL_LOOK_MS);
        s_pump();
    }
}

void s_get(PlatformMessage *out)
{
    s_wait();
    message_queue_take(&state.queue, out);
}

void s_post_quit(int code) { message_queue_post_quit(&state.queue, code); }

int s_message_box(const char *text, const char *caption, int kind)
{
    SDL_Window *parent = SDL_GetWindowFromID(sdl_display_window_id());
    if (kind == BOX_YES_NO) {
        const SDL_MessageBoxButtonData buttons[2] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, ANSWER_YES, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, ANSWER_NO, "No"},
        };
        const SDL_MessageBoxData data = {SDL_MESSAGEBOX_WARNING, parent, caption, text, 2, buttons, nullptr};
        int answer = ANSWER_NO;
        if (SDL_ShowMessageBox(&data, &answer) == 0 && answer >= 0)
            return answer;
        // No desktop to ask on: the question goes to stderr and the run goes on.
        std::fprintf(stderr, "%s: %s [No]\n", caption, text);
        return ANSWER_NO;
    }
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, parent) != 0)
        std::fprintf(stderr, "%s: %s\n", caption, text);
    return ANSWER_OK;
}

#if QV_HAVE_ALSA
// ALSA prints a line on stderr for every step of a failed device open (eight
// on a machine without a sound card), before SDL reports the one failure
// that matters. Its handler is quiet while the device is opened.
void alsa_quiet(const char *, int, const char *, int, const char *, ...) {}
void alsa_errors(bool shown) { snd_lib_error_set_handler(shown ? nullptr : alsa_quiet); }
#else
void alsa_errors(bool) {}
#endif

int s_sound_open()
{
    if (!state.started)
        return 0;
    if (state.audio_open)
        return 1;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "quintavel: sound: %s\n", SDL_GetError());
        return 0;
    }
    alsa_errors(false);
    const int failed = Mix_OpenAudio(22050, AUDIO_S16SYS, 2, 1024);
    alsa_errors(true);
    if (failed != 0) {
        std::fprintf(stderr, "quintavel: sound: %s\n", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    Mix_AllocateChannels(0);
    state.audio_open = true;
    return 1;
}

PlatformSound s_sound_create(const uint8_t *format, uint32_t format_size, const uint8_t *data, uint32_t data_size)
{
    WaveFormat wf;
    if (!state.audio_open || !wave_format_read(format, format_size, &wf) || data_size == 0)
        return 0;
    // A complete RIFF/WAVE image with a canonical PCM format record, which
    // SDL_mixer converts to the device's format as it loads it.
    const uint32_t frames = data_size / wf.block_align;
    const uint32_t bytes = frames * wf.block_align;
    if (bytes == 0)
        return 0;
    std::vector<uint8_t> wav(WAVE_HEADER_SIZE + size_t(bytes));
    wave_header_pcm(wav.data(), wf, bytes);
    std::memcpy(wav.data() + WAVE_HEADER_SIZE, data, bytes);
    Mix_Chunk *chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1);
    if (!chunk)
        return 0;
    state.chunks.push_back(chunk);
    Mix_AllocateChannels(int(state.chunks.size()));
    return PlatformSound(state.chunks.size());
}

void s_sound_play(PlatformSound sound, int looping)
{
    if (!state.audio_open || sound <= 0 || size_t(sound) > state.chunks.size())
        return;
    // Each buffer has its channel: playing it again cuts it and starts over.
    Mix_PlayChannel(sound - 1, state.chunks[size_t(sound) - 1], looping ? -1 : 0);
}

const Platform sdl = {
    "sdl",          s_time,         s_key_state,      s_pump,            s_key_frame,    s_key_forget,
    s_peek,         s_get,          s_wait,           s_post_quit,       s_message_box,  sdl_display_open,
    sdl_frame_lock, sdl_frame_unlock, sdl_frame_present, sdl_display_close, s_sound_open, s_sound_create,
    s_sound_play,
};

} // namespace

int sdl_key_to_vk(int keycode, int scancode, int modifiers)
{
    // The keypad's digits with NumLock on are no key the game reads.
    const int pad = keypad_key(scancode);
    if (pad >= 0)
        return (modifiers & KMOD_NUM) ? -1 : pad;
    const int named = named_key(scancode);
    if (named >= 0)
        return named;
    // Letters follow the layout: the key that prints Y is Y.
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return 'A' + (keycode - SDLK_a);
    // A layout of another script (Cyrillic, Greek...) has no Latin letters,
    // and without a keymap there is no key code at all: there a letter key is
    // the Latin letter of its place. A key that prints another ASCII
    // character (the French comma where US has M) is no letter.
    const bool ascii = keycode >= 0x20 && keycode < 0x7F;
    if (!ascii && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + (scancode - SDL_SCANCODE_A);
    // Digits keep their place (a French layout prints them shifted).
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0)
        return '0';
    return -1;
}

int sdl_platform_init()
{
    if (state.started)
        return 1;
    // Termination signals are ours (platform/signals.h): SDL's handlers
    // would only queue a quit that reads like the window being closed.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "quintavel: SDL: %s\n", SDL_GetError());
        return 0;
    }
    state.started = true;
    keyboard_clear(&state.keys);
    signals_at_end(sdl_platform_shutdown);
    return 1;
}

const Platform *sdl_platform() { return &sdl; }

void sdl_platform_shutdown()
{
    if (!state.started)
        return;
    sdl_display_close();
    if (state.audio_open) {
        Mix_HaltChannel(-1);
        for (Mix_Chunk *c : state.chunks)
            Mix_FreeChunk(c);
        state.chunks.clear();
        Mix_CloseAudio();
        state.audio_open = false;
    }
    SDL_Quit();
    state = SdlState{};
}

bool sdl_platform_push_key(const char *key_name, bool down, bool repeat, int keycode, int modifiers)
{
    const SDL_Scancode scancode = SDL_GetScancodeFromName(key_name);
    if (!state.started || scancode == SDL_SCANCODE_UNKNOWN)
        return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = keycode >= 0 ? SDL_Keycode(keycode) : SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = Uint16(modifiers);
    return SDL_PushEvent(&e) == 1;
}

bool sdl_platform_push_window_event(int kind) { return sdl_push_window_event(kind, sdl_display_window_id()); }
