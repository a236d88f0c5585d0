// palette_expand: every pixel is its index's colour word, whatever the row
// width, the pitches and the alignment of the output; nothing is written
// outside the rectangle, and too small a buffer is refused untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/palette_expand.h"

namespace {

struct ExpandCase {
    int width, height;
    size_t src_pad;  // bytes after each source row
    size_t dst_pad;  // bytes after each output row
    size_t dst_skew; // output start past a 16-byte boundary
};

uint32_t colour_of(int i) { return 0xFF000000u | ((uint32_t(i) * 0x010305u) ^ (uint32_t(i) << 17)); }

TEST(PaletteExpand, EveryPixelThroughTheTable)
{
    uint32_t lut[256];
    for (int i = 0; i < 256; i++)
        lut[i] = colour_of(i);
    const ExpandCase cases[] = {
        {1, 1, 0, 0, 0},    {7, 3, 0, 0, 4},     {8, 2, 0, 0, 0},    {9, 2, 3, 4, 8},
        {15, 4, 1, 12, 12}, {16, 5, 0, 0, 4},    {17, 3, 5, 8, 0},   {31, 2, 0, 4, 12},
        {320, 240, 0, 0, 0}, {321, 7, 3, 60, 4}, {1600, 12, 0, 0, 0}, {1600, 3, 16, 64, 8},
        {64, 2, 0, 0, 0},   {127, 3, 1, 4, 12},  {200, 5, 7, 36, 4},
    };
    std::mt19937 random(7);
    // Both loops: the wide one (where the processor has it) and the portable one.
    for (const bool portable : {false, true})
    for (const ExpandCase &c : cases) {
        palette_expand_portable_only(portable);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pads " << c.src_pad << "/"
                                        << c.dst_pad << " skew " << c.dst_skew << (portable ? ", portable" : ""));
        const size_t src_pitch = size_t(c.width) + c.src_pad;
        const size_t dst_pitch = 4 * size_t(c.width) + c.dst_pad;
        std::vector<uint8_t> src(src_pitch * size_t(c.height));
        for (uint8_t &b : src)
            b = uint8_t(random());
        // The output sits at a chosen distance from a 16-byte boundary, with
        // guard bytes on both sides.
        std::vector<uint8_t> store(dst_pitch * size_t(c.height) + 64, 0xEE);
        uint8_t *base = store.data() + 16 - (reinterpret_cast<uintptr_t>(store.data()) & 15) + c.dst_skew;
        const size_t bytes = dst_pitch * size_t(c.height);
        ASSERT_TRUE(palette_expand(src, src_pitch, std::span<uint8_t>(base, bytes), dst_pitch, c.width,
                                   c.height, lut));
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width; x++) {
                uint32_t got;
                std::memcpy(&got, base + size_t(y) * dst_pitch + 4 * size_t(x), 4);
                ASSERT_EQ(got, lut[src[size_t(y) * src_pitch + size_t(x)]]) << "pixel " << x << ", " << y;
            }
            for (size_t k = 4 * size_t(c.width); k < dst_pitch; k++)
                ASSERT_EQ(base[size_t(y) * dst_pitch + k], 0xEE) << "row padding written, row " << y;
        }
        for (uint8_t *p = store.data(); p < base; p++)
            ASSERT_EQ(*p, 0xEE) << "written before the output";
        for (uint8_t *p = base + bytes; p < store.data() + store.size(); p++)
            ASSERT_EQ(*p, 0xEE) << "written after the output";
    }
    palette_expand_portable_only(false);
}

TEST(PaletteExpand, RefusesBuffersTooSmallForTheRectangle)
{
    uint32_t lut[256];
    for (int i = 0; i < 256; i++)
        lut[i] = colour_of(i);
    struct Refused {
        const char *what;
        size_t src_size, src_pitch, dst_size, dst_pitch;
    };
    // A 10 x 4 rectangle: 40 source bytes and 160 output bytes at the least.
    const Refused cases[] = {
        {"source a byte short", 39, 10, 160, 40},
        {"output a byte short", 40, 10, 159, 40},
        {"source pitch shorter than a row", 40, 9, 160, 40},
        {"output pitch shorter than a row", 40, 10, 160, 39},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> src(c.src_size, 3), dst(c.dst_size, 0xEE);
        EXPECT_FALSE(palette_expand(src, c.src_pitch, dst, c.dst_pitch, 10, 4, lut));
        for (uint8_t b : dst)
            ASSERT_EQ(b, 0xEE);
    }
    std::vector<uint8_t> none;
    EXPECT_TRUE(palette_expand(none, 0, none, 0, 0, 0, lut)) << "an empty rectangle is nothing to do";
}

} // namespace
