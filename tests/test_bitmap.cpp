// Bitmaps and the scratch buffer.
#include <gtest/gtest.h>

#include <limits>

#ifndef QV_SANITIZE
#include <malloc.h>
#endif

#include "raster/bitmap.h"
#include "shell/settings.h"

#ifdef QV_SANITIZE
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

TEST(Bitmap, CreateFillsFieldsAndRows)
{
    Bitmap *b = bitmap_create(8, 3, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 3);
    EXPECT_EQ(b->height, 2);
    EXPECT_EQ(b->clip_on, -1);
    EXPECT_EQ(b->clip_left, 0);
    EXPECT_EQ(b->clip_right, 3);
    EXPECT_EQ(b->clip_top, 0);
    EXPECT_EQ(b->clip_bottom, 2);
    EXPECT_EQ(bitmap_row(b, 0), b->pixels);
    EXPECT_EQ(bitmap_row(b, 1), b->pixels + 3);
    bitmap_free(b);
}

TEST(Bitmap, RowLengthByBitsPerPixel)
{
    struct Case { int bpp; int row_bytes; };
    for (Case c : {Case{1, 5}, Case{8, 5}, Case{9, 10}, Case{16, 10}, Case{32, 20}}) {
        Bitmap *b = bitmap_create(c.bpp, 5, 3);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(bitmap_row(b, 2) - bitmap_row(b, 1), c.row_bytes) << c.bpp;
        bitmap_free(b);
    }
}

TEST(Bitmap, AttachRepointsRows)
{
    Bitmap *b = bitmap_create(8, 4, 3);
    static uint8_t store[12];
    bitmap_attach(b, store, true);
    EXPECT_EQ(bitmap_row(b, 2), store + 8);
    bitmap_free_header(b);
}

// Bytes the program holds on the heap. The C library keeps small freed blocks
// in a per-thread cache that it still counts as in use, so a block this
// measures should be over a kilobyte: then its release shows at once.
size_t heap_in_use()
{
#ifdef QV_SANITIZE
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A size that cannot be made gives null and leaves nothing allocated. With
// 256 rows the header (2 KB of row pointers) is always granted, and each
// store below is far beyond any address space (or beyond size_t), so the
// header must be released again when the store is refused.
TEST(Bitmap, ImpossibleSizeFailsCleanly)
{
    struct Case {
        const char *name;
        int bits_per_pixel, width, height;
    };
    constexpr int most = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"negative width", 8, -1, 4},
        {"negative height", 8, 4, -1},
        {"no bits per pixel", 0, 4, 4},
        {"store of 2^59 bytes", 8 << 20, most, 256},
        {"most bits per pixel", most, 1 << 22, 256}, // 2^28 bytes a pixel, store 2^58
        {"store of exactly 2^64 bytes", 1 << 29, 1 << 30, 256},
        {"store beyond 2^64 bytes", most, most, 256},
        {"2^30 rows of 2^30 pixels", 8, 1 << 30, 1 << 30}, // 8 GB of rows may be granted or not
    };
    for (const Case &c : cases) {
        const size_t before = heap_in_use();
        Bitmap *b = bitmap_create(c.bits_per_pixel, c.width, c.height);
        const size_t after = heap_in_use();
        EXPECT_EQ(b, nullptr) << c.name;
        EXPECT_EQ(after, before) << c.name;
    }
}

TEST(Scratch, GrowsInKilobytesAndNeverShrinks)
{
    scratch_reserve(1024);
    EXPECT_EQ(scratch_capacity, 1024u);
    struct Step { size_t n; size_t capacity; };
    for (Step s : {Step{1024, 1024}, Step{1, 1024}, Step{1025, 2048}, Step{3000, 3072}, Step{2000, 3072}}) {
        scratch_reserve(s.n);
        EXPECT_EQ(scratch_capacity, s.capacity) << s.n;
    }
}

TEST(Settings, DefaultsBeforeStartUp)
{
    settings_reset();
    EXPECT_EQ(Settings.driver, DRIVER_SOFTWARE);
    EXPECT_EQ(Settings.mode, 0);
    EXPECT_EQ(Settings.buffer_clear, 0);
    EXPECT_EQ(Settings.noclip, 0);
    EXPECT_EQ(Settings.nolight, 0);
    EXPECT_EQ(Settings.gamma, 1.0f);
    EXPECT_EQ(Settings.show_frame_rate, 1);
    EXPECT_STREQ(Settings.level_name, "level_0.bsp");
    EXPECT_EQ(mode_table[1].width, 320);
    EXPECT_EQ(mode_table[9].height, 1200);
}

} // namespace
