#include "platform/palette_expand.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QV_EXPAND_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_EXPAND_VBMI 1
#endif

namespace {

bool portable_only = false;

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

#if QV_EXPAND_VBMI
// On processors with AVX-512 VBMI: 64 pixels at a time, each colour byte
// looked up in its own 256-byte table by two 128-entry byte permutes (the
// index's top bit picks which), the four bytes then interleaved into
// pixels. Work is no longer the limit, only the 7.7 MB a 1600x1200 frame
// writes.
struct WidePlanes {
    alignas(64) uint8_t bytes[4][256]; // byte k of every colour word
};

bool wide_available()
{
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vbmi");
    return available;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void expand_rows_wide(const uint8_t *src, size_t src_pitch,
                                                                             uint8_t *dst, size_t dst_pitch,
                                                                             int width, int height,
                                                                             const uint32_t *lut)
{
    WidePlanes planes;
    for (int i = 0; i < 256; i++)
        for (int k = 0; k < 4; k++)
            planes.bytes[k][i] = uint8_t(lut[i] >> (8 * k));
    __m512i table[4][4];
    for (int k = 0; k < 4; k++)
        for (int q = 0; q < 4; q++)
            table[k][q] = _mm512_load_si512(planes.bytes[k] + 64 * q);
    // The unpacks below interleave within 128-bit lanes: output j, lane L
    // holds pixels 16 L + 4 j .. + 3 of their input. The indices are put in
    // that order first, so that output j holds pixels 16 j .. 16 j + 15.
    alignas(64) uint8_t order[64];
    for (int lane = 0; lane < 4; lane++)
        for (int j = 0; j < 4; j++)
            for (int m = 0; m < 4; m++)
                order[16 * lane + 4 * j + m] = uint8_t(16 * j + 4 * lane + m);
    const __m512i reorder = _mm512_load_si512(order);

    for (int y = 0; y < height; y++) {
        const uint8_t *s = src + size_t(y) * src_pitch;
        uint8_t *d = dst + size_t(y) * dst_pitch;
        int x = 0;
        // Single pixels up to a 64-byte boundary of the output, so that the
        // stores below fill whole lines. They are ordinary stores: written
        // past the caches, the same frame took a seventh longer here, and the
        // pixels after the last group go out singly, not streamed, as a line
        // both streamed and stored to stalls.
        while (x < width && (reinterpret_cast<uintptr_t>(d + 4 * size_t(x)) & 63) != 0) {
            std::memcpy(d + 4 * size_t(x), &lut[s[x]], 4);
            x++;
        }
        for (; x + 64 <= width; x += 64) {
            // (The masked form: the plain one trips a false uninitialised warning in GCC 12.)
            const __m512i index = _mm512_maskz_permutexvar_epi8(~__mmask64(0), reorder, _mm512_loadu_si512(s + x));
            const __mmask64 upper = _mm512_movepi8_mask(index);
            __m512i plane[4];
            for (int k = 0; k < 4; k++)
                plane[k] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[k][0], index, table[k][1]),
                                                  _mm512_permutex2var_epi8(table[k][2], index, table[k][3]));
            const __m512i b01_lo = _mm512_unpacklo_epi8(plane[0], plane[1]);
            const __m512i b01_hi = _mm512_unpackhi_epi8(plane[0], plane[1]);
            const __m512i b23_lo = _mm512_unpacklo_epi8(plane[2], plane[3]);
            const __m512i b23_hi = _mm512_unpackhi_epi8(plane[2], plane[3]);
            __m512i *out = reinterpret_cast<__m512i *>(d + 4 * size_t(x));
            _mm512_storeu_si512(out, _mm512_unpacklo_epi16(b01_lo, b23_lo));
            _mm512_storeu_si512(out + 1, _mm512_unpackhi_epi16(b01_lo, b23_lo));
            _mm512_storeu_si512(out + 2, _mm512_unpacklo_epi16(b01_hi, b23_hi));
            _mm512_storeu_si512(out + 3, _mm512_unpackhi_epi16(b01_hi, b23_hi));
        }
        for (; x < width; x++)
            std::memcpy(d + 4 * size_t(x), &lut[s[x]], 4);
    }
}
#endif

} // namespace

void palette_expand_portable_only(bool only) { portable_only = only; }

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
#if QV_EXPAND_VBMI
    if (!portable_only && wide_available()) {
        expand_rows_wide(src.data(), src_pitch, dst.data(), dst_pitch, width, height, lut);
        _mm_sfence();
        return true;
    }
#endif
    for (size_t y = 0; y < h; y++)
        expand_row(src.data() + y * src_pitch, dst.data() + y * dst_pitch, width, lut);
#if QV_EXPAND_SSE2
    // The streamed rows must be in memory before the device reads them.
    _mm_sfence();
#endif
    return true;
}
