// png.h - a small PNG writer for the tools (8-bit RGB, no external library).
//
// The image data is zlib-wrapped in stored (uncompressed) deflate blocks: the
// files are larger than a compressing writer's, but every decoder reads them
// and the writer stays a few dozen lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// CRC-32 as PNG chunks use it (polynomial 0xEDB88320), continuing from `crc`
// (start with 0).
uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
// Adler-32 of zlib streams (start with 1).
uint32_t png_adler32(std::span<const uint8_t> bytes, uint32_t adler = 1);

// Encodes width x height pixels of 3 bytes (red, green, blue), rows top
// first. False, with `error` set, when the sizes are not positive, exceed the
// format or disagree with rgb.size().
bool png_encode_rgb(int width, int height, std::span<const uint8_t> rgb, std::vector<uint8_t> &out,
                    std::string &error);

// png_encode_rgb, then writes the file.
bool png_write_rgb(const std::string &path, int width, int height, std::span<const uint8_t> rgb,
                   std::string &error);
