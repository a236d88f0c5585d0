// tool_output.h - a tool's exit status covers its output (tools only).
#pragma once

// Flushes stdout. False, after a line on stderr saying so, when what the tool
// printed did not all get out (a full disk, a closed pipe).
bool tool_output_ok(const char *program);

// Runs tool_output_ok when the program ends through exit() or a return from
// main, and turns a successful exit into status 1 when it fails. Call once at
// the top of main.
void tool_watch_output(const char *program);
