// clips.cpp - synthesizing the sound clips.
#include "content/clips.h"

#include <algorithm>
#include <cmath>

#include "assets/bytes.h"
#include "content/common.h"
#include "platform/wave_format.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float RATE = float(CLIP_RATE);

std::vector<float> silence(float seconds) { return std::vector<float>(size_t(seconds * RATE), 0.0f); }

float seconds_at(size_t i) { return float(i) / RATE; }

// One-pole low-pass: y += a (x - y), a from a cut-off frequency.
struct LowPass {
    float a = 1.0f;
    float y = 0.0f;
    void set(float cutoff) { a = 1.0f - std::exp(-2.0f * PI * std::clamp(cutoff, 1.0f, RATE * 0.45f) / RATE); }
    float step(float x) { return y += a * (x - y); }
};

// A resonant band-pass (the common biquad design, constant peak gain).
struct BandPass {
    float b0 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void set(float centre, float q)
    {
        float w = 2.0f * PI * centre / RATE;
        float alpha = std::sin(w) / (2.0f * q);
        float a0 = 1.0f + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0f * std::cos(w) / a0;
        a2 = (1.0f - alpha) / a0;
    }
    float step(float x)
    {
        float y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Scales the clip so that its loudest sample is `peak`.
void normalise(std::vector<float> &samples, float peak)
{
    float loudest = 0.0f;
    for (float s : samples)
        loudest = std::max(loudest, std::fabs(s));
    if (loudest <= 0.0f)
        return;
    for (float &s : samples)
        s *= peak / loudest;
}

// Short fades at both ends, so no clip starts or stops with a click.
void fade_ends(std::vector<float> &samples, float in_seconds, float out_seconds)
{
    size_t in = std::min(samples.size(), size_t(in_seconds * RATE));
    size_t out = std::min(samples.size(), size_t(out_seconds * RATE));
    for (size_t i = 0; i < in; i++)
        samples[i] *= float(i) / float(in);
    for (size_t i = 0; i < out; i++)
        samples[samples.size() - 1 - i] *= float(i) / float(out);
}

} // namespace

std::vector<uint8_t> wav_encode(std::span<const float> samples, int rate)
{
    const uint32_t data_size = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out(WAVE_HEADER_SIZE + data_size);
    wave_header_pcm(out.data(), wave_format_pcm16(1, uint32_t(rate)), data_size);
    for (size_t i = 0; i < samples.size(); i++) {
        float s = std::clamp(samples[i], -1.0f, 1.0f);
        write_u16le(&out[WAVE_HEADER_SIZE + i * 2], uint16_t(int16_t(std::lround(s * 32767.0f))));
    }
    return out;
}

std::vector<float> clip_shotgun_blast()
{
    // A sharp crack, a burst of noise whose brightness falls away fast, a
    // low body thump and a short dark tail, lightly saturated for weight.
    Pcg32 rng = pcg32_seeded(0x5407'0000'0000'0001ULL, 1);
    std::vector<float> out = silence(0.95f);
    LowPass body, tail, tail2;
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); i++) {
        float t = seconds_at(i);
        float noise = pcg32_signed(rng);
        float crack = t < 0.006f ? noise * (1.0f - t / 0.006f) : 0.0f;
        body.set(7000.0f * std::exp(-t / 0.05f) + 350.0f);
        float burst = body.step(noise) * std::exp(-t / 0.11f) * 1.6f;
        float frequency = 38.0f + 52.0f * std::exp(-t / 0.05f);
        phase += 2.0f * PI * frequency / RATE;
        float thump = std::sin(phase) * std::exp(-t / 0.16f) * 0.9f;
        tail.set(900.0f);
        tail2.set(900.0f);
        float rumble = tail2.step(tail.step(noise)) * std::exp(-t / 0.32f) * 1.8f;
        float attack = std::min(1.0f, t / 0.0015f);
        float s = (crack + burst + thump + rumble) * attack;
        out[i] = std::tanh(s * 1.8f);
    }
    fade_ends(out, 0.0f, 0.08f);
    normalise(out, 0.95f);
    return out;
}

