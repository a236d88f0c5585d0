#include "tools/common/png.h"

#include "tools/common/file_write.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "assets/bytes.h"

namespace {

constexpr std::array<uint32_t, 256> make_crc_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

void put_u32be(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put_chunk(std::vector<uint8_t> &out, const char type[4], std::span<const uint8_t> data)
{
    put_u32be(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32be(out, png_crc32(std::span<const uint8_t>(out.data() + start, out.size() - start)));
}

} // namespace

uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc)
{
    crc = ~crc;
    for (uint8_t b : bytes)
        crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t png_adler32(std::span<const uint8_t> bytes, uint32_t adler)
{
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (uint8_t v : bytes) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

bool png_encode_rgb(int width, int height, std::span<const uint8_t> rgb, std::vector<uint8_t> &out,
                    std::string &error)
{
    // Keep the filtered image (a filter byte per row) well inside size_t and
    // the chunk length inside 31 bits.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        error = "image size out of range";
        return false;
    }
    const size_t row = size_t(width) * 3;
    if (rgb.size() != row * size_t(height)) {
        error = "pixel data does not match the image size";
        return false;
    }
    const size_t raw_size = (row + 1) * size_t(height);
    const size_t blocks = (raw_size + 65534) / 65535;
    const size_t idat_size = 2 + raw_size + 5 * blocks + 4;
    if (idat_size > 0x7FFFFFFFu) {
        error = "image too large for one chunk";
        return false;
    }

    // Filtered scanlines: filter type 0 (none) before each row.
    std::vector<uint8_t> raw(raw_size);
    for (size_t y = 0; y < size_t(height); y++) {
        raw[y * (row + 1)] = 0;
        std::copy(rgb.begin() + std::ptrdiff_t(y * row), rgb.begin() + std::ptrdiff_t((y + 1) * row),
                  raw.begin() + std::ptrdiff_t(y * (row + 1) + 1));
    }

    std::vector<uint8_t> idat;
    idat.reserve(idat_size);
    idat.push_back(0x78); // deflate, 32 KB window
    idat.push_back(0x01); // no preset dictionary; (0x78 << 8 | 0x01) % 31 == 0
    for (size_t pos = 0; pos < raw_size;) {
        size_t n = std::min<size_t>(65535, raw_size - pos);
        bool last = pos + n == raw_size;
        idat.push_back(last ? 1 : 0); // BFINAL, BTYPE 00 (stored)
        idat.push_back(uint8_t(n));
        idat.push_back(uint8_t(n >> 8));
        idat.push_back(uint8_t(~n));
        idat.push_back(uint8_t(~n >> 8));
        idat.insert(idat.end(), raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + n));
        pos += n;
    }
    put_u32be(idat, png_adler32(raw));

    out.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    std::vector<uint8_t> ihdr;
    put_u32be(ihdr, uint32_t(width));
    put_u32be(ihdr, uint32_t(height));
    ihdr.push_back(8); // bit depth
    ihdr.push_back(2); // colour type: RGB
    ihdr.push_back(0); // compression
    ihdr.push_back(0); // filter method
    ihdr.push_back(0); // no interlace
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", idat);
    put_chunk(out, "IEND", {});
    return true;
}

bool png_write_rgb(const std::string &path, int width, int height, std::span<const uint8_t> rgb,
                   std::string &error)
{
    std::vector<uint8_t> bytes;
    if (!png_encode_rgb(width, height, rgb, bytes, error))
        return false;
    return file_write_whole(path, bytes, error);
}
