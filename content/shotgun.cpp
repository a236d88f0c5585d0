// shotgun.cpp - modelling and drawing the double-barrelled shotgun.
#include "content/shotgun.h"

#include <algorithm>
#include <cmath>

#include "content/scene.h"
#include "content/default_palette.h"
#include "game/weapon.h"

namespace {

constexpr float PI = 3.14159265358979f;

int shade(int ramp, int level) { return ramp * PALETTE_RAMP_SIZE + std::clamp(level, 0, PALETTE_RAMP_SIZE - 1); }

enum : int { TEX_STEEL, TEX_WOOD, TEX_RIB, TEX_ACTION, TEX_BRASS, TEX_COUNT };

// Smooth value noise on a tiling lattice (period `cells`), 0..1.
struct Noise {
    int cells;
    std::vector<float> lattice;
};

Noise noise_make(Pcg32 &rng, int cells)
{
    Noise n{cells, std::vector<float>(size_t(cells) * size_t(cells))};
    for (float &v : n.lattice)
        v = pcg32_unit(rng);
    return n;
}

float noise_at(const Noise &n, float x, float y)
{
    auto cell = [&](int i, int j) {
        i = ((i % n.cells) + n.cells) % n.cells;
        j = ((j % n.cells) + n.cells) % n.cells;
        return n.lattice[size_t(j) * size_t(n.cells) + size_t(i)];
    };
    int i = int(std::floor(x)), j = int(std::floor(y));
    float fx = x - float(i), fy = y - float(j);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = cell(i, j) + (cell(i + 1, j) - cell(i, j)) * fx;
    float b = cell(i, j + 1) + (cell(i + 1, j + 1) - cell(i, j + 1)) * fx;
    return a + (b - a) * fy;
}

SceneTexture texture_make(int size) { return SceneTexture{size, size, std::vector<uint8_t>(size_t(size) * size_t(size))}; }

// Textures: columns (u) run round a part, rows (v) along the gun.
std::vector<SceneTexture> gun_textures()
{
    Pcg32 rng = pcg32_seeded(0x5407'6a11'0000'0001ULL, 11);
    std::vector<SceneTexture> textures(TEX_COUNT);

    // Blued steel, brushed along the barrel: streaks that run down the rows.
    SceneTexture steel = texture_make(64);
    std::vector<float> streak(64);
    for (float &s : streak)
        s = pcg32_signed(rng);
    for (int v = 0; v < 64; v++)
        for (int u = 0; u < 64; u++) {
            float grain = streak[size_t(u)] * 0.7f + pcg32_signed(rng) * 0.3f;
            steel.texels[size_t(v * 64 + u)] = uint8_t(shade(RAMP_STEEL, 5 + int(std::lround(grain))));
        }
    textures[TEX_STEEL] = steel;

    // Walnut: dark and light grain lines along the wood, gently waving.
    SceneTexture wood = texture_make(64);
    Noise wobble = noise_make(rng, 8);
    for (int v = 0; v < 64; v++)
        for (int u = 0; u < 64; u++) {
            float w = noise_at(wobble, float(u) / 8.0f, float(v) / 8.0f);
            float rings = std::sin((float(u) + w * 9.0f) * (2.0f * PI / 16.0f) * 3.0f);
            float level = 7.0f + rings * 1.4f + pcg32_signed(rng) * 0.6f;
            wood.texels[size_t(v * 64 + u)] = uint8_t(shade(RAMP_BROWN, int(std::lround(level))));
        }
    textures[TEX_WOOD] = wood;

    // The sighting rib: matted with fine cross lines so it does not glint.
    SceneTexture rib = texture_make(16);
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++)
            rib.texels[size_t(v * 16 + u)] = uint8_t(shade(RAMP_STEEL, (v % 2) ? 4 : 6));
    textures[TEX_RIB] = rib;

    // The action: bright steel with scroll engraving, contour lines of a
    // smooth noise field, cut dark into the metal.
    SceneTexture engraved = texture_make(64);
    Noise scroll = noise_make(rng, 4);
    for (int v = 0; v < 64; v++)
        for (int u = 0; u < 64; u++) {
            float s = noise_at(scroll, float(u) / 16.0f, float(v) / 16.0f) * 4.0f;
            float line = s - std::floor(s);
            int level = 9;
            if (line < 0.07f)
                level = 6;
            else if (line < 0.12f)
                level = 11;
            engraved.texels[size_t(v * 64 + u)] = uint8_t(shade(RAMP_GREY, level));
        }
    textures[TEX_ACTION] = engraved;

    SceneTexture brass = texture_make(8);
    for (uint8_t &t : brass.texels)
        t = uint8_t(shade(RAMP_GOLD, 11));
    textures[TEX_BRASS] = brass;
    return textures;
}

constexpr float TEXELS_PER_UNIT = 16.0f;

// Adds a convex polygon, turned so that it faces `outward`.
void add_face(Scene &scene, std::vector<SceneVertex> vertices, const SceneMaterial &material, Vec3 outward,
              bool smooth_normals = false)
{
    Vec3 n = cross(vertices[1].position - vertices[0].position, vertices[2].position - vertices[0].position);
    if (dot(n, outward) < 0)
        std::reverse(vertices.begin(), vertices.end());
    if (!smooth_normals)
        for (SceneVertex &v : vertices)
            v.normal = outward;
    scene.polygons.push_back(ScenePolygon{std::move(vertices), material, false});
}

// A box from `low` to `high`, textured in world units; `faces` picks which
// sides to build (bits: -x +x -y +y -z +z).
void add_box(Scene &scene, Vec3 low, Vec3 high, const SceneMaterial &material, int faces = 0x3F)
{
    const float k = TEXELS_PER_UNIT;
    auto vertex = [&](float x, float y, float z, float u, float v) {
        return SceneVertex{{x, y, z}, {0, 0, 0}, u * k, v * k};
    };
    const float x0 = low.x, y0 = low.y, z0 = low.z, x1 = high.x, y1 = high.y, z1 = high.z;
    if (faces & 1)
        add_face(scene, {vertex(x0, y0, z0, y0, z0), vertex(x0, y1, z0, y1, z0), vertex(x0, y1, z1, y1, z1),
                         vertex(x0, y0, z1, y0, z1)},
                 material, {-1, 0, 0});
    if (faces & 2)
        add_face(scene, {vertex(x1, y0, z0, y0, z0), vertex(x1, y1, z0, y1, z0), vertex(x1, y1, z1, y1, z1),
                         vertex(x1, y0, z1, y0, z1)},
                 material, {1, 0, 0});
    if (faces & 4)
        add_face(scene, {vertex(x0, y0, z0, x0, z0), vertex(x1, y0, z0, x1, z0), vertex(x1, y0, z1, x1, z1),
                         vertex(x0, y0, z1, x0, z1)},
                 material, {0, -1, 0});
    if (faces & 8)
        add_face(scene, {vertex(x0, y1, z0, x0, z0), vertex(x1, y1, z0, x1, z0), vertex(x1, y1, z1, x1, z1),
                         vertex(x0, y1, z1, x0, z1)},
                 material, {0, 1, 0});
    if (faces & 16)
        add_face(scene, {vertex(x0, y0, z0, x0, y0), vertex(x1, y0, z0, x1, y0), vertex(x1, y1, z0, x1, y1),
                         vertex(x0, y1, z0, x0, y1)},
                 material, {0, 0, -1});
    if (faces & 32)
        add_face(scene, {vertex(x0, y0, z1, x0, y0), vertex(x1, y0, z1, x1, y0), vertex(x1, y1, z1, x1, y1),
                         vertex(x0, y1, z1, x0, y1)},
                 material, {0, 0, 1});
}

// A prism along z whose cross-section is the convex outline `section`
// (x, y pairs, any order around), from z0 to z1, with flat-shaded sides.
void add_prism(Scene &scene, const std::vector<std::pair<float, float>> &section, float z0, float z1,
               const SceneMaterial &material)
{
    const float k = TEXELS_PER_UNIT;
    float cx = 0, cy = 0;
    for (auto [x, y] : section) {
        cx += x;
        cy += y;
    }
    cx /= float(section.size());
    cy /= float(section.size());
    float around = 0;
    for (size_t i = 0; i < section.size(); i++) {
        auto [xa, ya] = section[i];
        auto [xb, yb] = section[(i + 1) % section.size()];
        float length = std::hypot(xb - xa, yb - ya);
        Vec3 outward = normalised(Vec3{yb - ya, -(xb - xa), 0});
        if (dot(outward, Vec3{(xa + xb) * 0.5f - cx, (ya + yb) * 0.5f - cy, 0}) < 0)
            outward = outward * -1.0f;
        add_face(scene,
                 {SceneVertex{{xa, ya, z0}, {}, around * k, z0 * k}, SceneVertex{{xb, yb, z0}, {}, (around + length) * k, z0 * k},
                  SceneVertex{{xb, yb, z1}, {}, (around + length) * k, z1 * k}, SceneVertex{{xa, ya, z1}, {}, around * k, z1 * k}},
                 material, outward);
        around += length;
    }
    std::vector<SceneVertex> back, front;
    for (auto [x, y] : section) {
        back.push_back(SceneVertex{{x, y, z0}, {}, x * k, y * k});
        front.push_back(SceneVertex{{x, y, z1}, {}, x * k, y * k});
    }
    add_face(scene, back, material, {0, 0, -1});
    add_face(scene, front, material, {0, 0, 1});
}

// A barrel: a tapering tube along z, smooth-shaded, cut into lengths so that
// the highlight follows the eye along it.
void add_barrel(Scene &scene, float x, float y, float z0, float z1, float r0, float r1, const SceneMaterial &material)
{
    constexpr int FACETS = 20, LENGTHS = 10;
    const float k = TEXELS_PER_UNIT;
    for (int s = 0; s < LENGTHS; s++) {
        float za = z0 + (z1 - z0) * float(s) / LENGTHS, zb = z0 + (z1 - z0) * float(s + 1) / LENGTHS;
        float ra = r0 + (r1 - r0) * float(s) / LENGTHS, rb = r0 + (r1 - r0) * float(s + 1) / LENGTHS;
        for (int f = 0; f < FACETS; f++) {
            float a0 = 2 * PI * float(f) / FACETS, a1 = 2 * PI * float(f + 1) / FACETS;
            Vec3 n0{std::cos(a0), std::sin(a0), 0}, n1{std::cos(a1), std::sin(a1), 0};
            float u0 = float(f) * 4.0f, u1 = float(f + 1) * 4.0f; // 80 texels round: the texture tiles
            std::vector<SceneVertex> quad = {
                {{x + n0.x * ra, y + n0.y * ra, za}, n0, u0, za * k},
                {{x + n1.x * ra, y + n1.y * ra, za}, n1, u1, za * k},
                {{x + n1.x * rb, y + n1.y * rb, zb}, n1, u1, zb * k},
                {{x + n0.x * rb, y + n0.y * rb, zb}, n0, u0, zb * k},
            };
            add_face(scene, std::move(quad), material, normalised(n0 + n1), true);
        }
    }
}

// The muzzle flash: layered bursts of glowing spikes in a plane facing the
// eye, brightest at the centre.
void add_flash(Scene &scene, Vec3 centre, float scale)
{
    Pcg32 rng = pcg32_seeded(0xF1A5'4000'0000'0002ULL, 13);
    struct Layer {
        int colour;
        float inner, outer_min, outer_max;
        int spikes;
        float z;
    };
    // From the back: red-orange rim, orange, yellow, near-white core.
    const Layer layers[] = {
        {PALETTE_FULLBRIGHT_FIRST + 5, 1.4f, 3.2f, 5.4f, 13, 0.30f},
        {PALETTE_FULLBRIGHT_FIRST + 4, 1.2f, 2.4f, 4.0f, 11, 0.20f},
        {PALETTE_FULLBRIGHT_FIRST + 3, 1.0f, 1.6f, 2.8f, 9, 0.10f},
        {PALETTE_FULLBRIGHT_FIRST + 1, 0.6f, 0.9f, 1.4f, 7, 0.0f},
    };
    for (const Layer &layer : layers) {
        SceneMaterial glow;
        glow.texture = -1;
        glow.colour = layer.colour;
        const float z = centre.z + layer.z;
        // A ring of spikes round a polygon core, starting at a random angle.
        float start = pcg32_unit(rng) * 2 * PI;
        std::vector<SceneVertex> core;
        for (int i = 0; i < layer.spikes; i++) {
            float a = start + 2 * PI * float(i) / float(layer.spikes);
            core.push_back(SceneVertex{{centre.x + std::cos(a) * layer.inner * scale,
                                        centre.y + std::sin(a) * layer.inner * scale * 0.8f, z},
                                       {0, 0, -1}, 0, 0});
        }
        for (int i = 0; i < layer.spikes; i++) {
            const SceneVertex &a = core[size_t(i)];
            const SceneVertex &b = core[size_t((i + 1) % layer.spikes)];
            float mid = start + 2 * PI * (float(i) + 0.5f + pcg32_signed(rng) * 0.2f) / float(layer.spikes);
            float length = layer.outer_min + (layer.outer_max - layer.outer_min) * pcg32_unit(rng);
            // Spikes upwards and sideways are longer: the blast leaves the
            // barrels forwards, which the eye sees as up.
            length *= 1.0f - 0.35f * std::max(0.0f, std::sin(mid));
            SceneVertex tip{{centre.x + std::cos(mid) * length * scale, centre.y + std::sin(mid) * length * scale * 0.8f, z},
                            {0, 0, -1}, 0, 0};
            scene.polygons.push_back(ScenePolygon{{a, tip, b}, glow, true});
        }
        scene.polygons.push_back(ScenePolygon{core, glow, true});
    }
}

Scene gun_scene(bool firing)
{
    Scene scene;
    scene.textures = gun_textures();
    // The key light is high and ahead, so the barrels catch it along their tops.
    scene.lighting.towards_light = {-0.3f, -0.9f, 0.3f};
    const SceneMaterial steel{TEX_STEEL, 0, 1.0f, 1.2f, 12.0f};
    const SceneMaterial rib{TEX_RIB, 0, 1.0f, 0.15f, 8.0f};
    const SceneMaterial action{TEX_ACTION, 0, 1.0f, 0.6f, 20.0f};
    const SceneMaterial wood{TEX_WOOD, 0, 1.0f, 0.25f, 10.0f};
    const SceneMaterial brass{TEX_BRASS, 0, 1.0f, 0.8f, 16.0f};

    // Held low and level: the eye looks along the rib from above.
    constexpr float Y = 6.2f;          // barrel axes below the eye
    constexpr float X = 0.95f;         // barrel axes either side of the middle
    constexpr float R0 = 0.93f, R1 = 0.80f;
    constexpr float BREECH_Z = 8.5f, MUZZLE_Z = 24.0f;
    add_barrel(scene, -X, Y, 3.0f, MUZZLE_Z, R0, R1, steel);
    add_barrel(scene, X, Y, 3.0f, MUZZLE_Z, R0, R1, steel);
    // The rib between the barrels and the bead at its end.
    add_prism(scene, {{-0.30f, Y - 0.80f}, {0.30f, Y - 0.80f}, {0.40f, Y}, {-0.40f, Y}}, BREECH_Z, MUZZLE_Z - 0.2f,
              rib);
    add_box(scene, {-0.12f, Y - 1.06f, MUZZLE_Z - 1.0f}, {0.12f, Y - 0.78f, MUZZLE_Z - 0.55f}, brass);

    // The action: a block round the breech with bevelled top edges, the
    // standing breech rising behind the barrels and the top lever on it.
    const float top = Y - 1.15f;
    add_prism(scene,
              {{-1.55f, top}, {1.55f, top}, {2.20f, top + 0.6f}, {2.20f, Y + 1.6f}, {-2.20f, Y + 1.6f},
               {-2.20f, top + 0.6f}},
              2.0f, BREECH_Z, action);
    add_prism(scene, {{-1.35f, top - 0.45f}, {1.35f, top - 0.45f}, {1.65f, top}, {-1.65f, top}}, 2.0f, 4.6f, action);
    add_prism(scene, {{0.10f, top - 0.80f}, {0.95f, top - 0.80f}, {1.10f, top - 0.45f}, {-0.05f, top - 0.45f}}, 2.2f,
              4.2f, steel);
    // Fences: the rounded shoulders where the barrels meet the action.
    for (float side : {-1.0f, 1.0f})
        add_prism(scene,
                  {{side * 0.12f, top}, {side * 0.95f, top - 0.18f}, {side * 1.65f, top}, {side * 1.80f, top + 0.40f},
                   {side * 0.06f, top + 0.40f}},
                  BREECH_Z - 1.2f, BREECH_Z, action);

    // The wooden fore-end under the barrels.
    add_prism(scene,
              {{-1.70f, Y + 0.20f}, {1.70f, Y + 0.20f}, {2.75f, Y + 0.75f}, {2.60f, Y + 1.8f}, {-2.60f, Y + 1.8f},
               {-2.75f, Y + 0.75f}},
              BREECH_Z + 0.2f, 19.0f, wood);
    add_prism(scene,
              {{-1.40f, Y + 0.45f}, {1.40f, Y + 0.45f}, {2.25f, Y + 0.90f}, {2.05f, Y + 1.7f}, {-2.05f, Y + 1.7f},
               {-2.25f, Y + 0.90f}},
              19.0f, 20.2f, wood);

    if (firing) {
        const Vec3 muzzle{0.0f, Y - 0.3f, MUZZLE_Z + 0.4f};
        add_flash(scene, muzzle, 1.7f);
        scene.lighting.points.push_back(PointLight{muzzle + Vec3{0, -1.5f, -1.5f}, 1.6f, 6.0f});
    }
    return scene;
}

// The rows of `canvas` from `first` on, `count` of them (rows outside are
// left transparent).
Canvas canvas_rows(const Canvas &canvas, int first, int count)
{
    Canvas out = canvas_make(canvas.width, count);
    for (int y = 0; y < count; y++) {
        int from = first + y;
        if (from < 0 || from >= canvas.height)
            continue;
        for (int x = 0; x < canvas.width; x++)
            out.at(x, y) = canvas.at(x, from);
    }
    return out;
}

// The columns of `image` symmetric about its centre that hold every opaque
// pixel (an even number, so the game's centring keeps the gun in place).
IndexedImage crop_symmetric(const IndexedImage &image)
{
    const int centre = image.width / 2;
    int reach = 1;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (image.pixels[size_t(y) * size_t(image.width) + size_t(x)] != 0)
                reach = std::max(reach, x < centre ? centre - x : x - centre + 1);
    IndexedImage out;
    out.width = std::min(2 * reach, image.width);
    out.height = image.height;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    const int first = centre - out.width / 2;
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++)
            out.pixels[size_t(y) * size_t(out.width) + size_t(x)] =
                image.pixels[size_t(y) * size_t(image.width) + size_t(first + x)];
    return out;
}

int first_opaque_row(const Canvas &canvas)
{
    for (int y = 0; y < canvas.height; y++)
        for (int x = 0; x < canvas.width; x++)
            if (canvas.at(x, y).a >= 0.5f)
                return y;
    return canvas.height;
}

// Edge pixels only partly covered are darkened a little, as if blended with
// the dark surroundings the gun is usually seen against; the transparent key
// allows no real blending.
void darken_edges(Canvas &canvas)
{
    for (Rgba &p : canvas.pixels) {
        if (p.a <= 0.0f || p.a >= 1.0f)
            continue;
        float k = 0.55f + 0.45f * p.a;
        p.r *= k;
        p.g *= k;
        p.b *= k;
    }
}

} // namespace

