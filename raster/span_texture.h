// span_texture.h - the texture sampling and the perspective drawer shared by
// raster/spans.cpp and the scan converter (which draws the perspective types'
// spans with it inline, without a call per span). Internal to raster/.
//
// Every per-span constant (masks, row shift, light start and step, the
// four-pixel steps) is set up before the pixel loop; the loops themselves are
// shifts, masks and table look-ups on 32-bit words that wrap like machine
// words, so a coordinate outside the texture tiles and the light level is
// taken modulo 256 without a test. Pixels go out in aligned groups of four
// wherever the type allows.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define QV_SPANS_SSE2 1
#endif

#include "assets/palette.h"
#include "raster/fixed.h"
#include "raster/polygon.h"

namespace span_texture {

// The texture fields of a SpanState, widened once per span.
struct Texture {
    const uint8_t *texels;
    uint32_t umask;
    uint32_t vmask;
    uint32_t vshift;
};

inline Texture texture_of(const SpanState *s)
{
    return Texture{s->texture, uint32_t(s->umask), uint32_t(s->vmask), uint32_t(s->vshift)};
}

// Offset of the texel at 16.16 coordinates (u, v): column (u >> 16) & umask,
// row (v >> 16) & vmask, rows 2^vshift apart. Both shifts keep the sign, so
// negative coordinates wrap to the far side of the texture.
inline size_t texel_offset(const Texture &t, int32_t u, int32_t v)
{
    size_t column = uint32_t(u >> 16) & t.umask;
    size_t row = size_t(uint32_t(v >> 16) & t.vmask) << t.vshift;
    return row + column;
}

inline uint32_t texel_at(const Texture &t, int32_t u, int32_t v)
{
    return t.texels[texel_offset(t, u, v)];
}

// A perspective sample as a 16.16 coordinate, rounded to nearest (ties to
// even), the default floating-point rounding. Values outside the int32 range
// (never produced by a sane polygon) give the most negative value, as the
// hardware conversion does, rather than being undefined.
inline int32_t sample_to_fixed(double value)
{
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(value));
#else
    if (!(value >= -2147483648.5 && value < 2147483647.5))
        return INT32_MIN;
    return int32_t(std::lrint(value));
#endif
}

