// tool_args.h - reading the tools' option values (tools only).
#pragma once

#include <cerrno>
#include <cstdlib>

// A whole decimal number from lo to hi, the whole text and nothing else.
inline bool tool_parse_int(const char *text, long lo, long hi, long *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}
