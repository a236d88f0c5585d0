// app.h - the whole program: the console phase, then the run phase.
#pragma once

// The console phase (shell/startup.h; none when startup_options say to run at
// once), then the run: run_phase_start and the
// idle loop. Returns the exit code; Y in the quit prompt, Yes to the sound
// question and fatal errors end the process directly.
int quintavel_main();

// The start of the run phase: display_init, the frame-rate window's clock,
// sound_start. 0 when the main window could not be made (the run ends with
// exit code 0, no message); every other failure ends the process.
int run_phase_start();

// What one pass of the idle loop did.
enum : int { RUN_FRAME, RUN_IDLE, RUN_QUIT };

// One pass of the run phase's idle loop: every pending message is handled
// first (the quit message ends the pass with RUN_QUIT and its exit code in
// `exit_code`); then, while the program is active, one frame is driven
// (RUN_FRAME); an inactive program draws nothing (RUN_IDLE).
int run_pass(int *exit_code);

// The run phase's idle loop: passes, sleeping until a message arrives while
// the program is inactive. Returns the quit message's exit code.
int run_loop();