inline bool aligned4(const uint8_t *p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// Four pixels as four byte stores. Gathering them into one 32-bit word first
// takes six shifts and ors on the ports the texel arithmetic needs, while
// stores have ports of their own (a tenth faster at long spans); `volatile`
// keeps the compiler from merging the stores back into one word.
inline void store4(uint8_t *dst, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    volatile uint8_t *out = dst;
    out[0] = uint8_t(p0);
    out[1] = uint8_t(p1);
    out[2] = uint8_t(p2);
    out[3] = uint8_t(p3);
}

enum class Output { Plain, Lit, Masked };

// The light of the lit drawers: l holds the light value in 8.8 fixed point
// (c >> 8) and steps by dl = dc >> 8 per pixel; the level is its integer part
// modulo 256, so the table row starts at l & 0xFF00. The table pointer is
// copied once per span: the pixel stores could otherwise alias it and force a
// reload per pixel.
struct Light {
    const uint8_t *table;
    uint32_t l;
    uint32_t dl;
};

template <Output Mode> inline Light light_of(const SpanState *s)
{
    if constexpr (Mode == Output::Lit)
        return Light{light_table, uint32_t(s->c >> 8), uint32_t(s->dc >> 8)};
    else
        return Light{nullptr, 0, 0};
}

// The output value of texel t for the next pixel (stepping the light).
template <Output Mode> inline uint32_t shade(uint32_t t, Light &light)
{
    if constexpr (Mode == Output::Lit) {
        uint32_t out = light.table[(light.l & 0xFF00u) + t];
        light.l += light.dl;
        return out;
    } else {
        return t;
    }
}

// Writes one pixel (skipped for texel 0 when masked).
template <Output Mode> inline void put_pixel(uint8_t *dst, uint32_t t, Light &light)
{
    if constexpr (Mode == Output::Masked) {
        if (t)
            *dst = uint8_t(t);
    } else {
        *dst = uint8_t(shade<Mode>(t, light));
    }
}

// Writes a group of four pixels (skipping texel 0 when masked).
template <Output Mode>
inline void put_group(uint8_t *dst, uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3,
                      Light &light)
{
    if constexpr (Mode == Output::Masked) {
        put_pixel<Mode>(dst + 0, t0, light);
        put_pixel<Mode>(dst + 1, t1, light);
        put_pixel<Mode>(dst + 2, t2, light);
        put_pixel<Mode>(dst + 3, t3, light);
    } else {
        const uint32_t p0 = shade<Mode>(t0, light);
        const uint32_t p1 = shade<Mode>(t1, light);
        const uint32_t p2 = shade<Mode>(t2, light);
        const uint32_t p3 = shade<Mode>(t3, light);
        store4(dst, p0, p1, p2, p3);
    }
}

#if QV_SPANS_SSE2
// Texel offsets of four pixels at once, from their 16.16 coordinates as (u, v)
// pairs in two vectors. The integer parts u >> 16 and v >> 16 (arithmetic
// shifts, each in the int16 range) are packed into 16-bit lanes, masked to
// (column, row) and combined into column + row * 2^vshift by one multiply-add:
// the same offsets as texel_offset, for textures where a column, a row and
// 2^vshift each fit a signed 16-bit lane.
struct TexelOffsets {
    __m128i masks;
    __m128i factors;
    alignas(16) uint32_t offsets[4];

    static bool fits(const Texture &t)
    {
        return t.vshift <= 14 && t.umask < 32768 && t.vmask < 32768;
    }
    explicit TexelOffsets(const Texture &t)
        : masks(_mm_set1_epi32(int32_t(t.vmask << 16 | t.umask))),
          factors(_mm_set1_epi32(int32_t(1u << (16 + t.vshift) | 1u)))
    {
    }
    void compute(__m128i c01, __m128i c23)
    {
        const __m128i lanes = _mm_packs_epi32(_mm_srai_epi32(c01, 16), _mm_srai_epi32(c23, 16));
        _mm_store_si128(reinterpret_cast<__m128i *>(offsets),
                        _mm_madd_epi16(_mm_and_si128(lanes, masks), factors));
    }
    // The offsets reach the integer registers through memory: the one port
    // that moves vector lanes to integer registers directly would otherwise
    // be the bottleneck of the pixel loop.
    size_t operator[](int k) const { return static_cast<const volatile uint32_t *>(offsets)[k]; }
};
#endif

// Perspective-correct texturing: exact samples u = fu / z, v = fv / z on the
// pixels before the first aligned one, on the first pixel of each aligned
// group of four and on the tail pixels; linear in between. fu, fv and z run in
// double precision over the span; the four-pixel steps are float32 values.
struct Perspective {
    double fu, fv, z, r; // position and 1 / z there
    double dfu1, dfv1, dz1;
    double dfu4, dfv4, dz4;
};

inline Perspective perspective_of(const SpanState *s)
{
    Perspective p;
    p.fu = s->fu;
    p.fv = s->fv;
    p.z = s->z;
    p.r = 1.0 / p.z;
    p.dfu1 = s->dfu;
    p.dfv1 = s->dfv;
    p.dz1 = s->dz;
    p.dfu4 = float(4.0f * s->dfu);
    p.dfv4 = float(4.0f * s->dfv);
    p.dz4 = float(4.0f * s->dz);
    return p;
}

// Exact sample at the current position, then the step; the reciprocal of the
// next position is computed at once, so that the division runs while the
// following pixels are drawn.
inline void sample(Perspective &p, bool four, int32_t &u, int32_t &v)
{
    u = sample_to_fixed(p.fu * p.r);
    v = sample_to_fixed(p.fv * p.r);
    p.fu += four ? p.dfu4 : p.dfu1;
    p.fv += four ? p.dfv4 : p.dfv1;
    p.z += four ? p.dz4 : p.dz1;
    p.r = 1.0 / p.z;
}

// The aligned groups of four, one exact sample per group: `groups` >= 1,
// `dst` 4-byte aligned and (su, sv) the sample of the first group pixel,
// already taken with a four-pixel step. On return (su, sv) is the sample of
// the pixel after the groups, taken with a one-pixel step, which leaves the
// position on the pixel after the first tail pixel.
template <Output Mode>
inline void persp_groups(uint8_t *dst, int groups, const Texture &tex, Light &light, Perspective &p,
                         int32_t &su, int32_t &sv)
{
    for (; groups > 0; groups--, dst += 4) {
        const int32_t us = su, vs = sv;
        sample(p, groups > 1, su, sv);
        const uint32_t dug = uint32_t(wrap_sub(su, us) >> 2);
        const uint32_t dvg = uint32_t(wrap_sub(sv, vs) >> 2);
        uint32_t u = uint32_t(us), v = uint32_t(vs);
        uint32_t t[4];
        for (uint32_t &texel : t) {
            texel = texel_at(tex, int32_t(u), int32_t(v));
            u += dug;
            v += dvg;
        }
        put_group<Mode>(dst, t[0], t[1], t[2], t[3], light);
    }
}

#if QV_SPANS_SSE2
// persp_groups with a group's arithmetic in vector lanes: the same double
// products rounded the same way, the same 32-bit wrapping adds and shifts,
// hence the same pixels.
template <Output Mode>
[[gnu::always_inline]] inline void persp_groups_sse2(uint8_t *dst, int groups, const Texture &tex,
                                                     Light &light, Perspective &p, int32_t &su,
                                                     int32_t &sv)
{
    // Lanes (fu, fv): one multiplication and one conversion per sample.
    __m128d f = _mm_set_pd(p.fv, p.fu);
    const __m128d step1 = _mm_set_pd(p.dfv1, p.dfu1);
    const __m128d step4 = _mm_set_pd(p.dfv4, p.dfu4);
    double z = p.z, r = p.r;
    TexelOffsets texel(tex);
    const uint8_t *const texels = tex.texels;

    __m128i start = _mm_set_epi32(0, 0, sv, su); // lanes (u, v)
    auto group = [&](bool four) __attribute__((always_inline))
    {
        const __m128i end = _mm_cvtpd_epi32(_mm_mul_pd(f, _mm_set1_pd(r)));
        f = _mm_add_pd(f, four ? step4 : step1);
        z += four ? p.dz4 : p.dz1;
        r = 1.0 / z;
        // (dug, dvg), then pixels 0, 1 and 2, 3 as (u, v) pairs.
        const __m128i d = _mm_srai_epi32(_mm_sub_epi32(end, start), 2);
        const __m128i c01 = _mm_unpacklo_epi64(start, _mm_add_epi32(start, d));
        const __m128i d2 = _mm_shuffle_epi32(_mm_add_epi32(d, d), _MM_SHUFFLE(1, 0, 1, 0));
        texel.compute(c01, _mm_add_epi32(c01, d2));
        start = end;
        put_group<Mode>(dst, texels[texel[0]], texels[texel[1]], texels[texel[2]], texels[texel[3]],
                        light);
        dst += 4;
    };
    for (; groups > 1; groups--)
        group(true);
    group(false);

    p.fu = _mm_cvtsd_f64(f);
    p.fv = _mm_cvtsd_f64(_mm_unpackhi_pd(f, f));
    p.z = z;
    p.r = r;
    su = _mm_cvtsi128_si32(start);
    sv = _mm_cvtsi128_si32(_mm_srli_si128(start, 4));
}
#endif

template <Output Mode> inline void span_persp_any(uint8_t *dst, int count, const SpanState *s)
{
    const Texture tex = texture_of(s);
    Light light = light_of<Mode>(s);
    Perspective p = perspective_of(s);
    int32_t su, sv;

    while (count > 0 && !aligned4(dst)) {
        sample(p, false, su, sv);
        put_pixel<Mode>(dst, texel_at(tex, su, sv), light);
        dst++;
        count--;
    }
    if (count == 0)
        return;

    const int groups = count >> 2;
    const int tail = count & 3;
    if (groups == 0) {
        sample(p, false, su, sv);
    } else {
        sample(p, true, su, sv);
#if QV_SPANS_SSE2
        if (TexelOffsets::fits(tex))
            persp_groups_sse2<Mode>(dst, groups, tex, light, p, su, sv);
        else
#endif
            persp_groups<Mode>(dst, groups, tex, light, p, su, sv);
        dst += 4 * groups;
    }
    for (int k = 0; k < tail; k++) {
        if (k > 0)
            sample(p, false, su, sv);
        put_pixel<Mode>(dst + k, texel_at(tex, su, sv), light);
    }
}
} // namespace span_texture
