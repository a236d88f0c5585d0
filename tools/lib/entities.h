// entities.h - the entity text of a level (tools only).
//
// The text is a sequence of blocks `{ "key" "value" ... }`. Keys and values
// are quoted strings without escapes; `//` starts a comment up to the end of
// the line outside strings.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Entity = std::vector<std::pair<std::string, std::string>>;

// Parses the entity text. False, with `error` set (and the entities before the
// fault kept in `out`), when the text is malformed.
bool entities_parse(std::string_view text, std::vector<Entity> &out, std::string &error);

// The value of `key` in the entity, or null.
const std::string *entity_value(const Entity &entity, std::string_view key);

// Where the player starts: the first entity of class info_player_start.
struct PlayerStart {
    float origin[3]; // file coordinates (z up)
    float angle;     // degrees about the vertical axis, 0 = +x; 0 when absent
};
// False when there is no such entity or its origin is not three numbers.
bool find_player_start(const std::vector<Entity> &entities, PlayerStart &out);
