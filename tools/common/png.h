// png.h - PNG files for the tools: the project's encoder (png/png_write.h),
// written as file_write.h writes every file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "png/png_write.h"

// png_encode_indexed or png_encode_rgb, then the file. False, with `error`
// set (naming the file when the write fails), when either fails.
bool png_write_indexed(const std::string &path, int width, int height, std::span<const uint8_t> indices,
                       std::span<const uint8_t> palette_rgb, std::string &error);
bool png_write_rgb(const std::string &path, int width, int height, std::span<const uint8_t> rgb,
                   std::string &error);
