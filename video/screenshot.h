// screenshot.h - the run's screenshot key: the frame as it was presented,
// written as a PNG file in the working directory.
//
// The file is quintavel-NNNN.png, NNNN the first number from 0000 up that no
// file has (a name is taken by creating it exclusively, so no file is ever
// overwritten); the image has the frame's own size, whatever the window's:
// the software frame as a palette image in the palette it was shown with
// (gamma applied), the accelerated driver's as red, green and blue.
#pragma once

#include "platform/platform.h"

// The key (F11: no game or window key uses it).
constexpr int SCREENSHOT_KEY = VK_F11;

// The next frame is to be written (set by the key, cleared by the writing).
extern int screenshot_requested;

// The software frame, before it is presented: 1 when a file was written.
int screenshot_software();
// The accelerated driver's frame, after it was presented: 1 when a file was
// written.
int screenshot_accelerated();

// The file name of a number ("quintavel-0042.png") in `out`, `size` bytes
// (19 are enough).
void screenshot_name(int number, char *out, int size);

// Forgets the request and the numbers used (tests).
void screenshot_reset();
