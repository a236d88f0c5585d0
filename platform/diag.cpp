/*
 * Formats a message into a fixed buffer, then writes it to stderr after the program's short
 * invocation name.
 */
#include "platform/diag.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

void diag(const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line);
}
