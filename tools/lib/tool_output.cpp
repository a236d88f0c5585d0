/*
 * Makes a tool's exit status cover its stdout: tool_output_ok flushes and reports a failure on
 * stderr, and tool_watch_output registers an exit handler that turns a failed flush into status 1.
 */
#include "tools/lib/tool_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *watched_program = "";

void check_at_exit()
{
    if (!tool_output_ok(watched_program)) {
        std::fflush(stderr);
        _exit(1); // the exit under way would have reported success
    }
}

} // namespace

bool tool_output_ok(const char *program)
{
    // Cleared so that a stale errno is not blamed for the flush.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", program, errno ? std::strerror(errno) : "write error");
    return false;
}

void tool_watch_output(const char *program)
{
    watched_program = program;
    std::atexit(check_at_exit);
}
