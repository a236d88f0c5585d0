// glide_display.h - the accelerated driver's part of the display: start-up
// through the Glide-shaped layer, the frame-buffer lock for the 2D drawing of
// each frame, present and shutdown; and the 2D copies that go to whichever
// frame the driver draws into.
#pragma once

#include <cstdint>

// The texture-memory range of TMU 0, read at start-up.
extern uint32_t tex_min_address, tex_max_address;

// Resolution code of a screen size from the table of sizes the board offers
// (320 x 200 up to 960 x 720), compared as floats; -1 when it has none.
int glide_resolution_for(int width, int height);

// Opens the layer for the screen size of Settings: resolution, hardware query,
// window, render state (lighting by Settings.nolight), texture range, and the
// renderer's polygons through the layer. Failures are fatal: "Invalid GLIDE
// screen resolution!", "No Voodoo Graphics hardware can be found!", "Unable to
// initialize GLIDE window!".
void glide_display_init();

// Locks the frame buffer for the frame's 2D drawing and points lfb_pointer
// (raster/sprites.h) at it; retried until it succeeds while the layer is open.
void lfb_lock();
// Ends the 2D drawing of the frame: its written pixels go over the picture.
void lfb_unlock();
// Unlock, swap at the next retrace, wait until idle.
void glide_frame_present();
// Clears the frame to black.
void glide_frame_clear();
// Gives the board back; harmless when nothing is open.
void glide_display_shutdown();

// An 8-bit image loaded for drawing into the frame: converted to 1555 under
// the accelerated driver (the argument is freed then), else returned as it is.
uint8_t *frame_image(uint8_t *image);
// Copies an image made by frame_image into the frame of the driver: the
// software frame, or the locked frame buffer (nothing while unlocked).
void draw_frame_image(int x, int y, const uint8_t *image, int transparent);
// True when the driver's frame can be drawn into now.
bool frame_drawable();
