// xvfb.h - a private X display for tests of real windows.
//
// Starts Xvfb on a free display number (the server picks it and reports it
// through -displayfd), and stops it when the object goes. The server is also
// told to end with the process that started it, however that process ends
// (an _Exit, a crash, a ctest timeout), so none is ever left running.
//
// Desktop suites call QV_NEED_DISPLAY in SetUp: without a server a test is
// skipped, or fails with the reason when QV_REQUIRE_DISPLAY=1 (make test sets
// it: there the desktop suites must run).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

struct Xvfb {
    pid_t pid = -1;
    std::string display; // ":N", empty when the server did not start
    std::string error;

    explicit Xvfb(const char *screen = "1024x768x24")
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            error = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            error = "pipe failed";
            return;
        }
        std::string fd = std::to_string(fds[1]);
        std::string scr = std::string(screen);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // SIGTERM when the thread that started the server ends; the
            // parent may already be gone by the time this is set.
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
                _exit(126);
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", scr.c_str(), "-noreset",
                  "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            error = "fork failed";
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, size_t(n));
            if (number.find('\n') != std::string::npos)
                break;
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (number.empty()) {
            error = "Xvfb did not report a display";
            stop();
            return;
        }
        display = ":" + number;
    }

    bool ok() const { return !display.empty(); }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status;
            for (int i = 0; i < 50; i++) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }

    ~Xvfb() { stop(); }
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;
};

// True when a desktop suite that cannot start its display must fail.
inline bool display_required()
{
    const char *env = std::getenv("QV_REQUIRE_DISPLAY");
    return env && std::string(env) == "1";
}

#define QV_NEED_DISPLAY(server)                                                                                 \
    do {                                                                                                        \
        if (!(server) || !(server)->ok()) {                                                                     \
            const std::string qv_display_why_ = (server) ? (server)->error : std::string("no server");          \
            if (display_required())                                                                             \
                FAIL() << "no display for a desktop suite: " << qv_display_why_;                               \
            GTEST_SKIP() << qv_display_why_;                                                                    \
        }                                                                                                       \
    } while (0)
