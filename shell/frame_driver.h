// frame_driver.h - one displayed frame of the run, its overlays, and the
// main window's messages.
//
// Each frame: the frame is opened, the game draws (unless the quit prompt
// holds it), the two splash screens cover the first seconds, the quit prompt
// is shown or answered, the frame-rate window is drawn, the frame is
// presented and the keyboard is told the frame is over. All times are clock
// readings compared as unsigned differences. The quit prompt takes only keys
// pressed once Escape or F12 asked for it, and what was pressed while it
// showed is forgotten when it goes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern uint8_t *splash_logo_1;
extern uint8_t *splash_logo_2;
extern uint32_t splash_start_1; // 0 = not begun
extern uint32_t splash_start_2;
// quit_state: no prompt, the prompt asked for (Escape or F12), the prompt on screen.
enum : int { QUIT_NONE = 0, QUIT_REQUESTED = 1, QUIT_SHOWN = 2 };
extern int quit_state;
extern int paused;              // 1 while the quit prompt is on screen
extern uint32_t pause_start;
extern uint8_t *frame_rate_image;
extern uint32_t frame_rate_base;
// The last activation reported to the main window; frames are driven only
// while it is set.
extern int app_active;

// How long each splash screen stays, in milliseconds.
constexpr uint32_t SPLASH_MS = 1500;

void frame_driver();

// The frame-rate window counts from now when it is on as the run starts
// (after display_init).
void frame_rate_start();

// The main window's handling of one message: activation, Escape/F12 (the
// quit prompt), F (frame-rate window), P (debug read-outs), and destruction
// (the display is given back and the quit message posted with code 0).
void main_window_proc(const PlatformMessage &message);

// Back to the state at program start (tests and tools); frees the images.
void frame_driver_reset();
