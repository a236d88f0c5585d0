// Images and text: copying with and without transparency, clipping to the
// target, the glyph mapping and the text operations' placement and measure.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "raster/bitmap.h"
#include "raster/sprites.h"
#include "shell/settings.h"

namespace {

// Builds an image blob: width and height as little-endian 16-bit values in four header bytes, then
// the pixels row by row; a width of 300 gives header bytes 44 and 1.
std::vector<uint8_t> image8(int width, int height, std::vector<uint8_t> pixels)
{
    std::vector<uint8_t> out(4 + pixels.size());
    out[0] = uint8_t(width);
    out[1] = uint8_t(width >> 8);
    out[2] = uint8_t(height);
    out[3] = uint8_t(height >> 8);
    for (size_t i = 0; i < pixels.size(); i++)
        out[4 + i] = pixels[i];
    return out;
}

// Reuses image8's header with no pixels, then appends each 16-bit pixel low byte first, so 0x1234
// is stored as 0x34, 0x12.
std::vector<uint8_t> image16(int width, int height, const std::vector<uint16_t> &pixels)
{
    std::vector<uint8_t> out = image8(width, height, {});
    for (uint16_t p : pixels) {
        out.push_back(uint8_t(p));
        out.push_back(uint8_t(p >> 8));
    }
    return out;
}

TEST(Sprites, TransparentImageSkipsZeroPixels)
{
    const std::vector<uint8_t> image = image8(2, 2, {0, 5, 7, 0});
    // Transparent drawing leaves the 0xEE background under the two zero pixels; opaque drawing
    // writes them.
    for (int transparent : {1, 0}) {
        std::vector<uint8_t> frame(320 * 200, 0xEE);
        draw_image(10, 20, image.data(), transparent, 320, frame.data(), 0, 320, 200);
        std::vector<uint8_t> expected(320 * 200, 0xEE);
        // Row r, column k of the image lands at (20 + r) * 320 + 10 + k, so the 5 at row 0, column
        // 1 goes to 20 * 320 + 11.
        expected[20 * 320 + 11] = 5;
        expected[21 * 320 + 10] = 7;
        if (!transparent) {
            expected[20 * 320 + 10] = 0;
            expected[21 * 320 + 11] = 0;
        }
        EXPECT_EQ(frame, expected) << "transparent " << transparent;
    }
}

TEST(Sprites, SixteenBitImageLandsAtPitchInPixels)
{
    // Globals are pointed at a local buffer here and restored at the end, so later tests see the
    // old pointer and zero sizes.
    std::vector<uint16_t> lfb(LFB_PITCH * 8, 0xAAAA);
    uint16_t *saved = lfb_pointer;
    lfb_pointer = lfb.data();
    lfb_width = 640;
    lfb_height = 8;
    const std::vector<uint8_t> image = image16(2, 2, {0x1234, 0x0000, 0x7FFF, 0x0421});
    draw_image_lfb(3, 2, image.data(), 1);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(lfb.data());
    // Rows are read 1024 pixels apart, so this expects a pitch of 1024 pixels, not bytes: pixel
    // (3, 2) sits at byte (2 * 1024 + 3) * 2 = 4102.
    auto at = [&](int x, int y) {
        uint16_t v;
        std::memcpy(&v, bytes + (y * 1024 + x) * 2, 2);
        return v;
    };
    EXPECT_EQ(at(3, 2), 0x1234);
    EXPECT_EQ(at(4, 2), 0xAAAA); // transparent
    EXPECT_EQ(at(3, 3), 0x7FFF);
    EXPECT_EQ(at(4, 3), 0x0421);
    int changed = 0;
    for (uint16_t v : lfb)
        changed += v != 0xAAAA;
    // Exactly three pixels changed: the zero pixel was skipped and nothing outside the 2 x 2 block
    // was written.
    EXPECT_EQ(changed, 3);
    // Drawn opaque, the zero pixel now overwrites the background.
    draw_image_lfb(3, 2, image.data(), 0);
    EXPECT_EQ(at(4, 2), 0x0000);
    lfb_pointer = saved;
    lfb_width = lfb_height = 0;
}

// Only the rows and columns inside the target are written; an image wholly
// outside writes nothing. The targets are exact-size heap blocks, so the
// address sanitizer reports any write past them.
TEST(Sprites, ImagesAreClippedToTheTarget)
{
    const int W = 40, H = 30, IW = 5, IH = 4;
    std::vector<uint8_t> pixels8;
    std::vector<uint16_t> pixels16;
    for (int i = 0; i < IW * IH; i++) {
        // Every third pixel is zero so transparency shows inside clipped rows; the others are
        // nonzero (10 + i, 0x100 + i).
        pixels8.push_back(uint8_t(i % 3 == 0 ? 0 : 10 + i));
        pixels16.push_back(uint16_t(i % 3 == 0 ? 0 : 0x100 + i));
    }
    const std::vector<uint8_t> image_8 = image8(IW, IH, pixels8);
    const std::vector<uint8_t> image_16 = image16(IW, IH, pixels16);
    struct Case {
        int x, y;
    };
    // Cases cover an inside placement, partial overlap of each edge and corner, placements just
    // wholly outside each side, and extreme coordinates where adding a column or row would
    // overflow int.
    const Case cases[] = {{3, 4},   {-2, 1},        {W - 3, 5},   {6, -1},      {6, H - 2},
                          {-3, -2}, {W - 2, H - 1}, {-IW, 0},     {W, 0},       {0, H},
                          {0, -IH}, {INT_MIN, 0},   {INT_MAX, 0}, {0, INT_MAX}, {INT_MIN, INT_MIN}};
    for (int sixteen = 0; sixteen < 2; sixteen++)
        for (int transparent = 0; transparent < 2; transparent++)
            for (const Case &c : cases) {
                // 8-bit results are widened with a 0xEE high byte so one comparison serves both
                // depths; an untouched 0xEE byte becomes 0xEEEE, matching the expected background.
                std::vector<uint16_t> got(W * H, 0xEEEE), expected(W * H, 0xEEEE);
                std::vector<uint8_t> got8(W * H, 0xEE);
                for (int r = 0; r < IH; r++)
                    for (int k = 0; k < IW; k++) {
                        // Computed in long long so that INT_MAX + k cannot overflow in the
                        // reference.
                        long long x = (long long)c.x + k, y = (long long)c.y + r;
                        uint16_t p =
                            sixteen ? pixels16[size_t(r * IW + k)] : pixels8[size_t(r * IW + k)];
                        if (x >= 0 && x < W && y >= 0 && y < H && !(transparent && p == 0))
                            expected[size_t(y * W + x)] = sixteen ? p : uint16_t(0xEE00 | p);
                    }
                if (sixteen) {
                    draw_image(c.x, c.y, image_16.data(), transparent, W, got.data(), 1, W, H);
                } else {
                    draw_image(c.x, c.y, image_8.data(), transparent, W, got8.data(), 0, W, H);
                    for (size_t i = 0; i < got8.size(); i++)
                        got[i] = uint16_t(0xEE00 | got8[i]);
                }
                EXPECT_EQ(got, expected) << c.x << "," << c.y << " sixteen " << sixteen
                                         << " transparent " << transparent;
            }
}

TEST(Sprites, GlyphIndexCoversPrintableSigns)
{
    struct Case {
        int character, index;
    };
    // Signs '!' to '`' map to c - 33 (0..63); lower case is skipped, so '{' to '~' follow at
    // 64..67 ('{' is 123 - 33 - 26); space, control codes, 127 and out-of-range values give -1.
    for (Case c : {Case{' ', -1}, Case{'!', 0}, Case{'0', 15}, Case{'A', 32}, Case{'Z', 57},
                   Case{'`', 63}, Case{'a', -1}, Case{'z', -1}, Case{'{', 64}, Case{'~', 67},
                   Case{127, -1}, Case{0, -1}, Case{255, -1}, Case{-1, -1}})
        EXPECT_EQ(glyph_index(c.character), c.index) << c.character;
}

// A small font: every glyph of set 0 is 8 x 5 pixels of value index + 1,
// except 'W' (27 wide) and '%' (5 wide); set 1 has the same sizes (except
// 'A', 20 wide) and values index + 101. Drawn into a software frame.
struct Text : ::testing::Test {
    static constexpr int W = 320, H = 16;
    std::vector<std::vector<uint8_t>> glyphs;
    const uint8_t *saved_glyphs[GLYPH_SETS][GLYPHS_PER_SET];
    Bitmap *saved_frame = frame_bitmap;
    Bitmap *frame = nullptr;

