// image.cpp - .bsh images, their 16-bit form and the game font.
#include "assets/image.h"

#include "assets/pak.h"
#include "assets/palette.h"
#include "shell/fatal.h"
#include "shell/settings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

const uint8_t *glyph_table[GLYPH_SETS][GLYPHS_PER_SET];

namespace {

constexpr int GLYPH_COUNT = GLYPH_SETS * GLYPHS_PER_SET;

uint8_t *font_storage = nullptr; // the memory glyph_table points into

// Pixel count of an image whose header has been checked to be present; at most
// 65535 * 65535, which needs more than 32 bits' worth of int.
uint64_t pixel_count(const uint8_t *image) { return uint64_t(image_width(image)) * uint64_t(image_height(image)); }

// texels_to_1555 over any count (its own count is an int).
void convert_pixels(const uint8_t *src, uint16_t *dst, uint64_t n)
{
    while (n > 0) {
        int chunk = n > uint64_t(INT_MAX) ? INT_MAX : int(n);
        texels_to_1555(src, dst, chunk);
        src += chunk;
        dst += chunk;
        n -= uint64_t(chunk);
    }
}

} // namespace

bool image_fits(const uint8_t *image, size_t size)
{
    if (!image || size < size_t(IMAGE_HEADER_SIZE))
        return false;
    if (image_width(image) == 0 || image_height(image) == 0)
        return false;
    return pixel_count(image) <= uint64_t(size - IMAGE_HEADER_SIZE);
}

uint8_t *image_load(const char *member)
{
    uint32_t size = 0;
    uint8_t *image = pak_load(member, &size);
    if (!image)
        return nullptr;
    if (!image_fits(image, size)) {
        if (size < uint32_t(IMAGE_HEADER_SIZE))
            diag("image \"%s\" is %u bytes, too short for its header", member, size);
        else
            diag("image \"%s\" declares %d x %d pixels but holds %u bytes", member, image_width(image),
                 image_height(image), size);
        std::free(image);
        return nullptr;
    }
    return image;
}

uint8_t *image_to_1555(uint8_t *image)
{
    if (!image)
        return nullptr;
    uint64_t n = pixel_count(image);
    uint8_t *out = static_cast<uint8_t *>(std::malloc(size_t(IMAGE_HEADER_SIZE + 2 * n)));
    if (!out)
        fatal_error("Unable to allocate memory for 1555 textures!");
    std::memcpy(out, image, IMAGE_HEADER_SIZE);
    // malloc'd memory plus 4 bytes is aligned for 16-bit pixels.
    convert_pixels(image + IMAGE_HEADER_SIZE, reinterpret_cast<uint16_t *>(out + IMAGE_HEADER_SIZE), n);
    std::free(image);
    return out;
}

int font_load()
{
    uint32_t size = 0;
    uint8_t *member = pak_load("game font.bsh", &size);
    if (!member)
        return 1;

    // Walk the records once: each must lie wholly inside the member.
    uint64_t offsets[GLYPH_COUNT];
    uint64_t at = 0;
    for (int k = 0; k < GLYPH_COUNT; k++) {
        if (!image_fits(member + at, size_t(size - at))) {
            diag("\"game font.bsh\": glyph %d of %d is empty or runs past the member's %u bytes", k, GLYPH_COUNT,
                 size);
            std::free(member);
            return 1;
        }
        offsets[k] = at;
        at += IMAGE_HEADER_SIZE + pixel_count(member + at);
    }
    const uint64_t used = at; // the member's used length

    uint8_t *storage = member;
    if (Settings.driver == DRIVER_GLIDE) {
        // Every glyph grows from 4 + n to 4 + 2n bytes.
        uint64_t converted_size = 2 * used - uint64_t(IMAGE_HEADER_SIZE) * GLYPH_COUNT;
        storage = static_cast<uint8_t *>(std::malloc(size_t(converted_size)));
        if (!storage) {
            std::free(member);
            return 1;
        }
        uint64_t out = 0;
        for (int k = 0; k < GLYPH_COUNT; k++) {
            const uint8_t *src = member + offsets[k];
            uint64_t n = pixel_count(src);
            std::memcpy(storage + out, src, IMAGE_HEADER_SIZE);
            // Each converted glyph has an even length, so every pixel run
            // starts 16-bit aligned.
            convert_pixels(src + IMAGE_HEADER_SIZE, reinterpret_cast<uint16_t *>(storage + out + IMAGE_HEADER_SIZE),
                           n);
            offsets[k] = out;
            out += IMAGE_HEADER_SIZE + 2 * n;
        }
        std::free(member);
    }

    for (int k = 0; k < GLYPH_COUNT; k++)
        glyph_table[k / GLYPHS_PER_SET][k % GLYPHS_PER_SET] = storage + offsets[k];
    // A second load (tests, a restarted display) replaces the first.
    std::free(font_storage);
    font_storage = storage;
    return 0;
}
