// tool_output.h - a tool's exit status covers its output and its memory
// (tools only).
#pragma once

// Flushes stdout. False, after a line on stderr saying so, when what the tool
// printed did not all get out (a full disk, a closed pipe).
bool tool_output_ok(const char *program);

// Call once at the top of a tool's main:
//  - when the program ends through exit() or a return from main, runs
//    tool_output_ok and turns a successful exit into status 1 when it fails;
//  - running out of memory ends the program with one line and status 1,
//    instead of an uncaught std::bad_alloc.
void tool_start(const char *program);
