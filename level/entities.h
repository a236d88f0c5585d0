// entities.h - the entity text of a level, and where the player starts.
//
// The text is a sequence of blocks `{ "key" "value" ... }`. Keys and values
// are quoted strings without escapes (a value may hold braces); `//` starts a
// comment up to the end of the line outside strings. The game, the tools and
// the tests all read entities through this one parser.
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
// False when there is no such entity (`why` empty), or when its origin is not
// three finite numbers or its angle not one (`why` says which).
bool find_player_start(const std::vector<Entity> &entities, PlayerStart &out, std::string *why = nullptr);

// The eye stands this far above the start's origin (the usual convention of
// levels: the origin is the middle of a standing player).
constexpr float PLAYER_START_EYE_HEIGHT = 22.0f;

// The eye of a start in engine coordinates, and its heading in angle units
// (angle 90, looking along the file's +y, is heading 0).
void player_start_eye(const PlayerStart &start, float eye[3], float *yaw);

// The loaded level's player start. False (with a one-line diagnostic when the
// start is there but unusable) when it has none.
bool level_find_player_start(PlayerStart &out);
