// scene.cpp - drawing small models with the engine's scan converter.
#include "content/scene.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "assets/palette.h"
#include "raster/bitmap.h"
#include "raster/polygon.h"

// The usual dot and cross products. With y pointing down and z forward, the cross product's
// direction follows the winding as these coordinates give it.
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A zero-length vector is returned unchanged, rather than divided by zero.
Vec3 normalised(Vec3 a)
{
    float length = std::sqrt(dot(a, a));
    return length > 0.0f ? a * (1.0f / length) : a;
}

namespace {

// Lets unique_ptr release engine bitmaps with bitmap_free.
struct BitmapDeleter {
    void operator()(Bitmap *b) const { bitmap_free(b); }
};
using BitmapHandle = std::unique_ptr<Bitmap, BitmapDeleter>;

// Points the engine's light table at `table` while it lives.
struct LightTableScope {
    // The engine's global light-table pointer as it was before this scope, put back by the
    // destructor.
    uint8_t *saved;
    explicit LightTableScope(std::span<const uint8_t> table) : saved(light_table)
    {
        // The lit drawers only read it.
        light_table = const_cast<uint8_t *>(table.data());
    }
    ~LightTableScope() { light_table = saved; }
    // Copying is disabled so only one object restores the saved pointer.
    LightTableScope(const LightTableScope &) = delete;
    LightTableScope &operator=(const LightTableScope &) = delete;
};

// Polygons with any vertex at or nearer than this z are dropped whole. They are not clipped.
constexpr float NEAR_Z = 0.25f;

// Light level (0..255, 128 = as textured) of a point with a normal, seen
// from the eye at the origin: ambient, the key light's diffuse and highlight,
// and the point lights.
int scene_light_level(const SceneLighting &lighting, const SceneMaterial &material, Vec3 position, Vec3 normal)
{
    const Vec3 n = normalised(normal);
    const Vec3 l = normalised(lighting.towards_light);
    const Vec3 eye = normalised(position * -1.0f);
    // The key light's diffuse term, zero on faces turned away from the light.
    float diffuse = lighting.key * std::max(0.0f, dot(n, l));
    float specular = 0.0f;
    // A half-vector highlight, added only where the light reaches the front of the surface, so
    // faces turned away get no specular.
    if (material.specular > 0.0f && dot(n, l) > 0.0f) {
        Vec3 half = normalised(l + eye);
        specular = material.specular * std::pow(std::max(0.0f, dot(n, half)), material.shininess);
    }
    for (const PointLight &p : lighting.points) {
        Vec3 to = p.position - position;
        float distance = std::sqrt(dot(to, to));
        // The falloff is 1 at distance `reach`, grows as the point gets nearer, and is capped at 4
        // within reach / 4. Squared, that is at most 16 times the intensity.
        float falloff = p.reach / std::max(distance, p.reach * 0.25f);
        diffuse += p.intensity * falloff * falloff * std::max(0.0f, dot(n, normalised(to)));
    }
    // 128 means the texture's own shade. For example ambient 0.3 plus full key diffuse 1.0 gives
    // 128 * 1.3 = 166, before any highlight. The result is kept between 8 and 255.
    float level = 128.0f * (lighting.ambient + material.diffuse * diffuse + specular);
    return std::clamp(int(std::lround(level)), 8, 255);
}

} // namespace

