// diag.h - one-line diagnostics on stderr.
//
// For bad outside data a reader rejects, and for a device the platform cannot
// open: "<program>: <what>\n", named as the program is (quintavel, or the tool
// the engine runs in). The caller still decides what the failure means.
#pragma once

// printf-style; the line is cut at 511 bytes.
void diag(const char *format, ...) __attribute__((format(printf, 1, 2)));
