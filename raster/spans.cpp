// The span drawers: the innermost loops of the software renderer. The
// texture sampling they share, and the perspective drawer itself, are in
// raster/span_texture.h.
#include "raster/spans.h"

#include <cstring>

#include "raster/span_texture.h"

uint8_t rgb_table[32768];

namespace {

using namespace span_texture;

// Affine texturing: (u, v) step linearly per pixel, so the pixels are those
// of a plain per-pixel loop however they are grouped. The unmasked drawers
// write single bytes up to the first aligned address, then aligned groups of
// four as 32-bit values, then the rest.
template <Output Mode> inline void span_affine_any(uint8_t *dst, int count, const SpanState *s)
{
    const Texture tex = texture_of(s);
    Light light = light_of<Mode>(s);
    uint32_t u = uint32_t(s->u), v = uint32_t(s->v);
    const uint32_t du = uint32_t(s->du), dv = uint32_t(s->dv);
    auto next = [&]() {
        const uint32_t t = texel_at(tex, int32_t(u), int32_t(v));
        u += du;
        v += dv;
        return t;
    };

    if constexpr (Mode != Output::Masked) {
        while (count > 0 && !aligned4(dst)) {
            put_pixel<Mode>(dst, next(), light);
            dst++;
            count--;
        }
    }
    int groups = count >> 2;
#if QV_SPANS_SSE2
    if (groups > 0 && TexelOffsets::fits(tex)) {
        TexelOffsets texel(tex);
        // Pixels 0, 1 and 2, 3 of a group as (u, v) pairs, and their step.
        __m128i c01 = _mm_set_epi32(int32_t(v + dv), int32_t(u + du), int32_t(v), int32_t(u));
        __m128i c23 = _mm_set_epi32(int32_t(v + 3 * dv), int32_t(u + 3 * du), int32_t(v + 2 * dv),
                                    int32_t(u + 2 * du));
        const __m128i step =
            _mm_set_epi32(int32_t(4 * dv), int32_t(4 * du), int32_t(4 * dv), int32_t(4 * du));
        u += uint32_t(groups) * 4 * du;
        v += uint32_t(groups) * 4 * dv;
        for (; groups > 0; groups--, dst += 4) {
            texel.compute(c01, c23);
            c01 = _mm_add_epi32(c01, step);
            c23 = _mm_add_epi32(c23, step);
            put_group<Mode>(dst, tex.texels[texel[0]], tex.texels[texel[1]], tex.texels[texel[2]],
                            tex.texels[texel[3]], light);
        }
    }
#endif
    for (; groups > 0; groups--, dst += 4) {
        const uint32_t t0 = next(), t1 = next(), t2 = next(), t3 = next();
        put_group<Mode>(dst, t0, t1, t2, t3, light);
    }
    for (int k = 0; k < (count & 3); k++)
        put_pixel<Mode>(dst + k, next(), light);
}

} // namespace

void span_persp_lit(uint8_t *dst, int count, const SpanState *state)
{
    span_persp_any<Output::Lit>(dst, count, state);
}

void span_persp(uint8_t *dst, int count, const SpanState *state)
{
    span_persp_any<Output::Plain>(dst, count, state);
}

void span_persp_masked(uint8_t *dst, int count, const SpanState *state)
{
    span_persp_any<Output::Masked>(dst, count, state);
}

void span_affine(uint8_t *dst, int count, const SpanState *state)
{
    span_affine_any<Output::Plain>(dst, count, state);
}

void span_affine_masked(uint8_t *dst, int count, const SpanState *state)
{
    span_affine_any<Output::Masked>(dst, count, state);
}

void span_affine_lit(uint8_t *dst, int count, const SpanState *state)
{
    span_affine_any<Output::Lit>(dst, count, state);
}

void span_shaded(uint8_t *dst, int count, const SpanState *s)
{
    // The integer part of c, modulo 256.
    uint32_t c = uint32_t(s->c);
    const uint32_t dc = uint32_t(s->dc);
    auto next = [&]() {
        const uint32_t out = (c >> 16) & 255u;
        c += dc;
        return out;
    };
    while (count > 0 && !aligned4(dst)) {
        *dst++ = uint8_t(next());
        count--;
    }
    int groups = count >> 2;
#if QV_SPANS_SSE2
    if (groups > 0) {
        // c of the four pixels of a group in 32-bit lanes, packed to bytes.
        __m128i c4 =
            _mm_set_epi32(int32_t(c + 3 * dc), int32_t(c + 2 * dc), int32_t(c + dc), int32_t(c));
        const __m128i dc4 = _mm_set1_epi32(int32_t(4 * dc));
        const __m128i low_byte = _mm_set1_epi32(255);
        c += uint32_t(groups) * 4 * dc;
        for (; groups > 0; groups--, dst += 4) {
            const __m128i words = _mm_and_si128(_mm_srli_epi32(c4, 16), low_byte);
            const __m128i halves = _mm_packs_epi32(words, words);
            const __m128i bytes = _mm_packus_epi16(halves, halves);
            const int32_t four = _mm_cvtsi128_si32(bytes);
            std::memcpy(dst, &four, 4);
            c4 = _mm_add_epi32(c4, dc4);
        }
    }
#endif
    for (; groups > 0; groups--, dst += 4) {
        const uint32_t p0 = next(), p1 = next(), p2 = next(), p3 = next();
        store4(dst, p0, p1, p2, p3);
    }
    for (int k = 0; k < (count & 3); k++)
        dst[k] = uint8_t(next());
}

