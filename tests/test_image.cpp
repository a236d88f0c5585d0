// .bsh images, their 16-bit form, and the game font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "assets/bytes.h"
#include "assets/image.h"
#include "assets/pak.h"
#include "assets/palette.h"
#include "shell/settings.h"
#include "tests/support/temp_pak.h"

namespace {

// Builds a .bsh record: width and then height as little-endian 16-bit words, then the pixels
// copied as given. Nothing checks that the pixel count equals width times height, so callers can
// build short or flat members on purpose.
std::vector<uint8_t> image_bytes(uint16_t width, uint16_t height, const std::vector<uint8_t> &pixels)
{
    std::vector<uint8_t> out(4 + pixels.size());
    write_u16le(out.data(), width);
    write_u16le(out.data() + 2, height);
    std::copy(pixels.begin(), pixels.end(), out.begin() + 4);
    return out;
}

// A palette where index i has distinct levels, and index 5 is the darkest
// non-black colour (1, 1, 1).
void build_test_palette()
{
    uint8_t levels[768];
    for (int i = 0; i < 256; i++) {
        // Channel levels stay within 0 to 63, and each index gets its own mix; index 5, for
        // instance, would be (5, 1, 58) before it is overridden below.
        levels[i * 3] = uint8_t(i & 63);
        levels[i * 3 + 1] = uint8_t((i >> 2) & 63);
        levels[i * 3 + 2] = uint8_t(63 - (i & 63));
    }
    // Index 0 becomes black and index 5 becomes (1, 1, 1), giving the two fixed expectations
    // checked next.
    levels[0] = levels[1] = levels[2] = 0;
    levels[15] = levels[16] = levels[17] = 1;
    palette_build_from(levels, 1.0f);
    ASSERT_EQ(palette_1555[0], 0);
    // 0x0421 is 1 in each 5-bit field (1 << 10 | 1 << 5 | 1), so the level 1 survives the
    // conversion as the smallest non-zero step.
    ASSERT_EQ(palette_1555[5], 0x0421);
}

uint16_t pixel16(const uint8_t *image, int k)
{
    uint16_t v;
    // Reads the k-th 16-bit pixel after the 4-byte header; memcpy avoids an unaligned read.
    std::memcpy(&v, image + 4 + 2 * k, 2);
    return v;
}

TEST(Image, FitsOnlyWhenHeaderAndEveryPixelArePresent)
{
    // Only the header is rewritten for each case, and the size is passed separately, so one
    // 64-byte buffer serves every case.
    std::vector<uint8_t> buf(64, 9);
    struct Case { const char *what; uint16_t w, h; size_t size; bool fits; };
    // A 3 by 4 image needs 4 + 12 = 16 bytes, and 1 by 1 needs 5. The largest case, 65535 squared
    // = 4294836225, is beyond a 32-bit int, and it must still be refused against a 64-byte buffer.
    const Case cases[] = {
        {"exact", 3, 4, 16, true},
        {"longer buffer", 3, 4, 40, true},
        {"one pixel short", 3, 4, 15, false},
        {"header only", 1, 1, 4, false},
        {"shorter than the header", 1, 1, 3, false},
        {"zero width", 0, 4, 40, false},
        {"zero height", 3, 0, 40, false},
        {"largest size, product beyond 32-bit int", 65535, 65535, 64, false},
    };
    for (const Case &c : cases) {
        write_u16le(buf.data(), c.w);
        write_u16le(buf.data() + 2, c.h);
        EXPECT_EQ(image_fits(buf.data(), c.size), c.fits) << c.what;
    }
    EXPECT_FALSE(image_fits(nullptr, 100));
}

TEST(Image, LoadRejectsMembersShorterThanTheirHeaders)
{
    // short.bsh has 3 pixels for 2 by 2, stub.bsh is shorter than a header, flat.bsh has height 0,
    // and missing.bsh is not in the archive.
    ASSERT_EQ(install_pak({{"good.bsh", image_bytes(2, 2, {1, 2, 3, 4})},
                           {"short.bsh", image_bytes(2, 2, {1, 2, 3})},
                           {"stub.bsh", {1, 0, 1}},
                           {"flat.bsh", image_bytes(5, 0, {})}}),
              0);
    uint8_t *good = image_load("good.bsh");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(image_width(good), 2);
    EXPECT_EQ(image_height(good), 2);
    // Byte 7 is the fourth pixel: 4 header bytes plus index 3.
    EXPECT_EQ(good[7], 4);
    std::free(good);
    for (const char *bad : {"short.bsh", "stub.bsh", "flat.bsh", "missing.bsh"})
        EXPECT_EQ(image_load(bad), nullptr) << bad;
}

TEST(Image, ConvertsTo1555)
{
    build_test_palette();
    struct Case { uint8_t index; uint16_t expect; };
    // Index 255 is compared with whatever the palette built, so only 0 and 5 have literal
    // expectations.
    for (Case c : {Case{0, 0x0000}, Case{5, 0x0421}, Case{255, palette_1555[255]}}) {
        std::vector<uint8_t> src = image_bytes(1, 1, {c.index});
        uint8_t *image = static_cast<uint8_t *>(std::malloc(src.size()));
        std::memcpy(image, src.data(), src.size());
        uint8_t *out = image_to_1555(image);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(image_width(out), 1);
        EXPECT_EQ(image_height(out), 1);
        EXPECT_EQ(pixel16(out, 0), c.expect) << int(c.index);
        std::free(out);
    }

    std::vector<uint8_t> src = image_bytes(3, 2, {0, 5, 200, 17, 255, 128});
    uint8_t *image = static_cast<uint8_t *>(std::malloc(src.size()));
    std::memcpy(image, src.data(), src.size());
    uint8_t *out = image_to_1555(image);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(image_width(out), 3);
    EXPECT_EQ(image_height(out), 2);
    // src[4 + k] skips the header, so each output pixel is the palette entry of the source index
    // at the same position.
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(pixel16(out, k), palette_1555[src[4 + k]]) << k;
    std::free(out);
}

// The tests take 136 records in all, with set 1 starting at record 68, as the offsets used below
// show.
constexpr int GLYPHS = GLYPH_SETS * GLYPHS_PER_SET;

// 136 glyph records of varied sizes; glyph k's pixels start at k.
std::vector<uint8_t> font_bytes(std::vector<size_t> *offsets = nullptr)
{
    std::vector<uint8_t> out;
    for (int k = 0; k < GLYPHS; k++) {
        if (offsets)
            offsets->push_back(out.size());
        // Sizes cycle through widths 1 to 3 and heights 1 to 5. Glyph 7 is 2 by 3, for example: 6
        // pixels in a 10-byte record.
        uint16_t w = uint16_t(1 + k % 3);
        uint16_t h = uint16_t(1 + k % 5);
        std::vector<uint8_t> pixels(size_t(w) * h);
        for (size_t p = 0; p < pixels.size(); p++)
            pixels[p] = uint8_t(k + p * 37);
        std::vector<uint8_t> rec = image_bytes(w, h, pixels);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

TEST(Font, SoftwareGlyphsPointIntoTheMember)
{
    std::vector<size_t> offsets;
    const std::vector<uint8_t> font = font_bytes(&offsets);
    ASSERT_EQ(install_pak({{"game font.bsh", font}}), 0);
    settings_reset();
    ASSERT_EQ(font_load(), 0);
    // With the software driver each entry points into the loaded member itself, so offsets from
    // glyph 0 must equal the record offsets exactly.
    const uint8_t *base = glyph_table[0][0];
    // The first glyph is the member's first byte; set 1 starts at the 69th record.
    EXPECT_EQ(glyph_table[1][0] - base, ptrdiff_t(offsets[68]));
    for (int k = 0; k < GLYPHS; k++) {
        const uint8_t *g = glyph_table[k / GLYPHS_PER_SET][k % GLYPHS_PER_SET];
        ASSERT_EQ(g - base, ptrdiff_t(offsets[k])) << k;
        size_t len = 4 + size_t(image_width(g)) * image_height(g);
        EXPECT_EQ(std::memcmp(g, font.data() + offsets[k], len), 0) << k;
    }
}

TEST(Font, AcceleratedGlyphsAreConvertedTo1555)
{
    build_test_palette();
    std::vector<size_t> offsets;
    const std::vector<uint8_t> font = font_bytes(&offsets);
    ASSERT_EQ(install_pak({{"game font.bsh", font}}), 0);
    settings_reset();
    Settings.driver = DRIVER_GLIDE;
    ASSERT_EQ(font_load(), 0);
    // The driver is reset after the load so later tests start from defaults; the converted glyphs
    // stay in the table.
    settings_reset();
    for (int k = 0; k < GLYPHS; k++) {
        const uint8_t *g = glyph_table[k / GLYPHS_PER_SET][k % GLYPHS_PER_SET];
        const uint8_t *src = font.data() + offsets[k];
        ASSERT_EQ(image_width(g), image_width(src)) << k;
        ASSERT_EQ(image_height(g), image_height(src)) << k;
        for (int p = 0; p < image_width(src) * image_height(src); p++)
            EXPECT_EQ(pixel16(g, p), palette_1555[src[4 + p]]) << k << " pixel " << p;
    }
}

TEST(Font, FailsWhenAnyGlyphRecordDoesNotFit)
{
    std::vector<size_t> offsets;
    const std::vector<uint8_t> good = font_bytes(&offsets);
    struct Case { const char *what; std::vector<uint8_t> bytes; };
    std::vector<Case> cases;
    cases.push_back({"last glyph one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // "135 glyphs" cuts at the start of the last record; "ends inside a header" leaves only the
    // width of record 100.
    cases.push_back({"135 glyphs", std::vector<uint8_t>(good.begin(), good.begin() + long(offsets[135]))});
    cases.push_back({"ends inside a header", std::vector<uint8_t>(good.begin(), good.begin() + long(offsets[100] + 2))});
    cases.push_back({"empty member", {}});
    std::vector<uint8_t> zero = good;
    // Record 70's width is set to 0.
    write_u16le(zero.data() + offsets[70], 0);
    cases.push_back({"zero-width glyph", zero});
    std::vector<uint8_t> huge = good;
    // Record 3 claims 65535 by 65535, far more than the member holds.
    write_u16le(huge.data() + offsets[3], 0xFFFF);
    write_u16le(huge.data() + offsets[3] + 2, 0xFFFF);
    cases.push_back({"glyph larger than the member", huge});

    for (int driver : {0, 1}) {
        for (const Case &c : cases) {
            // A good font is loaded and the table snapshotted first, so a failed load is shown to
            // leave the previous glyphs in place.
            ASSERT_EQ(install_pak({{"game font.bsh", good}}), 0);
            settings_reset();
            ASSERT_EQ(font_load(), 0);
            const uint8_t *before[GLYPH_SETS][GLYPHS_PER_SET];
            std::memcpy(before, glyph_table, sizeof before);

            ASSERT_EQ(install_pak({{"game font.bsh", c.bytes}}), 0);
            Settings.driver = driver;
            EXPECT_EQ(font_load(), 1) << c.what << " driver " << driver;
            EXPECT_EQ(std::memcmp(before, glyph_table, sizeof before), 0) << c.what;
        }
    }
    // An archive without the font member also makes font_load return 1.
    ASSERT_EQ(install_pak({{"other", bytes_of("x")}}), 0);
    EXPECT_EQ(font_load(), 1);
    settings_reset();
}

} // namespace
