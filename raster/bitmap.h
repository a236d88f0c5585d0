// bitmap.h - 8-bit images reached through row pointers, and the scratch buffer.
//
// A Bitmap's header and its row table are one allocation; the pixel store is
// another. bitmap_create makes both. An owner may attach a foreign store with
// bitmap_attach, after which the Bitmap owns only its header.
#pragma once

#include <cstddef>
#include <cstdint>

struct Bitmap {
    int32_t width;
    int32_t height;
    int32_t clip_on;     // -1 at creation; the rasterizer always clips
    int32_t clip_left;   // inclusive
    int32_t clip_right;  // exclusive
    int32_t clip_top;    // inclusive
    int32_t clip_bottom; // exclusive
    uint8_t *pixels;
    int32_t reserved[3];
    uint32_t segment;        // a platform word from the original design; always 0 here
    int32_t bytes_per_pixel; // (bits per pixel + 7) / 8
    uint8_t **rows;          // `height` row pointers, stored right after the header
};

// New Bitmap with an owned, uninitialised pixel store; null on failure.
Bitmap *bitmap_create(int bits_per_pixel, int width, int height);
// Releases the pixel store, then the header.
void bitmap_free(Bitmap *bitmap);
// Releases the header only (for Bitmaps whose store is foreign).
void bitmap_free_header(Bitmap *bitmap);
// Frees the store bitmap_create made and points the rows at `pixels`
// (width * bytes_per_pixel apart). Pass the store that the new rows live in.
void bitmap_attach(Bitmap *bitmap, uint8_t *pixels, bool free_old_store);

inline uint8_t *bitmap_row(const Bitmap *bitmap, int y) { return bitmap->rows[y]; }

// The shared scratch buffer of the scan converter.
extern uint8_t *scratch_buffer;
extern size_t scratch_capacity;
// Makes the scratch buffer at least n bytes (rounded up to 1024). Ends the
// process with a fatal error if it cannot grow.
void scratch_reserve(size_t n);