ShotgunFrames shotgun_frames(int screen_width, int screen_height, const PaletteMatcher &own,
                             std::span<const uint8_t> light_table, const PaletteMatcher &target)
{
    // The picture covers the screen's width, from the top of the screen to
    // far enough below its bottom edge for the idle frame's hidden third.
    const int below = screen_height / 2;
    SceneView view;
    view.width = screen_width;
    view.height = screen_height + below;
    view.centre_x = float(screen_width) / 2.0f - 0.5f;
    view.centre_y = float(screen_height) / 2.0f - 0.5f;
    view.focal = float(screen_width) / 2.0f;
    view.supersample = 4;

    ShotgunFrames frames;
    for (int firing = 0; firing < 2; firing++) {
        Canvas picture = scene_render(gun_scene(firing != 0), view, light_table, own);
        darken_edges(picture);
        const int top = first_opaque_row(picture);
        const int visible = std::max(1, screen_height - top); // rows on screen at rest
        Canvas rows;
        if (firing) {
            // Drawn at y = H - h + 1: image row r is screen row H - h + 1 + r.
            const int h = visible + 1;
            rows = canvas_rows(picture, screen_height - h + 1, h);
        } else {
            // At rest the first h - h/3 - 1 rows are on the screen.
            int h = visible + 1;
            while (h - h / 3 - 1 < visible)
                h++;
            rows = canvas_rows(picture, weapon_rest_y(screen_height, h), h);
        }
        IndexedImage image = crop_symmetric(canvas_quantise(rows, target, false));
        (firing ? frames.firing : frames.idle) = std::move(image);
    }
    return frames;
}