    // index is the character minus 33, matching glyph_index for these signs.
    static int glyph_width(int set, int index)
    {
        if (index == 'W' - 33)
            return 27;
        if (index == '%' - 33)
            return 5;
        if (set == 1 && index == 'A' - 33)
            return 20;
        return 8;
    }

    void SetUp() override
    {
        std::memcpy(saved_glyphs, glyph_table, sizeof saved_glyphs);
        for (int set = 0; set < GLYPH_SETS; set++)
            for (int j = 0; j < GLYPHS_PER_SET; j++) {
                int w = glyph_width(set, j);
                // Each glyph is filled with index + 1 + 100 * set, never zero, so a drawn pixel
                // always differs from the cleared frame.
                glyphs.push_back(
                    image8(w, 5, std::vector<uint8_t>(size_t(w * 5), uint8_t(j + 1 + 100 * set))));
            }
        for (int set = 0; set < GLYPH_SETS; set++)
            for (int j = 0; j < GLYPHS_PER_SET; j++)
                glyph_table[set][j] = glyphs[size_t(set * GLYPHS_PER_SET + j)].data();
        // Settings reset, then software driver at 320 x 16, so text centring works around column
        // 160.
        settings_reset();
        Settings.driver = DRIVER_SOFTWARE;
        Settings.screen_width = W;
        Settings.screen_height = H;
        frame = bitmap_create(8, W, H);
        // The frame is cleared to zero; row0 and first_drawn treat zero as undrawn, and
        // first_drawn scans row 0 only.
        std::memset(frame->pixels, 0, W * H);
        frame_bitmap = frame;
    }
    void TearDown() override
    {
        frame_bitmap = saved_frame;
        bitmap_free(frame);
        std::memcpy(glyph_table, saved_glyphs, sizeof saved_glyphs);
        settings_reset();
    }

