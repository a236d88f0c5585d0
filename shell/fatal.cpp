#include "shell/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

static FatalReporter fatal_reporter = nullptr;
static FatalShutdown fatal_shutdown = nullptr;
static ExitHook exit_hook = nullptr;

void process_set_exit_hook(ExitHook hook) { exit_hook = hook; }

void process_exit(int code)
{
    ExitHook hook = exit_hook;
    exit_hook = nullptr; // once, even if the hook itself ends the process
    if (hook)
        hook(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

void fatal_set_reporter(FatalReporter reporter) { fatal_reporter = reporter; }
void fatal_set_shutdown(FatalShutdown shutdown) { fatal_shutdown = shutdown; }

void fatal_error(const char *message)
{
    // A failure inside the shutdown or the box must not come back here.
    static bool reporting = false;
    if (reporting)
        process_exit(1);
    reporting = true;

    if (fatal_shutdown)
        fatal_shutdown();
    std::fprintf(stderr, "%s: fatal: %s\n", program_invocation_short_name, message);
    std::fflush(stderr);
    platform->message_box(message, "quintavel", BOX_OK);
    if (fatal_reporter)
        fatal_reporter(message);
    process_exit(1);
}