Canvas scene_render(const Scene &scene, const SceneView &view, std::span<const uint8_t> table,
                    const PaletteMatcher &palette)
{
    // Everything is drawn at ss times the output size and averaged down at the end. A supersample
    // below 1 is treated as 1.
    const int ss = std::max(1, view.supersample);
    const int width = view.width * ss, height = view.height * ss;
    Canvas out = canvas_make(view.width, view.height);
    // With an empty view or a light table smaller than 256 x 256 entries, the canvas is returned
    // as made, with nothing drawn.
    if (width <= 0 || height <= 0 || table.size() < 65536)
        return out;

    // Output pixel i spans sub-pixels ss*i .. ss*i + ss - 1; the rasterizer
    // puts pixel centres on whole coordinates.
    const float focal = view.focal * float(ss);
    // Maps the output-space centre to sub-pixels. With ss = 4 and centre_x = 39.5 this gives 158 +
    // 1.5 = 159.5, the boundary between sub-pixels 159 and 160, which is also the boundary between
    // output pixels 39 and 40.
    const float cx = view.centre_x * float(ss) + float(ss - 1) * 0.5f;
    const float cy = view.centre_y * float(ss) + float(ss - 1) * 0.5f;

    // `mask` records which sub-pixels a polygon covers and `colour` holds its drawn indices. Both
    // are reused for every polygon.
    BitmapHandle mask(bitmap_create(8, width, height));
    BitmapHandle colour(bitmap_create(8, width, height));
    std::vector<BitmapHandle> textures;
    for (const SceneTexture &t : scene.textures) {
        BitmapHandle b(bitmap_create(8, t.width, t.height));
        if (b)
            std::copy(t.texels.begin(), t.texels.end(), b->pixels);
        // A texture whose bitmap could not be made is still pushed, so material indices stay
        // aligned. Polygons using it are skipped below.
        textures.push_back(std::move(b));
    }
    if (!mask || !colour)
        return out;

    // The merged picture: one palette index and one 1/z per sub-pixel. A larger 1/z is nearer.
    std::vector<uint8_t> index(size_t(width) * size_t(height), 0);
    std::vector<float> depth(index.size(), 0.0f); // 1/z; 0 = nothing yet
    // From here until the function returns, the engine's lit drawer reads `table`.
    LightTableScope scope(table);

    for (const ScenePolygon &polygon : scene.polygons) {
        const size_t n = polygon.vertices.size();
        if (n < 3)
            continue;
        const Vec3 p0 = polygon.vertices[0].position;
        // The plane normal from the first three vertices, so facing depends on their winding. d =
        // n.p0 is the plane's offset from the eye at the origin.
        Vec3 normal = cross(polygon.vertices[1].position - p0, polygon.vertices[2].position - p0);
        float d = dot(normal, p0);
        // An edge-on polygon is skipped. This also keeps d away from zero for the 1/z division
        // below.
        if (std::fabs(d) < 1e-9f)
            continue; // seen edge-on
        // d > 0 means the normal points away from the eye, so the polygon is culled unless it is
        // two-sided.
        if (d > 0.0f) {
            // Facing away from the eye.
            if (!polygon.two_sided)
                continue;
        }
        bool in_front = true;
        for (const SceneVertex &v : polygon.vertices)
            in_front = in_front && v.position.z > NEAR_Z;
        if (!in_front)
            continue;

        const SceneMaterial &m = polygon.material;
        const Bitmap *texture = nullptr;
        // A negative texture index selects the flat colour. An index out of range, or one with no
        // bitmap, drops the polygon.
        if (m.texture >= 0) {
            if (size_t(m.texture) >= textures.size() || !textures[size_t(m.texture)])
                continue;
            texture = textures[size_t(m.texture)].get();
        }

        std::vector<PolyVertex> projected(n);
        std::vector<PolyVertex *> pointers(n);
        float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
        for (size_t i = 0; i < n; i++) {
            const SceneVertex &v = polygon.vertices[i];
            PolyVertex &p = projected[i];
            // Perspective projection onto the sub-pixel grid. The bounding box is tracked so
            // clearing and merging touch only the polygon's area.
            p.x = cx + focal * v.position.x / v.position.z;
            p.y = cy + focal * v.position.y / v.position.z;
            p.z = v.position.z;
            p.u = v.u;
            p.v = v.v;
            p.c = 1;
            pointers[i] = &p;
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        // The box is padded by one sub-pixel and clipped to the picture. A polygon entirely
        // off-screen gives an empty box and is skipped.
        const int x0 = std::max(0, int(std::floor(left)) - 1), x1 = std::min(width - 1, int(std::ceil(right)) + 1);
        const int y0 = std::max(0, int(std::floor(top)) - 1), y1 = std::min(height - 1, int(std::ceil(bottom)) + 1);
        // The mask is cleared only inside the box, which is all the merge loop reads. Each
        // vertex's c = 1 then marks covered sub-pixels with 1.
        if (x0 > x1 || y0 > y1)
            continue;
        for (int y = y0; y <= y1; y++)
            std::fill_n(bitmap_row(mask.get(), y) + x0, x1 - x0 + 1, uint8_t(0));

        // Which pixels the polygon covers: the same scan conversion, flat.
        draw_polygon(mask.get(), POLY_FLAT, nullptr, int(n), pointers.data());
        // Textured faces take a light level per vertex and go through the perspective-correct lit
        // drawer.
        if (texture) {
            for (size_t i = 0; i < n; i++)
                projected[i].c = scene_light_level(scene.lighting, m, polygon.vertices[i].position,
                                                   polygon.vertices[i].normal);
            draw_polygon(colour.get(), POLY_TEXTURED_PERSP_LIT, texture, int(n), pointers.data());
        } else {
            // A flat face's palette index goes in the first vertex's c. It is drawn without
            // lighting.
            projected[0].c = m.colour;
            draw_polygon(colour.get(), POLY_FLAT, nullptr, int(n), pointers.data());
        }

        // 1/z along the ray through a pixel: the plane n.P = d met at
        // P = z * ((x - cx) / f, (y - cy) / f, 1).
        for (int y = y0; y <= y1; y++) {
            const uint8_t *covered = bitmap_row(mask.get(), y);
            const uint8_t *drawn = bitmap_row(colour.get(), y);
            // ry and rx are the sub-pixel's ray direction scaled so that z = 1.
            const float ry = (float(y) - cy) / focal;
            for (int x = x0; x <= x1; x++) {
                if (!covered[x])
                    continue;
                const float rx = (float(x) - cx) / focal;
                // From n.P = d with P = z * (rx, ry, 1): z = d / (n.(rx, ry, 1)), so 1/z is the
                // expression here.
                const float inverse_z = (normal.x * rx + normal.y * ry + normal.z) / d;
                float &z = depth[size_t(y) * size_t(width) + size_t(x)];
                // Strictly nearer wins. On a tie the polygon drawn earlier keeps the sub-pixel.
                if (inverse_z > z) {
                    z = inverse_z;
                    index[size_t(y) * size_t(width) + size_t(x)] = drawn[x];
                }
            }
        }
    }

    // Average each output pixel's samples.
    for (int oy = 0; oy < view.height; oy++)
        for (int ox = 0; ox < view.width; ox++) {
            // Only covered samples are averaged, so an edge pixel gets the mean colour of what it
            // covers, not a blend with black.
            float r = 0, g = 0, b = 0;
            int count = 0;
            for (int sy = 0; sy < ss; sy++)
                for (int sx = 0; sx < ss; sx++) {
                    size_t at = size_t(oy * ss + sy) * size_t(width) + size_t(ox * ss + sx);
                    // A depth of zero marks a sample that no polygon reached.
                    if (depth[at] <= 0.0f)
                        continue;
                    const Rgb &c = palette.rgb[index[at]];
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    count++;
                }
            // A pixel with no covered sample keeps the state canvas_make gave it.
            if (count == 0)
                continue;
            float k = 1.0f / float(count);
            // Alpha is coverage: with ss = 4 and 6 covered samples, alpha is 6 / 16 = 0.375.
            out.at(ox, oy) = Rgba{r * k, g * k, b * k, float(count) / float(ss * ss)};
        }
    return out;
}
