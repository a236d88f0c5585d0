#include "render/glide_faces.h"

#include <algorithm>
#include <cstddef>

#include "level/glide_textures.h"
#include "render/faces.h"
#include "shell/settings.h"

namespace {

// The light value that shows a texel as it is (the software light table's
// row of unchanged colours).
constexpr float LIGHT_UNCHANGED = 128.0f;

// The vertex colour (0..255, 255 the texel as it is) for the part of a light
// value from `from` up to 128 more: the first pass takes 0..128, the second
// the rest.
float light_colour(int32_t light, float from)
{
    const float part = std::clamp(float(light) - from, 0.0f, LIGHT_UNCHANGED);
    return part * 255.0f / LIGHT_UNCHANGED;
}

// The polygon as a fan around vertex 0, each vertex's colour the part of its
// light from `from` on. Three vertices at a time: the fan's centre and the
// last two of the rim, so that a polygon of any size needs no buffer.
void draw_fan(PolyVertex *const *vertices, int count, float from)
{
    auto corner = [from](const PolyVertex &v) {
        GrVertex g = glide_vertex(v);
        g.r = g.g = g.b = light_colour(v.c, from);
        return g;
    };
    const GrVertex centre = corner(*vertices[0]);
    GrVertex previous = corner(*vertices[1]);
    for (int i = 2; i < count; i++) {
        const GrVertex current = corner(*vertices[i]);
        guDrawTriangleWithClip(&centre, &previous, &current);
        previous = current;
    }
}

} // namespace

GrVertex glide_vertex(const PolyVertex &v)
{
    GrVertex g{};
    g.x = v.x;
    g.y = v.y;
    g.oow = 1.0f / v.z;
    g.r = g.g = g.b = light_colour(v.c, 0.0f);
    g.tmuvtx[0].sow = v.u * g.oow;
    g.tmuvtx[0].tow = v.v * g.oow;
    return g;
}

void glide_draw_polygon(PolyVertex *const *vertices, int count, int texture)
{
    if (count < 3 || texture < 0 || size_t(texture) >= texture_infos.size() ||
        size_t(texture) >= texture_addresses.size())
        return;
    grTexSource(GR_TMU0, texture_addresses[size_t(texture)], GR_MIPMAPLEVELMASK_BOTH,
                &texture_infos[size_t(texture)]);
    draw_fan(vertices, count, 0.0f);
    if (Settings.nolight)
        return;
    bool brighter = false;
    for (int i = 0; i < count; i++)
        brighter |= float(vertices[i]->c) > LIGHT_UNCHANGED;
    if (!brighter)
        return;
    // Light above 128 brightens the texel past its own colour, which a vertex
    // colour cannot: the same fan again, added to the picture, with the
    // light past 128. The two passes' colours add up to the light's at every
    // vertex, and so, interpolated, everywhere between.
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    draw_fan(vertices, count, LIGHT_UNCHANGED);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
}

void glide_faces_install() { accel_polygon_drawer = glide_draw_polygon; }
