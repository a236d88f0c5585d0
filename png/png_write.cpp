/*
 * Encodes palette or RGB images to PNG bytes in memory with libpng's simplified API. Each public
 * encoder first checks the sizes with size_ok, then fills a png_image and hands it to encode,
 * which writes into the output vector. png_rgb_from_xrgb repacks 32-bit words into the 3-byte
 * layout that png_encode_rgb takes.
 */
#include "png/png_write.h"

#include <png.h>

#include <algorithm>

namespace {

bool size_ok(int width, int height, size_t bytes_per_pixel, size_t given, std::string &error)
{
    if (width <= 0 || height <= 0 || width > PNG_MAX_SIDE || height > PNG_MAX_SIDE) {
        error = "image size out of range";
        return false;
    }
    // For example, an RGB image of 320 x 200 must come with exactly 320 * 200 * 3 = 192000 bytes.
    if (given != size_t(width) * size_t(height) * bytes_per_pixel) {
        error = "pixel data does not match the image size";
        return false;
    }
    return true;
}

// libpng's simplified writer: it keeps its own error handling inside, so no
// jump ever crosses our frames.
bool encode(png_image &image, const void *pixels, int row_stride, const void *colormap, std::vector<uint8_t> &out,
            std::string &error)
{
    image.version = PNG_IMAGE_VERSION;
    // The buffer is first sized to libpng's upper bound for this image, then shrunk to the size
    // actually written.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, row_stride, colormap)) {
        error = std::string("PNG encoding failed: ") + image.message;
        // The message is copied into `error` before the image's libpng state is released.
        png_image_free(&image);
        out.clear();
        return false;
    }
    out.resize(size);
    return true;
}

} // namespace

bool png_encode_indexed(int width, int height, std::span<const uint8_t> indices, std::span<const uint8_t> palette_rgb,
                        std::vector<uint8_t> &out, std::string &error)
{
    if (!size_ok(width, height, 1, indices.size(), error))
        return false;
    const size_t entries = palette_rgb.size() / 3;
    // 768 palette bytes give the largest palette of 256 entries; a length that is not a multiple
    // of 3 is refused.
    if (entries == 0 || entries > 256 || palette_rgb.size() % 3 != 0) {
        error = "a palette has 1 to 256 colours of 3 bytes";
        return false;
    }
    // size_ok has made both sides positive, so `indices` is not empty and max_element points at an
    // element.
    if (*std::max_element(indices.begin(), indices.end()) >= entries) {
        error = "a pixel names a colour the palette does not have";
        return false;
    }
    png_image image{};
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = png_uint_32(entries);
    // The row stride is `width` because each pixel is one index byte.
    return encode(image, indices.data(), width, palette_rgb.data(), out, error);
}

bool png_encode_rgb(int width, int height, std::span<const uint8_t> rgb, std::vector<uint8_t> &out,
                    std::string &error)
{
    if (!size_ok(width, height, 3, rgb.size(), error))
        return false;
    png_image image{};
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    return encode(image, rgb.data(), width * 3, nullptr, out, error);
}

std::vector<uint8_t> png_rgb_from_xrgb(std::span<const uint32_t> pixels)
{
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); i++) {
        // 0x00123456 gives the bytes 0x12, 0x34 and 0x56; the casts drop the bits above each byte.
        rgb[i * 3] = uint8_t(pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(pixels[i]);
    }
    return rgb;
}
