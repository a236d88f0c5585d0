// fatal.h - the one path by which the engine gives up, and its diagnostics.
//
// Loaders return failure codes; their callers turn a failure into fatal_error
// with one fixed message. fatal_error gives the display back first (through
// the shutdown the display registered), reports the message on stderr and in
// a message box captioned "quintavel" through the platform, and ends the
// process with exit code 1.
#pragma once

// Loaders report what they reject with diag.
#include "platform/diag.h"

// Ends the process with exit code 1 after reporting `message`.
[[noreturn]] void fatal_error(const char *message);

// Called by fatal_error after the message box, before it exits (null = none):
// the place to destroy windows that the platform does not own.
using FatalReporter = void (*)(const char *message);
void fatal_set_reporter(FatalReporter reporter);

// The display's shutdown, run first so that the message box is seen on the
// desktop (null = nothing to give back). display_init registers it.
using FatalShutdown = void (*)();
void fatal_set_shutdown(FatalShutdown shutdown);

// Ends the process with `code` at once, as every ending of the run does (the
// quit prompt's Yes, fatal_error, Yes to the sound question): stdio is
// flushed and the exit hook runs, but no static destructor does, so the
// run's tables are left as they are (nothing is released at the end).
[[noreturn]] void process_exit(int code);
// The last words of a program that drives the run (null = none).
using ExitHook = void (*)(int code);
void process_set_exit_hook(ExitHook hook);

