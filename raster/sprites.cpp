// Images and text drawn over the frame.
#include "raster/sprites.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "assets/image.h"
#include "raster/bitmap.h"
#include "shell/settings.h"

// Null until the display driver locks the buffer; draw_image returns without writing when its base
// is null, so draw_image_lfb draws nothing while the buffer is unlocked.
uint16_t *lfb_pointer = nullptr;
int lfb_width = 0;
int lfb_height = 0;

namespace {

constexpr int TEXT_BUFFER_SIZE = 1024;
constexpr int SPACE_ADVANCE = 6;
// Neighbouring glyphs overlap by this many pixels.
constexpr int GLYPH_OVERLAP = 2;

// Each text operation formats into a buffer of its own, so one operation's formatting never
// overwrites the text another is drawing or measuring.
char print_text_at_buffer[TEXT_BUFFER_SIZE];
char print_text_buffer[TEXT_BUFFER_SIZE];
char text_width_buffer[TEXT_BUFFER_SIZE];

// Formats into `buffer`, cutting text that does not fit.
void format_into(char (&buffer)[TEXT_BUFFER_SIZE], const char *format, va_list args)
{
    // buffer is a reference to the array, so sizeof gives 1024. Longer text is cut to 1023
    // characters plus the terminator. On a negative result the contents are not specified, so the
    // line is emptied.
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0)
        buffer[0] = '\0';
}

void to_upper(char *text)
{
    // glyph_index has no glyphs for 'a'..'z' (97..122), so lower-case letters become drawable only
    // after this conversion.
    for (; *text; text++)
        if (*text >= 'a' && *text <= 'z')
            *text = char(*text - 'a' + 'A');
}

const uint8_t *glyph_of(int set, int character)
{
    // Checked before glyph_table is indexed, so any out-of-range set draws and measures as if it
    // had no glyphs.
    if (set < 0 || set >= GLYPH_SETS)
        return nullptr;
    int index = glyph_index(character);
    return index < 0 ? nullptr : glyph_table[set][index];
}

// Step 3 of the text operations: walk the line, drawing each glyph and moving
// the pen. Characters without a glyph (other than space) are skipped without
// advancing.
void draw_line(int x, int y, int set, const char *text)
{
    // 64-bit so that a long line, or x near INT32_MAX, cannot overflow the pen; a glyph whose
    // position leaves the int range is not drawn, but the pen still advances past it.
    int64_t pen = x;
    for (; *text; text++) {
        // Bytes above 127 become 128..255 rather than negative, and glyph_index gives them no
        // glyph.
        int character = static_cast<unsigned char>(*text);
        if (character == ' ') {
            pen += SPACE_ADVANCE;
            continue;
        }
        const uint8_t *glyph = glyph_of(set, character);
        if (!glyph)
            continue;
        if (pen >= INT32_MIN && pen <= INT32_MAX)
            draw_glyph(int(pen), y, set, character);
        // A glyph 8 pixels wide moves the pen by 6.
        pen += image_width(glyph) - GLYPH_OVERLAP;
    }
}

} // namespace

void draw_image(int x, int y, const uint8_t *image, int transparent, int pitch, void *base,
                int sixteen_bit, int width, int height)
{
    if (!image || !base || pitch <= 0)
        return;
    const int64_t image_w = image_width(image);
    const int64_t image_h = image_height(image);
    // Rows longer than the pitch would run into the next row.
    width = std::min(width, pitch);
    // Clipping in 64 bits so x + width cannot overflow. Example: x = -3, image width 10, target
    // width 320 gives left 0 and right 7. Seven columns are copied, and the source starts at image
    // column 3.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + image_w, width);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + image_h, height);
    if (left >= right || top >= bottom)
        return;
    const size_t columns = size_t(right - left);
    const size_t pixel_size = sixteen_bit ? 2 : 1;
    const uint8_t *pixels = image + IMAGE_HEADER_SIZE;
    uint8_t *target = static_cast<uint8_t *>(base);

    for (int64_t row = top; row < bottom; row++) {
        const uint8_t *src = pixels + size_t((row - y) * image_w + (left - x)) * pixel_size;
        uint8_t *dst = target + size_t(row * pitch + left) * pixel_size;
        // Opaque rows are copied whole; transparent ones test each pixel against key 0.
        if (!transparent) {
            std::memcpy(dst, src, columns * pixel_size);
        } else if (sixteen_bit) {
            for (size_t k = 0; k < columns; k++) {
                uint16_t value;
                // memcpy reads and writes the 16-bit values without assuming 2-byte alignment of
                // either address.
                std::memcpy(&value, src + 2 * k, 2);
                if (value)
                    std::memcpy(dst + 2 * k, &value, 2);
            }
        } else {
            for (size_t k = 0; k < columns; k++)
                if (src[k])
                    dst[k] = src[k];
        }
    }
}

void draw_image_lfb(int x, int y, const uint8_t *image, int transparent)
{
    draw_image(x, y, image, transparent, LFB_PITCH, lfb_pointer, 1, lfb_width, lfb_height);
}

int glyph_index(int character)
{
    // Codes 33..96 map to 0..63 and 123..126 to 64..67, so 68 glyphs are contiguous; '{' (123)
    // gives 64.
    if (character >= 33 && character <= 96)
        return character - 33;
    if (character >= 123 && character <= 126)
        return character - 59;
    return -1;
}

const uint8_t *draw_glyph(int x, int y, int set, int character)
{
    const uint8_t *glyph = glyph_of(set, character);
    if (!glyph)
        return nullptr;
    // In software mode glyphs are written as 8-bit pixels with the frame's width as pitch, and
    // nothing is drawn while the frame or its pixels are missing.
    if (Settings.driver == DRIVER_SOFTWARE) {
        if (frame_bitmap && frame_bitmap->pixels)
            draw_image(x, y, glyph, 1, frame_bitmap->width, frame_bitmap->pixels, 0,
                       frame_bitmap->width, frame_bitmap->height);
    } else {
        draw_image_lfb(x, y, glyph, 1);
    }
    return glyph;
}

void print_text_at(int x, int y, int set, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    format_into(print_text_at_buffer, format, args);
    va_end(args);
    to_upper(print_text_at_buffer);
    draw_line(x, y, set, print_text_at_buffer);
}

void print_text(int y, int set, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    format_into(print_text_buffer, format, args);
    va_end(args);
    to_upper(print_text_buffer);
    // The text measured is the one just formatted, taken literally: a '%' in
    // it is a character, not a conversion.
    int x = Settings.screen_width / 2 - text_width_of(print_text_buffer) / 2;
    draw_line(x, y, set, print_text_buffer);
}

int text_width_of(const char *text)
{
    int width = 0;
    for (; *text; text++) {
        int character = static_cast<unsigned char>(*text);
        if (character == ' ') {
            width += SPACE_ADVANCE;
            continue;
        }
        const uint8_t *glyph = glyph_of(0, character);
        // Measuring gives up on a missing glyph, whereas draw_line skips it and carries on.
        if (!glyph)
            return 0;
        width += image_width(glyph) - GLYPH_OVERLAP;
    }
    return width;
}

int text_width(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    format_into(text_width_buffer, format, args);
    va_end(args);
    // No upper-case conversion here, so text with lower-case letters measures 0.
    return text_width_of(text_width_buffer);
}
