// app.h - the whole program: the console phase, then the run phase.
#pragma once

// The console phase (shell/startup.h), then the run: the accelerated driver
// check, display_init, sound_start and the idle loop. Returns the exit code;
// Y in the quit prompt, Yes to the sound question and fatal errors end the
// process directly.
int quintavel_main();

// The run phase's idle loop: every pending message is handled first; with
// none, one frame is driven while the program is active, otherwise it sleeps
// until a message arrives. Returns the quit message's exit code.
int run_loop();
