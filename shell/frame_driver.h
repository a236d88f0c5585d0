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

// Where the overlays sit on a screen W x H. The content tools draw and size
// the pictures by the same numbers.
// - A splash logo is centred at the top, above three lines of text at
//   H - 51, H - 38 and H - 25.
constexpr int SPLASH_LOGO_Y = 20;
constexpr int SPLASH_TEXT_FIRST_ROW_UP = 51; // the first line's row, counted up from H
constexpr int SPLASH_TEXT_LINE_STEP = 13;
constexpr int splash_logo_x(int screen_w, int logo_w) { return screen_w / 2 - logo_w / 2; }
// - The quit window: centred, one pixel right, with its text centred below
//   its top.
constexpr int QUIT_WINDOW_Y = 76;
constexpr int QUIT_TEXT_Y = 78;
inline constexpr char QUIT_TEXT[] = "QUIT? (Y/N)";
constexpr int quit_window_x(int screen_w, int window_w) { return screen_w / 2 - window_w / 2 + 1; }
// - The frame-rate window in the top right corner, the milliseconds since the
//   previous frame centred on it (text_w: the text's width in the game font).
constexpr int FRAME_RATE_WINDOW_Y = 1;
constexpr int FRAME_RATE_TEXT_Y = 3;
constexpr int frame_rate_window_x(int screen_w, int window_w) { return screen_w - window_w - 1; }
constexpr int frame_rate_text_x(int screen_w, int window_w, int text_w)
{
    return screen_w - window_w / 2 - text_w / 2 - 2;
}

void frame_driver();

// The frame-rate window counts from now when it is on as the run starts
// (after display_init).
void frame_rate_start();

// The main window's handling of one message: activation, Escape/F12 (the
// quit prompt), F (frame-rate window), P (debug read-outs), F11 (a
// screenshot of the frame, video/screenshot.h), and destruction
// (the display is given back and the quit message posted with code 0).
void main_window_proc(const PlatformMessage &message);

// Back to the state at program start (tests and tools); frees the images.
void frame_driver_reset();
