// Span drawers: texel addressing, light stepping, where the perspective
// drawers take exact samples, transparency, the write patterns and rgb_table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "assets/palette.h"
#include "raster/spans.h"

namespace {

// Destination buffer: 4-byte aligned, with guard bytes around the span.
struct Dest {
    alignas(16) uint8_t bytes[96];
    static constexpr int START = 16; // offset of address 4k
    explicit Dest(uint8_t fill = 0xCD) { std::memset(bytes, fill, sizeof bytes); }
    uint8_t *at(int align) { return bytes + START + align; }
};

// Random texels (a few zeros for the masked drawers) and a random light table.
// The texture is 16 x 8 unless a test asks for another size.
struct Fixture : ::testing::Test {
    int tex_shift = 4, tex_w = 16, tex_h = 8;
    std::vector<uint8_t> texels;
    std::vector<uint8_t> light = std::vector<uint8_t>(65536);
    uint8_t *saved_light = light_table;

    void use_texture(int width_shift, int height)
    {
        tex_shift = width_shift;
        tex_w = 1 << width_shift;
        tex_h = height;
        texels.assign(size_t(tex_w) * size_t(tex_h), 0);
        std::mt19937 rng(99);
        for (uint8_t &t : texels)
            t = uint8_t(rng() % 8 == 0 ? 0 : rng());
    }
    void SetUp() override
    {
        use_texture(4, 8);
        std::mt19937 rng(7);
        for (uint8_t &l : light)
            l = uint8_t(rng());
        light_table = light.data();
    }
    void TearDown() override { light_table = saved_light; }
    void check_perspective(const SpanState &s, int width_shift);
    void check_linear(int32_t du);

