/*
 * Keeps the name from tool_start in a file-level pointer shared by the exit check, the
 * out-of-memory handler and every message; tool_start installs both handlers.
 */
#include "tools/common/tool_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char *watched_program = "";

void check_at_exit()
{
    if (!tool_output_ok(watched_program)) {
        std::fflush(stderr);
        // _exit skips the remaining exit handlers and flushing, so status 1 replaces the success
        // status.
        _exit(1); // the exit under way would have reported success
    }
}

} // namespace

bool tool_output_ok(const char *program)
{
    // Cleared first so a fault that sets no errno prints the generic text.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", program, errno ? std::strerror(errno) : "write error");
    return false;
}

void tool_start(const char *program)
{
    watched_program = program;
    std::atexit(check_at_exit);
    std::set_new_handler([] {
        static const char tail[] = ": out of memory\n";
        // No allocation from here on: write the line and leave.
        ssize_t ignored = write(2, watched_program, std::strlen(watched_program));
        ignored = write(2, tail, sizeof tail - 1);
        (void)ignored;
        _exit(1);
    });
}

void tool_complain(const std::string &message) { std::fprintf(stderr, "%s: %s\n", watched_program, message.c_str()); }

int tool_usage_error(const std::string &message, const char *more)
{
    tool_complain(message);
    std::fputs(more, stderr);
    return TOOL_EXIT_USAGE;
}

void tool_usage_exit(const std::string &message, const char *more) { std::exit(tool_usage_error(message, more)); }
