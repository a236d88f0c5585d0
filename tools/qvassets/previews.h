// previews.h - qvassets --png-dir.
#pragma once

#include <filesystem>
#include <string>

#include "content/content.h"

// Writes into `dir` (made when missing) every picture of `content` as a PNG
// in the archive's palette (transparent pixels magenta), the font as a sheet,
// the palette, the light table, and 320 x 200 screens with the logos,
// windows, text and weapon frames where the game places them. False, with
// `error` set, when a file cannot be written.
bool write_previews(const Content &content, const std::filesystem::path &dir, std::string &error);
