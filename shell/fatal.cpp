#include "shell/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

static FatalReporter fatal_reporter = nullptr;

void fatal_set_reporter(FatalReporter reporter) { fatal_reporter = reporter; }

void fatal_error(const char *message)
{
    std::fprintf(stderr, "quintavel: fatal: %s\n", message);
    std::fflush(stderr);
    if (fatal_reporter)
        fatal_reporter(message);
    std::exit(1);
}

void diag(const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "quintavel: %s\n", line);
}
