/*
 * Turns a key script's text into frame-range rules and answers which named keys are held in a
 * given frame. script_parse resolves each key word through script_key_code against the fixed name
 * table and appends one rule per line to the caller's vector. script_holds then scans those rules
 * for one frame and one key, and script_all_keys lists the code of every table entry so a caller
 * can poll each one. Rules may overlap; a key counts as held while any rule covers the frame.
 */
#include "script.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/platform.h"

namespace {

struct KeyName {
    const char *name;
    int vk;
};

// Names must be lowercase here, because script_key_code lowercases its input before comparing;
// letter keys map to their uppercase character codes.
constexpr KeyName key_names[] = {
    {"up", VK_UP},       {"down", VK_DOWN},   {"left", VK_LEFT},     {"right", VK_RIGHT},
    {"alt", VK_MENU},    {"shift", VK_SHIFT}, {"ctrl", VK_CONTROL},  {"del", VK_DELETE},
    {"pgdn", VK_NEXT},   {"end", VK_END},     {"esc", VK_ESCAPE},    {"f12", VK_F12},
    {"f11", VK_F11},
    {"f", 'F'},          {"p", 'P'},          {"y", 'Y'},            {"n", 'N'},
};

bool parse_frame(const std::string &text, int &out)
{
    // Nine digits at most keeps atoi from overflowing an int (999999999 fits); signs, spaces and
    // empty text are refused, and "007" reads as 7.
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    out = std::atoi(text.c_str());
    return true;
}

} // namespace

int script_key_code(const std::string &name)
{
    std::string lower;
    // Lowercasing first lets "UP", "Up" and "up" all match.
    for (char c : name)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (const KeyName &k : key_names)
        if (lower == k.name)
            return k.vk;
    return -1;
}

std::vector<int> script_all_keys()
{
    std::vector<int> keys;
    for (const KeyName &k : key_names)
        keys.push_back(k.vk);
    return keys;
}

bool script_parse(const std::string &text, std::vector<KeyRule> &rules, std::string &error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        std::istringstream words(line);
        std::string range;
        // A successful read means range is non-empty, so range[0] exists; '#' counts only as the
        // first character of the first word, so "5 up #x" fails as an unknown key "#x".
        if (!(words >> range) || range[0] == '#')
            continue;
        KeyRule rule{};
        const size_t dash = range.find('-');
        // "12" gives from = to = 12 and "3-10" gives 3 to 10; "-5", "3-" and "3-4-5" fail because
        // one side is empty or holds a dash.
        const bool ok = dash == std::string::npos
                            ? parse_frame(range, rule.from) && parse_frame(range, rule.to)
                            : parse_frame(range.substr(0, dash), rule.from) &&
                                  parse_frame(range.substr(dash + 1), rule.to);
        // A reversed range such as "10-3" is refused rather than treated as empty.
        if (!ok || rule.to < rule.from) {
            error = "line " + std::to_string(number) + ": bad frame range \"" + range + "\"";
            return false;
        }
        std::string key;
        while (words >> key) {
            const int vk = script_key_code(key);
            if (vk < 0) {
                error = "line " + std::to_string(number) + ": unknown key \"" + key + "\"";
                return false;
            }
            rule.keys.push_back(vk);
        }
        if (rule.keys.empty()) {
            error = "line " + std::to_string(number) + ": no keys";
            return false;
        }
        // The rule is appended without clearing the vector first, so after an error the rules from
        // earlier lines are still there.
        rules.push_back(rule);
    }
    return true;
}

bool script_holds(const std::vector<KeyRule> &rules, int frame, int vk)
{
    // The first rule that covers the frame and lists the key ends the search, so a key named
    // twice, or in overlapping rules, changes nothing.
    for (const KeyRule &r : rules)
        if (frame >= r.from && frame <= r.to)
            for (int k : r.keys)
                if (k == vk)
                    return true;
    return false;
}
