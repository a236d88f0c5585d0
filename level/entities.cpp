/*
 * Parses entity text into ordered key/value lists and derives the player's start from it. A Cursor
 * walks the text, skipping blanks and `//` comments and reading quoted strings; entities_parse
 * builds one Entity per brace block. find_player_start takes the first info_player_start and
 * checks its origin and angle. player_start_eye turns that into an engine eye position and
 * heading. level_find_player_start ties these steps to the loaded level, logging problems through
 * diag.
 */
#include "level/entities.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "level/level.h"
#include "shell/fatal.h"

namespace {

struct Cursor {
    std::string_view text;
    size_t pos = 0;

    // Skips white space and comments; false at the end of the text.
    bool skip()
    {
        while (pos < text.size()) {
            char c = text[pos];
            // A lone '/' is not a comment, so the caller sees it and reports it as unexpected.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                pos++;
            } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
                while (pos < text.size() && text[pos] != '\n')
                    pos++;
            } else {
                return true;
            }
        }
        return false;
    }

    bool quoted(std::string &out)
    {
        if (pos >= text.size() || text[pos] != '"')
            return false;
        // There are no escapes: a string ends at the next quote. A string with no closing quote
        // fails, and pos is left unchanged.
        size_t end = text.find('"', pos + 1);
        if (end == std::string_view::npos)
            return false;
        out.assign(text.substr(pos + 1, end - pos - 1));
        pos = end + 1;
        return true;
    }
};

} // namespace

bool entities_parse(std::string_view text, std::vector<Entity> &out, std::string &error)
{
    out.clear();
    // The level's copy ends with a NUL; nothing after it counts.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    Cursor cur{text};
    while (cur.skip()) {
        if (text[cur.pos] != '{') {
            // Anything outside a block but a brace is an error. Entities already pushed stay in
            // `out`.
            error = "expected '{' at byte " + std::to_string(cur.pos);
            return false;
        }
        cur.pos++;
        Entity entity;
        for (;;) {
            if (!cur.skip()) {
                error = "entity not closed at the end of the text";
                return false;
            }
            if (text[cur.pos] == '}') {
                cur.pos++;
                break;
            }
            std::string key, value;
            if (!cur.quoted(key)) {
                error = "expected a quoted key at byte " + std::to_string(cur.pos);
                return false;
            }
            // A key without a value is an error, including a key that ends the text.
            if (!cur.skip() || !cur.quoted(value)) {
                error = "expected a quoted value for \"" + key + "\"";
                return false;
            }
            // Duplicate keys are all kept in text order; entity_value returns the first.
            entity.emplace_back(std::move(key), std::move(value));
        }
        out.push_back(std::move(entity));
    }
    return true;
}

const std::string *entity_value(const Entity &entity, std::string_view key)
{
    for (const auto &[k, v] : entity)
        if (k == key)
            return &v;
    return nullptr;
}

bool find_player_start(const std::vector<Entity> &entities, PlayerStart &out, std::string *why)
{
    auto refuse = [&](const std::string &reason) {
        if (why)
            *why = reason;
        return false;
    };
    for (const Entity &entity : entities) {
        const std::string *classname = entity_value(entity, "classname");
        if (!classname || *classname != "info_player_start")
            continue;
        const std::string *origin = entity_value(entity, "origin");
        if (!origin)
            return refuse("info_player_start has no origin");
        float x, y, z;
        // The extra %c catches trailing text: "1 2 3 x" scans four fields and is refused. Fewer
        // than three numbers are refused too.
        char extra;
        if (std::sscanf(origin->c_str(), "%f %f %f %c", &x, &y, &z, &extra) != 3 || !std::isfinite(x) ||
            !std::isfinite(y) || !std::isfinite(z))
            return refuse("info_player_start origin \"" + *origin + "\" is not three finite numbers");
        out.origin[0] = x;
        out.origin[1] = y;
        out.origin[2] = z;
        out.angle = 0;
        if (const std::string *angle = entity_value(entity, "angle")) {
            char *end = nullptr;
            out.angle = std::strtof(angle->c_str(), &end);
            // Only the absence of any number is refused; text after a valid number, as in "90deg",
            // is accepted as 90.
            if (end == angle->c_str() || !std::isfinite(out.angle))
                return refuse("info_player_start angle \"" + *angle + "\" is not a finite number");
        }
        return true;
    }
    // An empty reason tells the caller there was no start at all, not a faulty one.
    return refuse(""); // none: nothing wrong with the text
}

void player_start_eye(const PlayerStart &start, float eye[3], float *yaw)
{
    eye[0] = start.origin[0];
    // File z up becomes engine y down. For example, origin (10, 20, 30) gives the eye (10, -52,
    // 20).
    eye[1] = -start.origin[2] - PLAYER_START_EYE_HEIGHT; // engine y grows downwards
    eye[2] = start.origin[1];
    *yaw = 250.0f - start.angle * 1000.0f / 360.0f;
}

bool level_find_player_start(PlayerStart &out)
{
    if (!level.loaded || !level.entities)
        return false;
    std::vector<Entity> entities;
    std::string error;
    // A parse failure is only logged. The entities parsed before the fault are still searched.
    if (!entities_parse(level.entities, entities, error))
        diag("entity text: %s; reading the entities before it", error.c_str());
    std::string why;
    if (find_player_start(entities, out, &why))
        return true;
    // why is empty when there is no start at all, so only an unusable start is reported.
    if (!why.empty())
        diag("%s", why.c_str());
    return false;
}
