// gl_device.h - the Glide-shaped layer's device on OpenGL, through an SDL2
// window and its GL context.
//
// The window is full screen or a desktop window like the software driver's
// (platform/sdl/sdl_window.h), and the picture is shown scaled to fill it with
// its aspect kept (smoothed when scaled down). Triangles are drawn
// into a frame of ours (an off-screen colour buffer of the screen size) that
// keeps its pixels from frame to frame, so with clearing off the previous
// frame stays, as in software; a swap shows that frame. Drawing is
// perspective-correct (sow, tow and oow step linearly across the screen and
// each pixel divides by its oow, so texels weigh by 1 / depth), bilinear,
// nearest mip level, wrapping, modulated by the vertex colour (stepped
// linearly across the screen) or the constant colour, replacing the picture
// or added to it (grAlphaBlendFunction ONE, ONE), clipped to the clip window,
// with no culling and no depth buffer. Texture coordinates s and t each run
// 0..256 over the texture's width and height. Swaps wait for the vertical
// retrace where the driver offers it, else are paced by a timer at the
// refresh rate.
#pragma once

#include "platform/glide/glide.h"

// Makes this device the one the layer draws through (glide_use_device).
// Programs that draw through OpenGL call it at start-up.
void glide_opengl_install();

// SDL's id of the device's window, 0 while there is none.
uint32_t glide_opengl_window_id();

// Reads the shown frame (screen size, rows top first, 0x00RRGGBB); false when
// no window is open. For tests and measuring tools.
bool glide_opengl_read_frame(uint32_t *pixels, int width, int height);
