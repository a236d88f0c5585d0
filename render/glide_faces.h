// glide_faces.h - the accelerated driver's drawing of one projected polygon:
// a triangle fan around vertex 0 through guDrawTriangleWithClip, with the
// face's texture bound from texture memory first.
//
// Each Glide vertex takes the screen position, oow = 1 / view depth, unit 0's
// sow, tow = u, v times oow, and its light as a grey colour that modulates
// the texel; every other field stays 0. Light values read as in software
// (level.h): light L shows a texel at L / 128 of its colour, so 128 shows it
// as it is and 255 at about twice. A vertex colour reaches only the texel's
// own colour (255 at L = 128); with lighting on, a polygon with light above
// 128 is drawn twice, the second fan added to the picture
// (grAlphaBlendFunction ONE, ONE) with the light past 128 as its colour.
#pragma once

#include "platform/glide/glide.h"
#include "raster/polygon.h"

// The Glide vertex of one projected PolyVertex, its colour the light up to
// 128 (255 * min(c, 128) / 128).
GrVertex glide_vertex(const PolyVertex &v);

// Binds `texture` (an index of texture_infos) and draws the polygon of `count`
// vertices as count - 2 triangles (0, i - 1, i), and those again added to the
// picture when lighting is on and a vertex's light is above 128. A polygon
// with fewer than 3 vertices or a texture index outside the level's textures
// draws nothing. Allocates nothing.
void glide_draw_polygon(PolyVertex *const *vertices, int count, int texture);

// Makes the renderer draw its polygons through glide_draw_polygon.
void glide_faces_install();
