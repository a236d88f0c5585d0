// fatal.h - the one path by which the engine gives up, and its diagnostics.
//
// Loaders return failure codes; their callers turn a failure into fatal_error
// with one fixed message. fatal_error gives the display back first (through
// the shutdown the display registered), reports the message on stderr and in
// a message box captioned "quintavel" through the platform, and ends the
// process with exit code 1.
#pragma once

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

// One-line diagnostic on stderr, for bad outside data that a loader rejects:
// "quintavel: <what>\n". printf-style.
void diag(const char *format, ...) __attribute__((format(printf, 1, 2)));
