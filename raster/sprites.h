// sprites.h - image records copied into the frame, and text in the game font.
//
// An image record is uint16 width, uint16 height, then the pixels rows top
// first: 8-bit palette indices, or 16-bit 1555 values. Value 0 is the
// transparent key. Every copy is clipped to its target: only the rows and
// columns inside it are written, and an image with nothing inside is skipped.
//
// Text is drawn in the game font (glyph_table): codes 33..96 and 123..126 have
// glyphs, a space advances the pen by 6 pixels, glyphs advance by their width
// less 2 so that neighbours overlap by two pixels, and lower-case letters are
// drawn with the glyphs of their upper-case letters. Each text operation
// formats into a 1024-byte buffer of its own; longer text is cut.
#pragma once

#include <cstdint>

struct Bitmap;

// The software frame, as large as the screen mode; text and images go into its
// pixel store (rows `width` apart). Defined with the world renderer, which
// draws into it too; set by the display start-up.
extern Bitmap *frame_bitmap;

// The locked linear frame buffer of the accelerated path: 16-bit pixels, rows
// LFB_PITCH pixels apart, lfb_width x lfb_height of them visible. Set by the
// display driver on every lock; null while unlocked.
constexpr int LFB_PITCH = 1024;
extern uint16_t *lfb_pointer;
extern int lfb_width;
extern int lfb_height;

// Copies `image` with its top-left corner at (x, y) into pixel memory at
// `base` whose rows are `pitch` pixels apart (bytes in the 8-bit form, 16-bit
// values in the 16-bit form) and of which `width` x `height` pixels are the
// target. With `transparent` non-zero, pixels of value 0 leave the target as
// it was.
void draw_image(int x, int y, const uint8_t *image, int transparent, int pitch, void *base,
                int sixteen_bit, int width, int height);

// draw_image into the linear frame buffer (16-bit, pitch LFB_PITCH).
void draw_image_lfb(int x, int y, const uint8_t *image, int transparent);

// Glyph index of a character code, or -1 when it has none.
int glyph_index(int character);

// Draws the glyph of `character` from glyph set `set` (0 or 1) at (x, y) with
// transparency, into the frame Bitmap in software mode or the linear frame
// buffer in accelerated mode. Returns the glyph image, or null (nothing drawn)
// when the character has no glyph.
const uint8_t *draw_glyph(int x, int y, int set, int character);

// Formats one line and draws it with its left end at x and its top at y.
void print_text_at(int x, int y, int set, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Formats one line and draws it centred on the screen; the width is measured
// with glyph set 0 whatever the set drawn.
void print_text(int y, int set, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Width in pixels of the formatted line in glyph set 0; 0 when it holds a
// character (other than space) without a glyph. No upper-case conversion.
int text_width(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The same measure of a line taken as it is (no formatting).
int text_width_of(const char *text);
