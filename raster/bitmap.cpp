#include "raster/bitmap.h"

#include <cstdlib>

#include "shell/fatal.h"

uint8_t *scratch_buffer = nullptr;
size_t scratch_capacity = 0;

static void bitmap_set_rows(Bitmap *bitmap)
{
    size_t pitch = size_t(bitmap->width) * size_t(bitmap->bytes_per_pixel);
    for (int32_t i = 0; i < bitmap->height; i++)
        bitmap->rows[i] = bitmap->pixels ? bitmap->pixels + size_t(i) * pitch : nullptr;
}

Bitmap *bitmap_create(int bits_per_pixel, int width, int height)
{
    if (width < 0 || height < 0 || bits_per_pixel <= 0)
        return nullptr;
    const int bytes_per_pixel = bits_per_pixel / 8 + (bits_per_pixel % 8 != 0);
    // A store whose size does not fit a size_t cannot be made (the product
    // would wrap to a small block that the rows run far past).
    size_t pitch = 0, store = 0;
    if (__builtin_mul_overflow(size_t(width), size_t(bytes_per_pixel), &pitch) ||
        __builtin_mul_overflow(pitch, size_t(height), &store))
        return nullptr;
    size_t header = sizeof(Bitmap) + size_t(height) * sizeof(uint8_t *);
    Bitmap *bitmap = static_cast<Bitmap *>(std::malloc(header));
    if (!bitmap)
        return nullptr;
    // The store is 4-byte aligned (malloc gives more), which the span drawers'
    // grouped writes rely on for where their exact samples fall.
    uint8_t *pixels = static_cast<uint8_t *>(std::malloc(store ? store : 1));
    if (!pixels) {
        std::free(bitmap);
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->clip_on = -1;
    bitmap->clip_left = 0;
    bitmap->clip_right = width;
    bitmap->clip_top = 0;
    bitmap->clip_bottom = height;
    bitmap->pixels = pixels;
    bitmap->reserved[0] = bitmap->reserved[1] = bitmap->reserved[2] = 0;
    bitmap->segment = 0;
    bitmap->bytes_per_pixel = bytes_per_pixel;
    bitmap->rows = reinterpret_cast<uint8_t **>(bitmap + 1);
    bitmap_set_rows(bitmap);
    return bitmap;
}

void bitmap_free(Bitmap *bitmap)
{
    if (!bitmap)
        return;
    std::free(bitmap->pixels);
    std::free(bitmap);
}

void bitmap_free_header(Bitmap *bitmap) { std::free(bitmap); }

void bitmap_attach(Bitmap *bitmap, uint8_t *pixels, bool free_old_store)
{
    if (free_old_store)
        std::free(bitmap->pixels);
    bitmap->pixels = pixels;
    bitmap_set_rows(bitmap);
}

void scratch_reserve(size_t n)
{
    if (n <= scratch_capacity)
        return;
    size_t rounded = (n + 1023) & ~size_t(1023);
    uint8_t *grown = static_cast<uint8_t *>(std::realloc(scratch_buffer, rounded));
    if (!grown)
        fatal_error("Unable to allocate memory for the scratch buffer!");
    scratch_buffer = grown;
    scratch_capacity = rounded;
}
