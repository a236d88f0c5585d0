#include "render/glide_faces.h"

#include <cstddef>

#include "level/glide_textures.h"
#include "render/faces.h"

GrVertex glide_vertex(const PolyVertex &v)
{
    GrVertex g{};
    g.x = v.x;
    g.y = v.y;
    g.oow = 1.0f / v.z;
    g.r = g.g = g.b = float(v.c);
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
    // Three vertices at a time: the fan's centre and the last two of the rim,
    // so that a polygon of any size needs no buffer.
    const GrVertex centre = glide_vertex(*vertices[0]);
    GrVertex previous = glide_vertex(*vertices[1]);
    for (int i = 2; i < count; i++) {
        const GrVertex current = glide_vertex(*vertices[i]);
        guDrawTriangleWithClip(&centre, &previous, &current);
        previous = current;
    }
}

void glide_faces_install() { accel_polygon_drawer = glide_draw_polygon; }
