// texture_sampling.h - how both drivers stretch a texture that does not come
// in the sizes they draw: one rule, so that a face shows the same texels in
// software and through the accelerated path.
#pragma once

#include <cstdint>

// The side of a texture's mip level 0 as drawn in software: `side` rounded up
// to a power of two.
constexpr uint32_t texture_drawable_side(uint32_t side)
{
    uint32_t p = 1;
    while (p < side && p < (1u << 31))
        p <<= 1;
    return p;
}

// Nearest-texel resampling at texel centres: the source index for
// destination index i when `from` texels are stretched over `to` (both > 0).
constexpr uint32_t texture_sample_index(uint32_t i, uint32_t from, uint32_t to)
{
    return uint32_t((uint64_t(i) * 2 + 1) * from / (uint64_t(to) * 2));
}
