// tool_output.h - a tool's messages, and an exit status that covers its
// output and its memory (tools only).
#pragma once

#include <string>

// Every tool's exit statuses besides 0.
constexpr int TOOL_EXIT_FAULT = 1; // something could not be done
constexpr int TOOL_EXIT_USAGE = 2; // a bad command line

// Flushes stdout. False, after a line on stderr saying so, when what the tool
// printed did not all get out (a full disk, a closed pipe).
bool tool_output_ok(const char *program);

// Call once at the top of a tool's main:
//  - when the program ends through exit() or a return from main, runs
//    tool_output_ok and turns a successful exit into status 1 when it fails;
//  - running out of memory ends the program with one line and status 1,
//    instead of an uncaught std::bad_alloc.
void tool_start(const char *program);

// One line on stderr named by the program given to tool_start:
// "<program>: <message>".
void tool_complain(const std::string &message);

// A bad command line: the line, then `more` on stderr (the usage text, or a
// pointer to --help). Returns TOOL_EXIT_USAGE; tool_usage_exit exits with it.
int tool_usage_error(const std::string &message, const char *more);
[[noreturn]] void tool_usage_exit(const std::string &message, const char *more);
