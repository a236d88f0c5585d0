// bands.h - drawing the software frame on every core.
//
// While render_world walks the level, the screen stage records each polygon
// (its projected vertices, drawing type and mip bitmap) instead of drawing
// it; when the walk is done the frame is cut into horizontal bands and the
// worker threads, with the calling thread, draw every recorded polygon in
// order into the rows of the bands they take. A polygon's edges in a band
// step from the top of the screen as they do on one thread
// (draw_polygon_rows), so the frame is byte for byte the one a single thread
// draws. The workers are started once (again only when the count changes)
// and the lists only grow, so a steady frame allocates nothing.
//
// The recorded polygons can also be drawn nearest first (last recorded
// first), each only over the pixels still uncovered: a pixel then costs one
// fill instead of one per polygon over it, and the frame is the same.
#pragma once

#include "raster/polygon.h"

struct Bitmap;

// Threads that draw a frame: 0 (the default) one per core of the machine; 1
// draws every polygon at once on the calling thread, recording nothing. A
// frame under 512x384 pixels is always drawn that way.
void render_set_threads(int count);
// The count in effect (at least 1).
int render_threads();

// For render_world: starts recording polygons for `target` when more than one
// thread draws and the frame is large enough (and this process started the
// workers: a forked child draws on one thread), or when `nearest_first`;
// returns whether it does. With `nearest_first` the recorded polygons are
// drawn last first, each only where the ones drawn before it left the frame
// uncovered (raster/polygon.h, Coverage): the same frame as drawing them in
// order, without filling the pixels a later polygon would paint over.
bool bands_begin(Bitmap *target, bool nearest_first);
// Whether polygons are being recorded.
bool bands_recording();
// Records one polygon for the frame (the vertices are copied).
void bands_add(int type, const Bitmap *texture, int count, PolyVertex *const *vertices);
// Draws what was recorded and stops recording; returns when every band is done.
void bands_finish();
