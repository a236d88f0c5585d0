// wave_format.h - the wave format record of a WAV clip, and sample conversion.
//
// The record is the body of a "fmt " chunk: format tag, channels, samples per
// second, average bytes per second, block alignment (14 bytes), then bits per
// sample for PCM (16 bytes). Only PCM of 8 or 16 bits, mono or stereo, is
// playable; the bits field may be absent, in which case the block alignment
// per channel gives the sample size.
#pragma once

#include <cstdint>
#include <vector>

struct WaveFormat {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint16_t block_align; // bytes per frame, as used for the conversion
    uint16_t bits;        // 8 or 16
};

// True when the record describes a playable PCM format.
bool wave_format_read(const uint8_t *format, uint32_t format_size, WaveFormat *out);

// Converts the sample bytes (whole frames only) to signed 16-bit mono at
// `out_rate`, averaging the channels and taking the nearest source frame.
void wave_convert_mono16(const WaveFormat &format, const uint8_t *data, uint32_t data_size,
                         uint32_t out_rate, std::vector<int16_t> *out);

// The 44-byte header of a PCM RIFF/WAVE file in `format` (its tag is not
// read: the header says PCM), `data_bytes` of samples following it. The one
// writer of WAV headers: the headless mix, clips handed to the sound device,
// the generated clips.
constexpr int WAVE_HEADER_SIZE = 44;
void wave_header_pcm(uint8_t out[WAVE_HEADER_SIZE], const WaveFormat &format, uint32_t data_bytes);
// The format of 16-bit samples, `channels` at `rate` a second.
constexpr WaveFormat wave_format_pcm16(uint16_t channels, uint32_t rate)
{
    return {1, channels, rate, uint16_t(channels * 2), 16};
}
