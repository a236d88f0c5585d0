// fixed.h - conversions between floating point and the rasterizer's integers.
//
// Screen positions arrive as floats that may lie far outside the screen, or be
// infinite or NaN after a bad projection. Converting such a value to an integer
// with a plain cast is undefined, so every float-to-int step of the rasterizer
// goes through one of these, which saturate instead.
#pragma once

#include <cstdint>

// trunc(v) as int32, saturated to the int32 range; NaN gives 0.
constexpr int32_t float_to_int_sat(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0)
        return INT32_MAX;
    if (v <= -2147483649.0)
        return INT32_MIN;
    return int32_t(v);
}

// 32-bit two's-complement arithmetic without signed overflow: the interpolants
// of the rasterizer wrap around like machine words (texture coordinates tile,
// light levels are taken modulo 256), so wrapping is their defined behaviour.
constexpr int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
constexpr int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// a + n * b modulo 2^32; n may be any 64-bit count.
constexpr int32_t wrap_add_mul(int32_t a, int64_t n, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(uint64_t(n) * uint64_t(uint32_t(b))));
}
