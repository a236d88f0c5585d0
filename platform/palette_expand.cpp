#include "platform/palette_expand.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QV_EXPAND_SSE2 1
#endif

namespace {

// Eight pixels from eight indices read as one little-endian word.
inline void expand8(uint64_t indices, const uint32_t *lut, uint32_t out[8])
{
    for (int k = 0; k < 8; k++)
        out[k] = lut[(indices >> (8 * k)) & 0xFF];
}

void expand_row(const uint8_t *src, uint8_t *dst, int width, const uint32_t *lut)
{
    int x = 0;
#if QV_EXPAND_SSE2
    // Streaming stores need 16-byte-aligned output; the pixels before that
    // go one by one.
    while (x < width && (reinterpret_cast<uintptr_t>(dst + 4 * size_t(x)) & 15) != 0) {
        const uint32_t p = lut[src[x]];
        std::memcpy(dst + 4 * size_t(x), &p, 4);
        x++;
    }
    for (; x + 8 <= width; x += 8) {
        uint64_t indices;
        std::memcpy(&indices, src + x, 8);
        alignas(16) uint32_t out[8];
        expand8(indices, lut, out);
        __m128i *d = reinterpret_cast<__m128i *>(dst + 4 * size_t(x));
        _mm_stream_si128(d, _mm_load_si128(reinterpret_cast<const __m128i *>(out)));
        _mm_stream_si128(d + 1, _mm_load_si128(reinterpret_cast<const __m128i *>(out + 4)));
    }
#else
    for (; x + 8 <= width; x += 8) {
        uint64_t indices;
        std::memcpy(&indices, src + x, 8);
        uint32_t out[8];
        expand8(indices, lut, out);
        std::memcpy(dst + 4 * size_t(x), out, sizeof out);
    }
#endif
    for (; x < width; x++) {
        const uint32_t p = lut[src[x]];
        std::memcpy(dst + 4 * size_t(x), &p, 4);
    }
}

} // namespace

bool palette_expand(std::span<const uint8_t> src, size_t src_pitch, std::span<uint8_t> dst,
                    size_t dst_pitch, int width, int height, const uint32_t (&lut)[256])
{
    if (width <= 0 || height <= 0)
        return true;
    const size_t w = size_t(width), h = size_t(height);
    if (src_pitch < w || dst_pitch < 4 * w)
        return false;
    if (src.size() < (h - 1) * src_pitch + w || dst.size() < (h - 1) * dst_pitch + 4 * w)
        return false;
    for (size_t y = 0; y < h; y++)
        expand_row(src.data() + y * src_pitch, dst.data() + y * dst_pitch, width, lut);
#if QV_EXPAND_SSE2
    // The streamed rows must be in memory before the device reads them.
    _mm_sfence();
#endif
    return true;
}
