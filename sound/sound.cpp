/*
 * Loads WAV members of the archive and plays them on the platform's sound device. Two gates apply:
 * Settings.sound, and sound_device_open, which only sound_init sets. sound_start runs sound_init
 * and, on failure, asks whether to exit, falling back to silence. wav_load reads a member, and
 * wav_parse finds its "fmt " and "data" chunks as pointers into those loaded bytes, so they stay
 * valid only while the returned buffer lives. sound_load frees that buffer once the platform sound
 * is made.
 */
#include "sound/sound.h"

#include <cstdlib>
#include <cstring>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "platform/platform.h"
#include "shell/fatal.h"
#include "shell/settings.h"

SoundBuffer clip_table[CLIP_COUNT];
const char *const clip_members[CLIP_COUNT] = {
    "shotgn2.wav", "plyrjmp8.wav", "suck1.wav", "talk.wav", "land.wav", "shotgn2.wav", "vurado.wav",
};

// Set once the platform's sound device is open; nothing reaches the device
// before that, whatever the switch says.
static bool sound_device_open = false;

void sound_reset()
{
    // Zero in every slot means no buffer, which play ignores.
    sound_device_open = false;
    for (SoundBuffer &b : clip_table)
        b = 0;
}

int sound_init()
{
    // With sound off this reports success without opening the device, so sound_start never asks
    // the question.
    if (!Settings.sound)
        return 1;
    if (!platform->sound_open())
        return 0;
    sound_device_open = true;
    return 1;
}

void sound_start()
{
    if (sound_init())
        return;
    int answer = platform->message_box("DirectSound initialization failed! Do you want to exit?",
                                       "quintavel", BOX_YES_NO);
    if (answer == ANSWER_YES)
        process_exit(1);
    // Run on silent: with the switch off no sound operation touches the device.
    Settings.sound = 0;
}

SoundBuffer sound_load(const char *member)
{
    // The results are -1 with sound off, 0 when the device is closed or the clip cannot be loaded
    // or created, and otherwise the platform's handle; play skips anything at or below zero.
    if (!Settings.sound)
        return -1;
    if (!sound_device_open)
        return 0;
    uint32_t data_size = 0, format_size = 0;
    const uint8_t *format = nullptr, *data = nullptr;
    uint8_t *file = wav_load(member, &data_size, &format, &data, &format_size);
    if (!file)
        return 0;
    PlatformSound sound = platform->sound_create(format, format_size, data, data_size);
    // The file is freed whether or not the platform accepted the sound.
    std::free(file);
    if (sound <= 0) {
        diag("%s: sound format not playable", member);
        return 0;
    }
    return sound;
}

static int play(SoundBuffer buffer, int looping)
{
    // This returns 1 even when nothing was played.
    if (!Settings.sound || !sound_device_open || buffer <= 0)
        return 1;
    platform->sound_play(buffer, looping);
    return 1;
}

int sound_play(SoundBuffer buffer) { return play(buffer, 0); }
int sound_play_looping(SoundBuffer buffer) { return play(buffer, 1); }

uint8_t *wav_load(const char *member, uint32_t *data_size, const uint8_t **format,
                  const uint8_t **data, uint32_t *format_size)
{
    uint32_t size = 0;
    uint8_t *file = pak_load(member, &size);
    if (!file) {
        diag("%s: %s; the clip stays silent", member,
             pak_error == PAK_ERR_NOT_FOUND ? "no such member in the archive" : "cannot be read from the archive");
        return nullptr;
    }
    if (!wav_parse(file, size, format, data, data_size, format_size)) {
        diag("%s: not a usable WAV clip", member);
        std::free(file);
        return nullptr;
    }
    return file;
}

int wav_parse(const uint8_t *member, size_t length, const uint8_t **format, const uint8_t **data,
              uint32_t *data_size, uint32_t *format_size)
{
    // The outputs are cleared first, so a rejected member leaves null pointers and zero sizes.
    if (format)
        *format = nullptr;
    if (data)
        *data = nullptr;
    if (data_size)
        *data_size = 0;
    if (format_size)
        *format_size = 0;
    // The 12 bytes are "RIFF", the 32-bit size and "WAVE".
    if (!member || length < 12 || std::memcmp(member, "RIFF", 4) != 0 ||
        std::memcmp(member + 8, "WAVE", 4) != 0)
        return 0;

    // The end is the header's size plus 8, held in 64 bits so that a size of 0xFFFFFFFF does not
    // wrap; each chunk header is still checked against the real length.
    const uint64_t riff_end = 8 + uint64_t(read_u32le(member + 4));
    uint64_t pos = 12;
    while (pos < riff_end) {
        if (!range_inside(pos, 8, length))
            return 0; // the RIFF size claims more chunks than the member holds
        const uint8_t *header = member + pos;
        const uint32_t size = read_u32le(header + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // Only the first "fmt " chunk is taken; later ones are skipped. One shorter than 14
            // bytes rejects the clip.
            if (format && !*format) {
                if (size < 14)
                    return 0;
                if (!range_inside(body, size, length)) {
                    diag("WAV \"fmt \" chunk runs past the end of the clip");
                    return 0;
                }
                *format = member + body;
                if (format_size)
                    *format_size = size;
                // A null output pointer counts as not wanted, so with data and data_size both null
                // the parse ends at the first "fmt " chunk.
                if ((!data || *data) && (!data_size || *data_size))
                    return 1;
            }
        } else if (std::memcmp(header, "data", 4) == 0) {
            if ((data && !*data) || (data_size && !*data_size)) {
                if (!range_inside(body, size, length)) {
                    diag("WAV \"data\" chunk runs past the end of the clip");
                    return 0;
                }
                if (data)
                    *data = member + body;
                if (data_size)
                    *data_size = size;
                // When a format is wanted but not yet seen, scanning goes on past the data.
                if (!format || *format)
                    return 1;
            }
        }
        // Chunk bodies are padded to even sizes: a 5-byte body at 20 puts the next header at 26.
        pos = body + ((uint64_t(size) + 1) & ~uint64_t(1));
    }
    // Reaching the RIFF end without every wanted part returns 0, though any outputs already found
    // stay set.
    return 0;
}
