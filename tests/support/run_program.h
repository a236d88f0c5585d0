// run_program.h - runs a shell command from a test and keeps what it printed.
//
// The command line is handed to the shell as it is: redirect stderr in it
// (`2>&1`, `2>FILE`, `2>/dev/null`) as the test needs. Header-only.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out; // standard output
};

// `s` as one shell word.
inline std::string shell_quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline ProgramRun run_command(const std::string &command)
{
    ProgramRun r;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        r.out.append(chunk, n);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

// The lines of `text`, without their line ends.
inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