std::vector<float> clip_jump_grunt()
{
    // A short "hup": a breath of aspiration, then a voiced vowel from a
    // glottal pulse train through three formant filters, pitch rising and
    // falling.
    Pcg32 rng = pcg32_seeded(0x5407'0000'0000'0002ULL, 2);
    std::vector<float> out = silence(0.34f);
    BandPass f1, f2, f3;
    f1.set(620.0f, 6.0f);
    f2.set(1180.0f, 8.0f);
    f3.set(2450.0f, 10.0f);
    BandPass h1, h2;
    h1.set(900.0f, 2.0f);
    h2.set(1900.0f, 3.0f);
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); i++) {
        float t = seconds_at(i);
        float pitch = 125.0f + 45.0f * std::sin(PI * std::min(t / 0.22f, 1.0f)) - 20.0f * t;
        phase += pitch / RATE;
        phase -= std::floor(phase);
        // Rosenberg-like pulse: a smooth opening, quick closing.
        float pulse = phase < 0.6f ? 0.5f - 0.5f * std::cos(PI * phase / 0.6f) : std::cos(PI * (phase - 0.6f) / 0.8f);
        pulse = std::max(pulse, 0.0f) - 0.35f;
        float voiced_env = std::clamp((t - 0.035f) / 0.03f, 0.0f, 1.0f) * std::exp(-std::max(0.0f, t - 0.12f) / 0.07f);
        float voice = (f1.step(pulse) * 1.0f + f2.step(pulse) * 0.55f + f3.step(pulse) * 0.25f) * voiced_env;
        float noise = pcg32_signed(rng);
        float breath_env = std::clamp(t / 0.01f, 0.0f, 1.0f) * std::exp(-t / 0.05f);
        float breath = (h1.step(noise) + h2.step(noise) * 0.6f) * breath_env * 0.5f;
        out[i] = voice * 2.5f + breath;
    }
    fade_ends(out, 0.004f, 0.05f);
    normalise(out, 0.8f);
    return out;
}

std::vector<float> clip_ambience()
{
    // Dark moving air: low-passed noise whose colour drifts, a deep hum and
    // a faint higher whistle. Everything that drives it repeats exactly
    // once per loop: the noise is one loop's worth of PCG32 values read
    // round and round, and every modulation and tone completes whole cycles.
    // The filters are run through one whole loop first; after that their
    // output repeats too, so the second pass is taken as the clip, and its
    // last sample leads into its first as smoothly as any two neighbours.
    constexpr float LOOP_SECONDS = 4.0f;
    const size_t loop = size_t(LOOP_SECONDS * RATE);
    Pcg32 rng = pcg32_seeded(0x5407'0000'0000'0003ULL, 3);
    std::vector<float> noise(loop);
    for (float &n : noise)
        n = pcg32_signed(rng);
    LowPass wind_a, wind_b, wind_c;
    wind_b.set(400.0f);
    wind_c.set(180.0f);
    BandPass whistle;
    whistle.set(420.0f, 14.0f);
    std::vector<float> out(loop);
    for (size_t i = 0; i < 2 * loop; i++) {
        const size_t at = i % loop;
        const float t = float(at) / RATE; // time within the loop
        const float cycle = 2.0f * PI * t / LOOP_SECONDS;
        const float n = noise[at];
        wind_a.set(260.0f + 140.0f * std::sin(cycle) + 60.0f * std::sin(3.0f * cycle + 1.0f));
        float wind = wind_b.step(wind_a.step(n)) * (0.75f + 0.25f * std::sin(2.0f * cycle + 0.5f));
        float rumble = wind_c.step(n) * 1.5f;
        // 55 Hz and 110 Hz: 220 and 440 whole cycles in four seconds.
        float hum = 0.10f * std::sin(2.0f * PI * 55.0f * t) + 0.05f * std::sin(2.0f * PI * 110.0f * t + 0.3f);
        float whine = whistle.step(n) * (0.25f + 0.25f * std::sin(cycle * 2.0f));
        if (i >= loop)
            out[at] = wind * 2.2f + rumble + hum + whine * 0.5f;
    }
    normalise(out, 0.35f);
    return out;
}

std::vector<float> clip_talk_blip()
{
    // Two quick rising tones with soft edges, like a console acknowledging.
    std::vector<float> out = silence(0.13f);
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); i++) {
        float t = seconds_at(i);
        float frequency = t < 0.055f ? 880.0f : 1318.5f;
        phase += 2.0f * PI * frequency / RATE;
        float local = t < 0.055f ? t : t - 0.055f;
        float length = t < 0.055f ? 0.055f : 0.075f;
        float env = std::min(1.0f, local / 0.004f) * std::min(1.0f, (length - local) / 0.012f);
        env = std::max(env, 0.0f);
        out[i] = (std::sin(phase) + 0.25f * std::sin(2.0f * phase)) * env;
    }
    fade_ends(out, 0.002f, 0.004f);
    normalise(out, 0.6f);
    return out;
}