    static uint8_t value(int set, char c) { return uint8_t(glyph_index(c) + 1 + 100 * set); }
    // Row 0 of the frame as a string of pixel values.
    std::vector<uint8_t> row0() const
    {
        return std::vector<uint8_t>(frame->pixels, frame->pixels + W);
    }
    int first_drawn() const
    {
        for (int x = 0; x < W; x++)
            if (frame->pixels[x])
                return x;
        return -1;
    }
};

TEST_F(Text, PrintAtAdvancesByWidthLessTwoAndSixForSpace)
{
    // The pen advances by glyph width minus two, and by six for a space: A covers 0..7, the pen
    // moves to 6, the space moves it to 12, where B starts.
    print_text_at(0, 0, 0, "A B");
    std::vector<uint8_t> expected(W, 0);
    for (int x = 0; x < 8; x++)
        expected[size_t(x)] = value(0, 'A');
    for (int x = 12; x < 20; x++) // 8 - 2 + 6
        expected[size_t(x)] = value(0, 'B');
    EXPECT_EQ(row0(), expected);
    // Neighbouring glyphs overlap by two pixels.
    std::memset(frame->pixels, 0, W * H);
    // A covers 0..7 and B starts at 6, so B overwrites columns 6 and 7 and ends at 13.
    print_text_at(0, 0, 0, "%c%c", 'A', 'B');
    EXPECT_EQ(frame->pixels[5], value(0, 'A'));
    EXPECT_EQ(frame->pixels[6], value(0, 'B'));
    EXPECT_EQ(frame->pixels[13], value(0, 'B'));
    EXPECT_EQ(frame->pixels[14], 0);
}

TEST_F(Text, LowerCaseDrawsUpperCaseGlyphs)
{
    // Lower case and formatted arguments draw exactly the pixels of the upper-case string.
    print_text_at(3, 2, 1, "hello, %s", "world");
    std::vector<uint8_t> lower(frame->pixels, frame->pixels + W * H);
    std::memset(frame->pixels, 0, W * H);
    print_text_at(3, 2, 1, "HELLO, WORLD");
    EXPECT_EQ(lower, std::vector<uint8_t>(frame->pixels, frame->pixels + W * H));
    EXPECT_EQ(frame->pixels[2 * W + 3], value(1, 'H'));
}

TEST_F(Text, WidthRules)
{
    struct Case {
        const char *text;
        int width;
    };
    // Width is the sum of each glyph's width minus two plus six per space, e.g. 'A%' is 6 + 3 = 9;
    // any character without a glyph, such as lower case or a tab, makes the whole width 0.
    const Case cases[] = {
        {"AB", 12}, {"A B", 18}, {"A b", 0},  {"", 0},     {"W", 25},
        {"A%", 9},  {" ", 6},    {"A\tB", 0}, {"{~}", 18},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text_width("%s", c.text), c.width) << c.text;
    // "42%" measures 6 + 6 + 3.
    EXPECT_EQ(text_width("%d%%", 42), 6 + 6 + 3);
}

TEST_F(Text, PrintTextCentresOnScreenMeasuringSetZero)
{
    // Start column is (320 - 100) / 2 = 110.
    print_text(0, 0, "WWWW"); // 4 x 25 = 100 wide
    EXPECT_EQ(first_drawn(), 110);
    // Drawn with set 1, measured with set 0: "AA" measures 12 in set 0.
    std::memset(frame->pixels, 0, W * H);
    // Set 1's A is 20 wide, but centring uses set 0's width of 12, so drawing starts at 154 and
    // the second glyph at 154 + 18; 154 + 18 + 19 is its last column.
    print_text(0, 1, "aa");
    EXPECT_EQ(first_drawn(), 160 - 6);
    EXPECT_EQ(frame->pixels[154], value(1, 'A'));
    EXPECT_EQ(frame->pixels[154 + 18 + 19], value(1, 'A')); // second glyph 18 on
}

TEST_F(Text, PercentInFormattedTextIsLiteral)
{
    // "5%d%s" holds conversions only as characters; they must be neither
    // expanded when measuring nor when drawing.
    print_text(0, 0, "%s", "5%d%s");
    // Centring measures the upper-cased text, 24 wide, although text_width of the lower-case
    // string is 0.
    const int width = 6 + 3 + 6 + 3 + 6;
    EXPECT_EQ(first_drawn(), 160 - width / 2);
    std::vector<uint8_t> centred = row0();
    std::memset(frame->pixels, 0, W * H);
    // Doubled percent signs print the same literal characters, so both rows must match.
    print_text_at(160 - width / 2, 0, 0, "5%%D%%S");
    EXPECT_EQ(row0(), centred);
    EXPECT_EQ(text_width("%s", "5%D%S"), width); // no upper-case conversion here
    EXPECT_EQ(text_width("%s", "5%d%s"), 0);
}

TEST_F(Text, OverlongTextIsCut)
{
    std::string long_text(3000, 'A');
    // The 3000 characters are cut to 1023, measuring 1023 * 6 = 6138.
    EXPECT_EQ(text_width("%s", long_text.c_str()), 1023 * 6);
    print_text_at(0, 0, 0, "%s", long_text.c_str());
    print_text(0, 0, "%s", long_text.c_str());
    // The centred text starts far left of column 0, yet the last column is still drawn.
    EXPECT_EQ(frame->pixels[W - 1], value(0, 'A'));
}

TEST_F(Text, DrawGlyphReturnsImageOrNull)
{
    // No glyph exists for lower case or space, and sets outside 0..1 are rejected; none of these
    // calls draws anything.
    EXPECT_EQ(draw_glyph(0, 0, 0, 'a'), nullptr);
    EXPECT_EQ(draw_glyph(0, 0, 0, ' '), nullptr);
    EXPECT_EQ(draw_glyph(0, 0, 2, 'A'), nullptr);
    EXPECT_EQ(draw_glyph(0, 0, -1, 'A'), nullptr);
    EXPECT_EQ(first_drawn(), -1);
    // Q at (316, 14) is clipped from 8 x 5 to 4 x 2, and the call still returns the glyph's image.
    EXPECT_EQ(draw_glyph(W - 4, H - 2, 1, 'Q'), glyph_table[1]['Q' - 33]); // clipped at the corner
    EXPECT_EQ(frame->pixels[(H - 1) * W + W - 1], value(1, 'Q'));
    // Text reaching past the frame's edges is clipped, not written beyond.
    print_text_at(-5, -3, 0, "ABC");
    print_text_at(W - 10, H - 2, 0, "WWW");
    EXPECT_EQ(frame->pixels[0], value(0, 'A'));
}

TEST_F(Text, AcceleratedModeDrawsIntoFrameBuffer)
{
    std::vector<uint16_t> lfb(LFB_PITCH * H, 0);
    std::vector<uint8_t> glyph = image16(2, 1, {0x7C00, 0});
    glyph_table[0]['A' - 33] = glyph.data();
    lfb_pointer = lfb.data();
    lfb_width = W;
    lfb_height = H;
    // With this driver the text goes to the 16-bit buffer at LFB_PITCH per row and the software
    // frame stays empty.
    Settings.driver = DRIVER_GLIDE;
    print_text_at(4, 3, 0, "A");
    EXPECT_EQ(lfb[3 * LFB_PITCH + 4], 0x7C00);
    EXPECT_EQ(lfb[3 * LFB_PITCH + 5], 0);
    EXPECT_EQ(first_drawn(), -1); // nothing went to the software frame
    lfb_pointer = nullptr;
    lfb_width = lfb_height = 0;
}

} // namespace