void span_rgb(uint8_t *dst, int count, const SpanState *s)
{
    // Components are 0..255 in 16.16, so >> 19 keeps their top five bits; the
    // masks keep a component that has stepped out of range inside the table
    // instead of reading past it.
    uint32_t r = uint32_t(s->r), g = uint32_t(s->g), b = uint32_t(s->b);
    const uint32_t dr = uint32_t(s->dr), dg = uint32_t(s->dg), db = uint32_t(s->db);
    auto next = [&]() {
        const uint32_t index = ((r >> 19) & 31u) << 10 | ((g >> 19) & 31u) << 5 | ((b >> 19) & 31u);
        r += dr;
        g += dg;
        b += db;
        return rgb_table[index];
    };
    int groups = count >> 2;
#if QV_SPANS_SSE2
    if (groups > 0) {
        auto lanes = [](uint32_t x, uint32_t dx) {
            return _mm_set_epi32(int32_t(x + 3 * dx), int32_t(x + 2 * dx), int32_t(x + dx),
                                 int32_t(x));
        };
        __m128i r4 = lanes(r, dr), g4 = lanes(g, dg), b4 = lanes(b, db);
        const __m128i dr4 = _mm_set1_epi32(int32_t(4 * dr));
        const __m128i dg4 = _mm_set1_epi32(int32_t(4 * dg));
        const __m128i db4 = _mm_set1_epi32(int32_t(4 * db));
        const __m128i five = _mm_set1_epi32(31);
        r += uint32_t(groups) * 4 * dr;
        g += uint32_t(groups) * 4 * dg;
        b += uint32_t(groups) * 4 * db;
        alignas(16) uint32_t index[4];
        const volatile uint32_t *read_index = index;
        for (; groups > 0; groups--, dst += 4) {
            const __m128i red = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(r4, 19), five), 10);
            const __m128i green = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(g4, 19), five), 5);
            const __m128i blue = _mm_and_si128(_mm_srli_epi32(b4, 19), five);
            _mm_store_si128(reinterpret_cast<__m128i *>(index),
                            _mm_or_si128(_mm_or_si128(red, green), blue));
            r4 = _mm_add_epi32(r4, dr4);
            g4 = _mm_add_epi32(g4, dg4);
            b4 = _mm_add_epi32(b4, db4);
            store4(dst, rgb_table[read_index[0]], rgb_table[read_index[1]],
                   rgb_table[read_index[2]], rgb_table[read_index[3]]);
        }
    }
#endif
    for (; groups > 0; groups--, dst += 4) {
        const uint32_t p0 = next(), p1 = next(), p2 = next(), p3 = next();
        store4(dst, p0, p1, p2, p3);
    }
    for (int k = 0; k < (count & 3); k++)
        dst[k] = next();
}

void span_flat(uint8_t *dst, int count, const SpanState *s)
{
    // The same bytes as the byte, 16-bit and aligned 32-bit writes of a
    // hand-written fill; the library's fill is at least as fast.
    std::memset(dst, s->c & 0xFF, size_t(count));
}

void rgb_table_build()
{
    for (int index = 0; index < 32768; index++) {
        // Centre of the range of 8-bit levels a 5-bit component stands for
        // (8k .. 8k + 7), doubled to stay in integers: 16k + 7.
        int r2 = ((index >> 10) & 31) * 16 + 7;
        int g2 = ((index >> 5) & 31) * 16 + 7;
        int b2 = (index & 31) * 16 + 7;
        int best = 0;
        int best_distance = INT32_MAX;
        for (int i = 0; i < 256; i++) {
            int dr = r2 - 2 * palette_8bit[i][0];
            int dg = g2 - 2 * palette_8bit[i][1];
            int db = b2 - 2 * palette_8bit[i][2];
            int distance = dr * dr + dg * dg + db * db;
            if (distance < best_distance) {
                best_distance = distance;
                best = i;
            }
        }
        rgb_table[index] = uint8_t(best);
    }
}
