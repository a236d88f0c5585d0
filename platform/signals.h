// signals.h - the signals that ask the program to end: SIGINT (Ctrl+C in the
// terminal it was started from), SIGTERM (kill, a session that ends) and
// SIGHUP (the terminal going away).
//
// The handler only notes the signal and writes a byte into a pipe. The
// message loops end the program from there: the console's GLib loop watches
// the pipe (platform/gtk), the run's SDL loop and the quit prompt's wait look
// at the note whenever they pump (platform/sdl). The clean-ups that the
// platform parts registered run first (the full-screen window and the sound
// device are given back); then the signal is raised again with its default
// action, so that whoever started the program sees it ended by that signal (a
// shell reports 128 + its number: 130, 143 and 129). A second signal during
// the clean-ups ends the program at once.
//
// Before signals_install, and in programs that never call it, the three
// signals keep their default action.
#pragma once

// Installs the handlers (once; later calls do nothing). A signal that was
// ignored when the program started (nohup, a background job of a script)
// stays ignored. False when the pipe cannot be made (the signals then keep
// their default action).
bool signals_install();

// The pipe's read end, readable once a signal has been caught; -1 before
// signals_install.
int signals_fd();

// The first signal caught, or 0.
int signals_caught();

// Adds a clean-up to run before the program ends by a signal; the latest
// added runs first, and adding one twice changes nothing. Up to eight.
void signals_at_end(void (*cleanup)());

// Ends the program by the caught signal if there is one; returns otherwise.
void signals_check();

// Runs the clean-ups and ends the program by `sig`.
[[noreturn]] void signals_end(int sig);
