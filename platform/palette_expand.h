// palette_expand.h - turning the 8-bit frame into 32-bit pixels for a window.
//
// The present of every frame runs each pixel through the palette's 256 colour
// words; at 1600x1200 that is 7.7 MB written a frame, so the loop is written
// for the memory system rather than left to the compiler: eight indices read
// as one word (or, on processors with AVX-512 VBMI, 64 pixels through byte
// permutes), and rows of aligned output written past the caches (the
// window's texture is read by the device, not by this core).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Writes lut[src[y * src_pitch + x]] to the 32-bit word at byte offset
// y * dst_pitch + 4 * x of `dst`, for x < width and y < height. Nothing is
// written when a buffer is too small for the rectangle (or a pitch shorter
// than a row), and the call returns false then.
bool palette_expand(std::span<const uint8_t> src, size_t src_pitch, std::span<uint8_t> dst,
                    size_t dst_pitch, int width, int height, const uint32_t (&lut)[256]);

// Where the processor has AVX-512 VBMI, palette_expand works 64 pixels at a
// time; with `only` it keeps to the SSE2 loop every x86-64 has (for tests of
// that loop, and comparisons).
void palette_expand_portable_only(bool only);
