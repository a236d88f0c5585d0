// fatal.h - the one path by which the engine gives up, and its diagnostics.
//
// Loaders return failure codes; their callers turn a failure into fatal_error
// with one fixed message. fatal_error reports the message and ends the process
// with exit code 1. Until the display exists the report goes to stderr; the
// shell may install a reporter that also shows it in a message box.
#pragma once

// Ends the process with exit code 1 after reporting `message`.
[[noreturn]] void fatal_error(const char *message);

// The reporter fatal_error calls before it exits (null = stderr only).
using FatalReporter = void (*)(const char *message);
void fatal_set_reporter(FatalReporter reporter);

// One-line diagnostic on stderr, for bad outside data that a loader rejects:
// "quintavel: <what>\n". printf-style.
void diag(const char *format, ...) __attribute__((format(printf, 1, 2)));
