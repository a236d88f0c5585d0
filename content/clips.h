// clips.h - the sound clips, synthesized (tools only).
//
// Every clip is computed from oscillators, filtered noise from PCG32 with a
// fixed seed and envelopes, so it comes out the same on every run, and
// written as a PCM RIFF/WAVE file: 22050 samples per second, 16 bits, mono.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int CLIP_RATE = 22050;

// Samples -1..1 to a WAV file image (clamped, rounded to 16 bits).
std::vector<uint8_t> wav_encode(std::span<const float> samples, int rate);

// The clips, as samples at CLIP_RATE.
std::vector<float> clip_shotgun_blast(); // "shotgn2.wav"
std::vector<float> clip_jump_grunt();    // "plyrjmp8.wav"
std::vector<float> clip_ambience();      // "suck1.wav": loops without a seam
std::vector<float> clip_talk_blip();     // "talk.wav"
std::vector<float> clip_landing_thud();  // "land.wav"
std::vector<float> clip_logo_jingle();   // "vurado.wav"

struct ClipMember {
    const char *name;
    std::vector<float> (*make)();
};

// The six members of the clip table (slots 0 and 5 share "shotgn2.wav").
extern const ClipMember CLIP_MEMBERS[6];
