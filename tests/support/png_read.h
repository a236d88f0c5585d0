// png_read.h - PNG files decoded with libpng, for tests of what the project
// writes. Header-only.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct DecodedPng {
    bool ok = false;
    std::string error;
    uint32_t width = 0, height = 0;
    bool palette = false;      // stored as a palette image
    uint32_t palette_size = 0; // its colours
    bool compressed = false;   // the file is smaller than its pixels (small images are not)
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top first
};

inline DecodedPng decode_png(const std::vector<uint8_t> &file)
{
    DecodedPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        out.error = image.message;
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    out.palette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    out.palette_size = image.colormap_entries;
    out.compressed = file.size() < size_t(image.width) * image.height * (out.palette ? 1 : 3);
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        out.error = image.message;
        png_image_free(&image);
        out.rgb.clear();
        return out;
    }
    out.ok = true;
    return out;
}