std::vector<float> clip_landing_thud()
{
    // Boots meeting the floor: a falling low tone and a short scuff of
    // filtered noise.
    Pcg32 rng = pcg32_seeded(0x5407'0000'0000'0005ULL, 5);
    std::vector<float> out = silence(0.32f);
    LowPass scuff, scuff2;
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); i++) {
        float t = seconds_at(i);
        float frequency = 48.0f + 70.0f * std::exp(-t / 0.04f);
        phase += 2.0f * PI * frequency / RATE;
        float body = std::sin(phase) * std::exp(-t / 0.07f);
        scuff.set(1400.0f * std::exp(-t / 0.04f) + 200.0f);
        scuff2.set(2200.0f);
        float grit = scuff2.step(scuff.step(pcg32_signed(rng))) * std::exp(-t / 0.035f) * 1.4f;
        float attack = std::min(1.0f, t / 0.002f);
        out[i] = std::tanh((body + grit) * 1.5f * attack);
    }
    fade_ends(out, 0.0f, 0.06f);
    normalise(out, 0.85f);
    return out;
}

std::vector<float> clip_logo_jingle()
{
    // Five bell-like notes rising through a major chord and resting on it,
    // each two-operator FM with a decaying brightness, and a soft echo.
    struct Note {
        float start, frequency, length, level;
    };
    const Note notes[] = {
        {0.00f, 392.00f, 0.9f, 0.8f},  // G4
        {0.12f, 523.25f, 0.9f, 0.8f},  // C5
        {0.24f, 659.25f, 0.9f, 0.8f},  // E5
        {0.36f, 783.99f, 1.2f, 0.85f}, // G5
        {0.56f, 1046.50f, 1.3f, 0.9f}, // C6
        {0.56f, 523.25f, 1.3f, 0.5f},  // C5 under it
        {0.56f, 659.25f, 1.3f, 0.4f},  // E5
    };
    std::vector<float> dry = silence(2.0f);
    for (const Note &n : notes) {
        size_t first = size_t(n.start * RATE);
        size_t count = std::min(dry.size() - first, size_t(n.length * RATE));
        for (size_t k = 0; k < count; k++) {
            float t = float(k) / RATE;
            // A quick strike, a long ring, and a release to silence at the
            // note's end so that nothing is cut off with a click.
            float release = std::min(1.0f, (n.length - t) / 0.08f);
            float env = std::min(1.0f, t / 0.003f) * std::exp(-t / (n.length * 0.35f)) * release;
            float index = 2.2f * std::exp(-t / 0.18f) + 0.3f;
            float modulator = std::sin(2.0f * PI * n.frequency * 2.0f * t);
            float carrier = std::sin(2.0f * PI * n.frequency * t + index * modulator);
            dry[first + k] += carrier * env * n.level;
        }
    }
    std::vector<float> out(dry.size(), 0.0f);
    const size_t delay = size_t(0.14f * RATE);
    for (size_t i = 0; i < out.size(); i++) {
        out[i] = dry[i];
        if (i >= delay)
            out[i] += out[i - delay] * 0.3f;
    }
    fade_ends(out, 0.0f, 0.25f);
    normalise(out, 0.8f);
    return out;
}

const ClipMember CLIP_MEMBERS[6] = {
    {"shotgn2.wav", clip_shotgun_blast}, {"plyrjmp8.wav", clip_jump_grunt}, {"suck1.wav", clip_ambience},
    {"talk.wav", clip_talk_blip},        {"land.wav", clip_landing_thud},   {"vurado.wav", clip_logo_jingle},
};
