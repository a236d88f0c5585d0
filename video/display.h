// display.h - opening the display for the run, the frame of each pass, and
// giving the display back.
//
// The software path draws into frame_bitmap, whose rows lie in the frame the
// platform lends for each pass (frame_begin_software) and which the platform
// shows through the palette when the pass ends (frame_present).
#pragma once

// Bits per pixel of the software frame; always 8.
extern int screen_bpp;

// Opens the main window and the frame at the screen size of Settings, then
// the start-up steps every driver needs: the scratch buffer, the palette
// tables, the viewport, the light table (software), the font and the
// frame-rate clock. 1 on success, 0 when the window cannot be made; every
// other failure is fatal.
int display_init();

// Locks the frame for drawing and points frame_bitmap's rows at it.
void frame_begin_software();
// Shows the finished frame.
void frame_present();
// Gives the display back; harmless when it is not open or already closed.
void display_shutdown();
bool display_is_open();
