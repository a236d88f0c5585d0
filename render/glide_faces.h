// glide_faces.h - the accelerated driver's drawing of one projected polygon:
// a triangle fan around vertex 0 through guDrawTriangleWithClip, with the
// face's texture bound from texture memory first.
//
// Each Glide vertex takes the screen position, oow = 1 / view depth, the light
// as its colour (r = g = b = c) and unit 0's sow, tow = u, v times oow; every
// other field stays 0.
#pragma once

#include "platform/glide/glide.h"
#include "raster/polygon.h"

// The Glide vertex of one projected PolyVertex.
GrVertex glide_vertex(const PolyVertex &v);

// Binds `texture` (an index of texture_infos) and draws the polygon of `count`
// vertices as count - 2 triangles (0, i - 1, i). A polygon with fewer than 3
// vertices or a texture index outside the level's textures draws nothing.
// Allocates nothing.
void glide_draw_polygon(PolyVertex *const *vertices, int count, int texture);

// Makes the renderer draw its polygons through glide_draw_polygon.
void glide_faces_install();