    SpanState textured() const
    {
        SpanState s{};
        s.texture = texels.data();
        s.umask = tex_w - 1;
        s.vmask = tex_h - 1;
        s.vshift = tex_shift;
        return s;
    }
    uint8_t texel(int32_t u, int32_t v) const
    {
        int column = (u >> 16) & (tex_w - 1);
        int row = (v >> 16) & (tex_h - 1);
        return texels[size_t(row) * size_t(tex_w) + size_t(column)];
    }
    // Light level of pixel k: bits 8..15 of (c >> 8) + k * (dc >> 8).
    uint8_t lit(const SpanState &s, int k, uint8_t t) const
    {
        uint32_t l = uint32_t(s.c >> 8) + uint32_t(k) * uint32_t(s.dc >> 8);
        return light[((l >> 8) & 255u) * 256 + t];
    }
};

// Perspective state over a strongly foreshortened span, with values whose
// sums stay exact in double precision, so the position after k steps is
// fu + k * dfu whichever way it was stepped.
SpanState perspective_state(SpanState s)
{
    s.z = 1.0f;
    s.dz = -0.03125f; // depth 1 to 6.4 over 27 pixels
    s.fu = 245760.0f; // texel 3.25 plus half a texel
    s.dfu = 30000.0f;
    s.fv = 50000.0f;
    s.dfv = -3000.5f;
    s.c = (37 << 16) + 0x9876;
    s.dc = 0x5C321; // about 5.76 levels per pixel
    return s;
}

struct Coord {
    int32_t u, v;
};

// The exact sample of pixel k.
Coord exact(const SpanState &s, int k)
{
    double fu = double(s.fu) + k * double(s.dfu);
    double fv = double(s.fv) + k * double(s.dfv);
    double r = 1.0 / (double(s.z) + k * double(s.dz));
    return Coord{int32_t(std::lrint(fu * r)), int32_t(std::lrint(fv * r))};
}

// Texture coordinates of every pixel of a perspective span starting at an
// address of the form 4k + align: exact on the pixels before the first
// aligned one and on the tail; in each aligned group of four, linear from the
// exact sample of its first pixel towards that of the pixel after it.
std::vector<Coord> perspective_coords(const SpanState &s, int align, int count)
{
    std::vector<Coord> out;
    int head = std::min((4 - align) % 4, count);
    for (int k = 0; k < head; k++)
        out.push_back(exact(s, k));
    int groups = (count - head) / 4;
    for (int g = 0; g < groups; g++) {
        int first = head + 4 * g;
        Coord from = exact(s, first), to = exact(s, first + 4);
        int32_t du = int32_t(uint32_t(to.u) - uint32_t(from.u)) >> 2;
        int32_t dv = int32_t(uint32_t(to.v) - uint32_t(from.v)) >> 2;
        for (int j = 0; j < 4; j++)
            out.push_back(Coord{int32_t(uint32_t(from.u) + uint32_t(j) * uint32_t(du)),
                                int32_t(uint32_t(from.v) + uint32_t(j) * uint32_t(dv))});
    }
    for (int k = int(out.size()); k < count; k++)
        out.push_back(exact(s, k));
    return out;
}

enum class Kind { Plain, Lit, Masked };

struct Drawer {
    const char *name;
    SpanDrawer draw;
    Kind kind;
};

TEST_F(Fixture, PerspectiveDrawersMatchReferenceAtEveryAlignmentAndLength)
{
    // A narrow texture, and one wider than 2^16 texels, whose offsets take
    // the drawers' general path.
    for (int width_shift : {4, 17}) {
        use_texture(width_shift, 4);
        SpanState s = perspective_state(textured());
        if (width_shift == 17) {
            s.fu *= 64.0f; // columns into the thousands
            s.dfu *= 64.0f;
        }
        check_perspective(s, width_shift);
    }
}

void Fixture::check_perspective(const SpanState &s, int width_shift)
{
    const Drawer drawers[] = {{"persp", span_persp, Kind::Plain},
                              {"persp_lit", span_persp_lit, Kind::Lit},
                              {"persp_masked", span_persp_masked, Kind::Masked}};
    for (const Drawer &d : drawers)
        for (int align = 0; align < 4; align++)
            for (int count = 1; count <= 23; count++) {
                Dest got, expected;
                std::vector<Coord> coords = perspective_coords(s, align, count);
                for (int k = 0; k < count; k++) {
                    uint8_t t = texel(coords[size_t(k)].u, coords[size_t(k)].v);
                    uint8_t &pixel = expected.at(align)[k];
                    if (d.kind == Kind::Lit)
                        pixel = lit(s, k, t);
                    else if (d.kind == Kind::Plain || t != 0)
                        pixel = t;
                }
                d.draw(got.at(align), count, &s);
                ASSERT_EQ(0, std::memcmp(got.bytes, expected.bytes, sizeof got.bytes))
                    << d.name << " align " << align << " count " << count << " width 2^"
                    << width_shift;
            }
}

// The worked example of sample placement: 10 pixels at 4k + 2 are two exact
// pixels, then two groups exact at pixels 2 and 6 (ending at the samples of 6
// and 10), and no tail. Three pixels at 4k are three exact samples.
TEST_F(Fixture, PerspectiveSamplePlacementExamples)
{
    const SpanState s = perspective_state(textured());
    auto between = [](Coord a, Coord b, int j) {
        int32_t du = int32_t(uint32_t(b.u) - uint32_t(a.u)) >> 2;
        int32_t dv = int32_t(uint32_t(b.v) - uint32_t(a.v)) >> 2;
        return Coord{a.u + j * du, a.v + j * dv};
    };
    const Coord e0 = exact(s, 0), e1 = exact(s, 1), e2 = exact(s, 2), e6 = exact(s, 6),
                e10 = exact(s, 10);
    const Coord ten[10] = {e0,
                           e1,
                           e2,
                           between(e2, e6, 1),
                           between(e2, e6, 2),
                           between(e2, e6, 3),
                           e6,
                           between(e6, e10, 1),
                           between(e6, e10, 2),
                           between(e6, e10, 3)};
    Dest got;
    span_persp_lit(got.at(2), 10, &s);
    int differs_from_exact = 0;
    for (int k = 0; k < 10; k++) {
        uint8_t t = texel(ten[k].u, ten[k].v);
        EXPECT_EQ(got.at(2)[k], lit(s, k, t)) << k;
        Coord e = exact(s, k);
        differs_from_exact += lit(s, k, texel(e.u, e.v)) != got.at(2)[k];
    }
    // The case tells interpolated pixels from exact ones.
    EXPECT_GT(differs_from_exact, 0);
    EXPECT_EQ(got.at(2)[10], 0xCD);
    EXPECT_EQ(got.at(2)[-1], 0xCD);

    Dest three;
    span_persp(three.at(0), 3, &s);
    for (int k = 0; k < 3; k++) {
        Coord e = exact(s, k);
        EXPECT_EQ(three.at(0)[k], texel(e.u, e.v)) << k;
    }
    EXPECT_EQ(three.at(0)[3], 0xCD);
}

TEST_F(Fixture, LinearDrawersMatchPlainLoopAtEveryAlignmentAndLength)
{
    // The narrow texture, and one wider than 2^16 texels (the general path).
    for (int width_shift : {4, 17}) {
        use_texture(width_shift, 4);
        check_linear(width_shift == 17 ? 0x3A9A00 : 0x9A00);
    }
}

void Fixture::check_linear(int32_t du)
{
    SpanState s = textured();
    s.u = -3 * 65536 + 0x1234;
    s.du = du;
    s.v = 5 * 65536 + 0x8000;
    s.dv = -0x5300;
    s.c = (250 << 16) + 0x4321;
    s.dc = 0x3B000; // crosses 256: the light and the shade wrap
    const Drawer drawers[] = {{"affine", span_affine, Kind::Plain},
                              {"affine_lit", span_affine_lit, Kind::Lit},
                              {"affine_masked", span_affine_masked, Kind::Masked},
                              {"shaded", span_shaded, Kind::Plain}};
    for (const Drawer &d : drawers)
        for (int align = 0; align < 4; align++)
            for (int count = 1; count <= 23; count++) {
                Dest got, expected;
                for (int k = 0; k < count; k++) {
                    int32_t u = int32_t(uint32_t(s.u) + uint32_t(k) * uint32_t(s.du));
                    int32_t v = int32_t(uint32_t(s.v) + uint32_t(k) * uint32_t(s.dv));
                    uint8_t t = texel(u, v);
                    uint8_t &pixel = expected.at(align)[k];
                    if (d.draw == span_shaded)
                        pixel = uint8_t((uint32_t(s.c) + uint32_t(k) * uint32_t(s.dc)) >> 16);
                    else if (d.kind == Kind::Lit)
                        pixel = lit(s, k, t);
                    else if (d.kind == Kind::Plain || t != 0)
                        pixel = t;
                }
                d.draw(got.at(align), count, &s);
                ASSERT_EQ(0, std::memcmp(got.bytes, expected.bytes, sizeof got.bytes))
                    << d.name << " align " << align << " count " << count << " du " << du;
            }
}

TEST_F(Fixture, CoordinatesOutsideTheTextureWrap)
{
    struct Case {
        int32_t u, v;
        int column, row;
    };
    const Case cases[] = {
        {-65536, 0, tex_w - 1, 0},            // -1.0 reads the last column
        {0, -65536, 0, tex_h - 1},            // and the last row
        {-1, -1, tex_w - 1, tex_h - 1},       // just below zero
        {tex_w * 65536, tex_h * 65536, 0, 0}, // one texture on
        {(tex_w + 3) * 65536 + 0xFFFF, -(2 * tex_h - 5) * 65536, 3, 5},
    };
    for (const Case &c : cases) {
        const uint8_t want = texels[size_t(c.row * tex_w + c.column)];
        SpanState affine = textured();
        affine.u = c.u;
        affine.v = c.v;
        Dest a;
        span_affine(a.at(0), 1, &affine);
        EXPECT_EQ(a.at(0)[0], want) << c.u << "," << c.v;

        // The same coordinates as a perspective sample at depth 1.
        SpanState persp = textured();
        persp.z = 1.0f;
        persp.fu = float(c.u);
        persp.fv = float(c.v);
        Dest p;
        span_persp(p.at(0), 1, &persp);
        EXPECT_EQ(p.at(0)[0], want) << c.u << "," << c.v;
    }
}

TEST_F(Fixture, LightLevelWrapsAt256)
{
    struct Case {
        int32_t c;
        int row;
    };
    const Case cases[] = {{0, 0},         {255 << 16, 255},  {256 << 16, 0},
                          {257 << 16, 1}, {-(1 << 16), 255}, {(3 << 16) + 0xFFFF, 3}};
    SpanState s = textured();
    const uint8_t t = texel(0, 0);
    for (const Case &c : cases) {
        s.c = c.c;
        for (SpanDrawer draw : {span_affine_lit, span_persp_lit}) {
            SpanState state = s;
            state.z = 1.0f;
            state.fu = state.fv = 0.0f;
            Dest d;
            draw(d.at(0), 1, &state);
            EXPECT_EQ(d.at(0)[0], light[size_t(c.row * 256 + t)]) << c.c;
        }
    }
}

// The scan converter hands the lit drawers their light step cut by
// lit_light_step, so that it passes over clipped columns with the step they
// use: a step and its cut form must draw the same pixels.
TEST_F(Fixture, LitDrawersUseOnlyTheCutLightStep)
{
    SpanState s = perspective_state(textured());
    s.du = 0x12345;
    s.dv = 0x6789;
    std::mt19937 rng(5);
    for (int i = 0; i < 200; i++) {
        s.c = int32_t(rng());
        s.dc = int32_t(rng()) >> (rng() % 16); // steps of many sizes, either sign
        SpanState cut = s;
        cut.dc = lit_light_step(s.dc);
        for (SpanDrawer draw : {span_affine_lit, span_persp_lit}) {
            Dest full, cut_step;
            draw(full.at(1), 23, &s);
            draw(cut_step.at(1), 23, &cut);
            ASSERT_EQ(0, std::memcmp(full.bytes, cut_step.bytes, sizeof full.bytes))
                << "dc " << s.dc;
        }
    }
}

TEST_F(Fixture, MaskedDrawersLeaveDestinationUnderTransparentTexels)
{
    std::fill(texels.begin(), texels.end(), 0);
    SpanState s = perspective_state(textured());
    s.du = 0x12345;
    s.dv = 0x6789;
    for (SpanDrawer draw : {span_affine_masked, span_persp_masked})
        for (int align = 0; align < 4; align++) {
            Dest d(0x3C);
            draw(d.at(align), 19, &s);
            for (uint8_t b : d.bytes)
                ASSERT_EQ(b, 0x3C);
        }
}

TEST(Spans, FlatFillEqualsMemset)
{
    SpanState s{};
    s.c = 0x5A5A5A5A;
    for (int align = 0; align < 4; align++)
        for (int count = 1; count <= 13; count++) {
            Dest got, expected;
            std::memset(expected.at(align), 0x5A, size_t(count));
            span_flat(got.at(align), count, &s);
            ASSERT_EQ(0, std::memcmp(got.bytes, expected.bytes, sizeof got.bytes))
                << "align " << align << " count " << count;
        }
}

TEST(Spans, RgbLooksUpTopFiveBitsOfEachComponent)
{
    uint8_t saved[sizeof rgb_table];
    std::memcpy(saved, rgb_table, sizeof rgb_table);
    for (int i = 0; i < 32768; i++)
        rgb_table[i] = uint8_t(i * 7 + (i >> 8));
    SpanState s{};
    s.r = 200 << 16; // 200 >> 3 = 25
    s.g = 100 << 16; // 12
    s.b = 8 << 16;   // 1
    s.dr = 8 << 16;
    s.dg = -(8 << 16);
    s.db = 0;
    Dest d;
    span_rgb(d.at(1), 3, &s);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(d.at(1)[k], rgb_table[(25 + k) << 10 | (12 - k) << 5 | 1]) << k;
    EXPECT_EQ(d.at(1)[3], 0xCD);
    // A component stepped out of 0..255 keeps its low five bits of >> 19 and
    // stays inside the table.
    s.r = -1;
    s.g = 300 << 16;
    s.b = int32_t(0x80000000u);
    span_rgb(d.at(0), 1, &s);
    EXPECT_EQ(d.at(0)[0], rgb_table[31 << 10 | ((300 >> 3) & 31) << 5 | 0]);

    // Longer spans at every alignment against the formula, components
    // running out of range on the way.
    s.r = 250 << 16;
    s.g = 3 << 16;
    s.b = 128 << 16;
    s.dr = 0x3A000;
    s.dg = -0x2F000;
    s.db = 0x7000;
    for (int align = 0; align < 4; align++)
        for (int count = 1; count <= 23; count++) {
            Dest got, expected;
            for (int k = 0; k < count; k++) {
                auto five = [k](int32_t x, int32_t dx) {
                    return ((uint32_t(x) + uint32_t(k) * uint32_t(dx)) >> 19) & 31u;
                };
                expected.at(align)[k] =
                    rgb_table[five(s.r, s.dr) << 10 | five(s.g, s.dg) << 5 | five(s.b, s.db)];
            }
            span_rgb(got.at(align), count, &s);
            ASSERT_EQ(0, std::memcmp(got.bytes, expected.bytes, sizeof got.bytes))
                << "align " << align << " count " << count;
        }
    std::memcpy(rgb_table, saved, sizeof rgb_table);
}

TEST(Spans, RgbTableHoldsNearestPaletteColour)
{
    uint8_t saved[256][4];
    std::memcpy(saved, palette_8bit, sizeof saved);
    std::memset(palette_8bit, 0, sizeof palette_8bit);
    const uint8_t colours[][3] = {
        {252, 0, 0}, {0, 252, 0}, {0, 0, 252}, {128, 128, 128}, {252, 252, 252}};
    for (int i = 0; i < 5; i++)
        std::memcpy(palette_8bit[10 + i], colours[i], 3);
    rgb_table_build();
    EXPECT_EQ(rgb_table[0], 0);                        // black: entry 0 wins the tie with 1..9
    EXPECT_EQ(rgb_table[31 << 10], 10);                // red
    EXPECT_EQ(rgb_table[31 << 5], 11);                 // green
    EXPECT_EQ(rgb_table[31], 12);                      // blue
    EXPECT_EQ(rgb_table[16 << 10 | 16 << 5 | 15], 13); // grey
    EXPECT_EQ(rgb_table[32767], 14);                   // white
    EXPECT_EQ(rgb_table[2 << 10], 0);                  // dark red is nearer black
    std::memcpy(palette_8bit, saved, sizeof saved);
    rgb_table_build();
}

// A texture of `size` texels of one value in the middle of a heap block of
// exactly its size plus `guard` bytes of GUARD on either side: a read just
// outside the texture takes a GUARD byte, which shows in what is drawn, and a
// read past the block is one the address sanitizer sees.
struct GuardedTexels {
    static constexpr uint8_t GUARD = 0xEE;
    std::vector<uint8_t> block;
    size_t guard;
    GuardedTexels(size_t size, uint8_t value, size_t guard_bytes)
        : block(size + 2 * guard_bytes, GUARD), guard(guard_bytes)
    {
        std::memset(block.data() + guard, value, size);
    }
    const uint8_t *texels() const { return block.data() + guard; }
};

// Whatever the state, a texture with power-of-two sides is never read
// outside its store, and no drawer writes outside its span. The texture sits
// between guard bytes and the light table maps every texel to itself, so a
// textured drawer that reads outside the texture draws a guard byte; the span
// lies inside the guard bytes of a Dest, which a stray write changes. Both
// fail in any build; reads and writes further off are left to the address
// sanitizer (the texture's block has exactly its size).
TEST(Spans, RandomStatesStayInsideTextureAndSpan)
{
    std::vector<uint8_t> light(65536);
    for (size_t i = 0; i < light.size(); i++)
        light[i] = uint8_t(i); // row l maps t to t
    uint8_t *saved = light_table;
    light_table = light.data();
    std::mt19937 rng(2024);
    const float extremes[] = {0.0f, -0.0f, 1e-30f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN, 3e9f};
    auto any_float = [&](float scale) {
        return rng() % 4 == 0 ? extremes[rng() % 9]
                              : (float(int32_t(rng())) / 2147483648.0f) * scale;
    };
    struct Drawer {
        const char *name;
        SpanDrawer draw;
        bool textured;
    };
    const Drawer drawers[] = {
        {"affine", span_affine, true},
        {"affine lit", span_affine_lit, true},
        {"affine masked", span_affine_masked, true},
        {"persp", span_persp, true},
        {"persp lit", span_persp_lit, true},
        {"persp masked", span_persp_masked, true},
        {"shaded", span_shaded, false},
        {"rgb", span_rgb, false},
        {"flat", span_flat, false},
    };
    const uint8_t texel = 9, untouched = 0xCD;
    for (int iteration = 0; iteration < 3000; iteration++) {
        int wshift = int(rng() % 8), hshift = int(rng() % 8);
        const size_t size = size_t(1) << (wshift + hshift);
        GuardedTexels texture(size, texel, size + 64);
        SpanState s{};
        s.texture = texture.texels();
        s.umask = (1 << wshift) - 1;
        s.vmask = (1 << hshift) - 1;
        s.vshift = wshift;
        s.u = int32_t(rng());
        s.v = int32_t(rng());
        s.du = int32_t(rng());
        s.dv = int32_t(rng());
        s.c = int32_t(rng());
        s.dc = int32_t(rng());
        s.r = int32_t(rng());
        s.dr = int32_t(rng());
        s.z = any_float(4.0f);
        s.dz = any_float(0.1f);
        s.fu = any_float(1e7f);
        s.fv = any_float(1e7f);
        s.dfu = any_float(1e6f);
        s.dfv = any_float(1e6f);
        int count = 1 + int(rng() % 40);
        int offset = int(rng() % 4);
        const Drawer &d = drawers[iteration % 9];
        Dest dest(untouched);
        d.draw(dest.at(offset), count, &s);
        const int first = Dest::START + offset, end = first + count;
        for (int i = 0; i < int(sizeof dest.bytes); i++) {
            if (i < first || i >= end) {
                ASSERT_EQ(dest.bytes[i], untouched)
                    << d.name << " wrote at " << i - first << " of " << count << ", iteration "
                    << iteration;
            } else if (d.textured) {
                ASSERT_EQ(dest.bytes[i], texel)
                    << d.name << " pixel " << i - first << " of " << count << ", iteration "
                    << iteration;
            }
        }
    }
    light_table = saved;
}

} // namespace
