// png_write.h - the project's one PNG encoder, on libpng: the tools' pictures
// and the run's screenshots.
//
// Images are 8-bit: a palette image (one index a pixel and up to 256 colours)
// where the picture is one, otherwise red, green and blue a pixel; the image
// data is deflate-compressed. The same pixels always give the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The largest side accepted: the format allows more, nothing of ours needs it.
constexpr int PNG_MAX_SIDE = 65535;

// A palette image: width x height indices, rows top first, and the palette as
// red, green, blue bytes (3 x entries, 1 to 256 entries; every index must name
// an entry). False, with `error` set, when the sizes are out of range or
// disagree with the spans, or an index has no entry.
bool png_encode_indexed(int width, int height, std::span<const uint8_t> indices, std::span<const uint8_t> palette_rgb,
                        std::vector<uint8_t> &out, std::string &error);

// An image of width x height pixels of 3 bytes (red, green, blue), rows top
// first. False, with `error` set, as above.
bool png_encode_rgb(int width, int height, std::span<const uint8_t> rgb, std::vector<uint8_t> &out,
                    std::string &error);

// The red, green and blue bytes of 0x00RRGGBB words (the accelerated layer's
// read-back), for png_encode_rgb.
std::vector<uint8_t> png_rgb_from_xrgb(std::span<const uint32_t> pixels);
