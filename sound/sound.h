// sound.h - the seven effect clips, loaded from the archive's WAV members.
//
// Each clip is copied whole into its own platform sound buffer at the level
// start and started from its beginning when an event calls for it; starting a
// buffer that is still playing restarts it. With the sound switch off every
// operation does nothing and reports success.
#pragma once

#include <cstddef>
#include <cstdint>

// A loaded clip: > 0 a platform buffer, 0 when loading failed, -1 when the
// sound switch is off.
using SoundBuffer = int32_t;

enum : int {
    CLIP_SHOT_A = 0,  // "shotgn2.wav", shots alternate with CLIP_SHOT_B
    CLIP_JUMP = 1,    // "plyrjmp8.wav", loaded only
    CLIP_AMBIENT = 2, // "suck1.wav", loops from the level start
    CLIP_TALK = 3,    // "talk.wav"
    CLIP_LAND = 4,    // "land.wav"
    CLIP_SHOT_B = 5,  // "shotgn2.wav", a second buffer of the same clip
    CLIP_LOGO = 6,    // "vurado.wav"
    CLIP_COUNT = 7,
};

extern SoundBuffer clip_table[CLIP_COUNT];
extern const char *const clip_members[CLIP_COUNT];

// 1 on success or when sound is off, 0 when the device cannot be opened.
int sound_init();
// sound_init, and on failure the question "DirectSound initialization
// failed! Do you want to exit?": Yes ends the process with exit code 1, No
// carries on silent (the sound switch is cleared so nothing touches the device).
void sound_start();

SoundBuffer sound_load(const char *member);
// Both always return 1. A buffer of 0 (a clip that failed to load) plays nothing.
int sound_play(SoundBuffer buffer);
int sound_play_looping(SoundBuffer buffer);

// Forgets the device and the clip table (tests).
void sound_reset();

// Loads `member` and finds its "fmt " and "data" chunks. Returns the member
// (malloc'd; free it with free()) or null when it is missing or not a usable
// WAV; the outputs point into it.
uint8_t *wav_load(const char *member, uint32_t *data_size, const uint8_t **format,
                  const uint8_t **data, uint32_t *format_size = nullptr);

// Walks the chunks of a RIFF/WAVE member of `length` bytes. Each output may be
// null (not wanted). 1 when every wanted output was found, else 0. The walk
// never reads past `length`, whatever the RIFF and chunk sizes claim; a wanted
// chunk whose body runs past the end fails the parse.
int wav_parse(const uint8_t *member, size_t length, const uint8_t **format, const uint8_t **data,
              uint32_t *data_size, uint32_t *format_size = nullptr);
