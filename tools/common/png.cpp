/*
 * Encodes an image to PNG bytes in memory, then writes them whole with file_write_whole; && skips
 * the write when encoding fails, and both steps report through the same error.
 */
#include "tools/common/png.h"

#include <vector>

#include "tools/common/file_write.h"

bool png_write_indexed(const std::string &path, int width, int height, std::span<const uint8_t> indices,
                       std::span<const uint8_t> palette_rgb, std::string &error)
{
    std::vector<uint8_t> bytes;
    return png_encode_indexed(width, height, indices, palette_rgb, bytes, error) &&
           file_write_whole(path, bytes, error);
}

bool png_write_rgb(const std::string &path, int width, int height, std::span<const uint8_t> rgb,
                   std::string &error)
{
    std::vector<uint8_t> bytes;
    return png_encode_rgb(width, height, rgb, bytes, error) && file_write_whole(path, bytes, error);
}
