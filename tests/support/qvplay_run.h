// qvplay_run.h - runs of the built qvplay and the fields of its state lines.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_pak.h"

struct PlayRun {
    int exit_code;
    std::vector<std::string> lines; // stdout
    std::string err;
};

inline PlayRun qvplay(const std::string &args)
{
    const std::string err_path = temp_path("stderr.txt");
    const ProgramRun r = run_command(std::string(QV_BINARY_DIR) + "/qvplay " + args + " 2>" + err_path);
    PlayRun run{r.status, lines_of(r.out), {}};
    std::ifstream err(err_path);
    std::stringstream text;
    text << err.rdbuf();
    run.err = text.str();
    return run;
}

// A field of a state line ("ground", "fall", ...): the word after its name.
inline std::string field(const std::string &line, const std::string &name)
{
    std::istringstream words(line);
    std::string w;
    while (words >> w)
        if (w == name && (words >> w))
            return w;
    return "";
}

// The position of a state line.
inline std::vector<float> pos(const std::string &line)
{
    std::istringstream words(line);
    std::string w;
    float x = 0, y = 0, z = 0;
    while (words >> w)
        if (w == "pos" && (words >> x >> y >> z))
            break;
    return {x, y, z};
}

inline std::string eye_y(const std::string &line) { return std::to_string(pos(line)[1]); }

// A key script file holding `text`.
inline std::string script(const std::string &text) { return write_temp_file(bytes_of(text), "keys.txt"); }
