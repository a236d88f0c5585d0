// script.h - the key script of qvplay: which keys are held in which frames.
//
// One rule a line:
//     FROM[-TO] KEY [KEY...]     hold the keys from frame FROM to frame TO
//                                (inclusive; TO defaults to FROM)
// Frames count from 0. Blank lines and lines starting with '#' are ignored.
// Key names (case ignored): up down left right alt shift ctrl del pgdn end
// (the game keys), esc f12 f p f11 y n (the main window's keys, F11 the
// screenshot, and the quit prompt's answers). A key going down also sends its key-down message to the
// main window, once (no repeats).
#pragma once

#include <string>
#include <vector>

struct KeyRule {
    int from, to;
    std::vector<int> keys; // virtual-key codes
};

// Virtual-key code of a key name, or -1.
int script_key_code(const std::string &name);

// Every key a script can name.
std::vector<int> script_all_keys();

// Parses a script. False, with `error` naming the line, on a bad line.
bool script_parse(const std::string &text, std::vector<KeyRule> &rules, std::string &error);

// True when `vk` is held in frame `frame`.
bool script_holds(const std::vector<KeyRule> &rules, int frame, int vk);
