#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int MAX_CLEANUPS = 8;

// Set by the handler, which may run on any of the program's threads (SDL's
// sound thread among them); read by the loops on the main one.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");
int pipe_read = -1;
int pipe_write = -1;
bool handled[3] = {}; // per ENDING_SIGNALS: our handler is installed
void (*cleanups[MAX_CLEANUPS])() = {};
int cleanup_count = 0;

void on_signal(int sig)
{
    const int saved = errno;
    int none = 0;
    caught.compare_exchange_strong(none, sig);
    const char byte = 1;
    // A full pipe already wakes its watchers: nothing is lost.
    const ssize_t written = write(pipe_write, &byte, 1);
    (void)written;
    errno = saved;
}

} // namespace

bool signals_install()
{
    if (pipe_read >= 0)
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    pipe_read = fds[0];
    pipe_write = fds[1];
    for (int i = 0; i < 3; i++) {
        struct sigaction old {};
        if (sigaction(ENDING_SIGNALS[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        handled[i] = sigaction(ENDING_SIGNALS[i], &action, nullptr) == 0;
    }
    return true;
}

int signals_fd() { return pipe_read; }

int signals_caught() { return caught.load(); }

void signals_at_end(void (*cleanup)())
{
    for (int i = 0; i < cleanup_count; i++)
        if (cleanups[i] == cleanup)
            return;
    if (cleanup && cleanup_count < MAX_CLEANUPS)
        cleanups[cleanup_count++] = cleanup;
}

void signals_check()
{
    const int sig = caught.load();
    if (sig != 0)
        signals_end(sig);
}

void signals_end(int sig)
{
    // From here on a second signal ends the program at once.
    for (int i = 0; i < 3; i++)
        if (handled[i])
            signal(ENDING_SIGNALS[i], SIG_DFL);
    while (cleanup_count > 0)
        cleanups[--cleanup_count]();
    std::fflush(nullptr);

    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    // A signal whose default action does not end the program.
    _exit(128 + sig);
}
