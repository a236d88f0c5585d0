/*
 * Reads the body of a WAV "fmt " chunk into a WaveFormat, accepting only PCM of 8 or 16 bits, mono
 * or stereo, at 1000 to 192000 samples a second. It converts sample bytes to 16-bit mono by
 * picking the nearest source frame and averaging the channels, using the block_align that
 * wave_format_read computed. It also writes the 44-byte PCM header.
 */
#include "platform/wave_format.h"

#include <cstring>

#include "assets/bytes.h"

bool wave_format_read(const uint8_t *format, uint32_t format_size, WaveFormat *out)
{
    if (!format || format_size < 14)
        return false;
    WaveFormat wf{};
    wf.tag = read_u16le(format);
    wf.channels = read_u16le(format + 2);
    wf.rate = read_u32le(format + 4);
    uint16_t align = read_u16le(format + 12);
    if (wf.tag != 1 || wf.channels < 1 || wf.channels > 2 || wf.rate < 1000 || wf.rate > 192000)
        return false;
    if (format_size >= 16)
        wf.bits = read_u16le(format + 14);
    else
        wf.bits = uint16_t(align / wf.channels * 8);
    if (wf.bits != 8 && wf.bits != 16)
        return false;
    // Recomputed from channels and bits rather than taken from the record's alignment, so the
    // conversion always steps exactly one frame.
    wf.block_align = uint16_t(wf.channels * (wf.bits / 8));
    *out = wf;
    return true;
}

void wave_convert_mono16(const WaveFormat &format, const uint8_t *data, uint32_t data_size,
                         uint32_t out_rate, std::vector<int16_t> *out)
{
    out->clear();
    const uint32_t frames = format.block_align ? data_size / format.block_align : 0;
    if (frames == 0 || out_rate == 0)
        return;
    // 22050 frames at 11025 Hz to 22050 Hz give 44100 output frames, and src = k / 2, so each
    // source frame is used twice.
    const uint64_t out_frames = uint64_t(frames) * out_rate / format.rate;
    out->resize(size_t(out_frames));
    for (uint64_t k = 0; k < out_frames; k++) {
        const uint64_t src = k * format.rate / out_rate; // < frames
        const uint8_t *frame = data + src * format.block_align;
        int32_t sum = 0;
        for (int c = 0; c < format.channels; c++) {
            if (format.bits == 8)
                sum += (int32_t(frame[c]) - 128) << 8;
            else
                sum += read_i16le(frame + 2 * c);
        }
        (*out)[size_t(k)] = int16_t(sum / format.channels);
    }
}

void wave_header_pcm(uint8_t out[WAVE_HEADER_SIZE], const WaveFormat &format, uint32_t data_bytes)
{
    std::memcpy(out, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36 header bytes plus the
    // samples.
    write_u32le(out + 4, 36 + data_bytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    write_u32le(out + 16, 16);
    write_u16le(out + 20, 1); // PCM
    write_u16le(out + 22, format.channels);
    write_u32le(out + 24, format.rate);
    write_u32le(out + 28, format.rate * format.block_align);
    write_u16le(out + 32, format.block_align);
    write_u16le(out + 34, format.bits);
    std::memcpy(out + 36, "data", 4);
    write_u32le(out + 40, data_bytes);
}
