// credits.h - the credit lines of the console and of the second splash
// screen, true of the archive that is loaded.
//
// qvassets writes the member "content origin.txt" into every archive it
// makes: one line whose first word is "generated" when the graphics and
// sounds all came from the project's own generators, or "imported" when some
// came from the user's files, then "; from your own files: " and the kinds taken from
// the user's files (levels too), if any. An archive without it (made by hand, or by another tool) is
// credited to the archive itself. The member is read, never trusted: any
// other content, a size above CONTENT_ORIGIN_MAX_SIZE or a failed read counts
// as no member.
#pragma once

#include <cstdint>

constexpr char CONTENT_ORIGIN_MEMBER[] = "content origin.txt";
constexpr char CONTENT_ORIGIN_GENERATED[] = "generated";
constexpr char CONTENT_ORIGIN_IMPORTED[] = "imported";
constexpr uint32_t CONTENT_ORIGIN_MAX_SIZE = 4096;

enum : int {
    ORIGIN_UNKNOWN,   // no usable "content origin.txt"
    ORIGIN_GENERATED, // made by quintavel's own tools
    ORIGIN_IMPORTED,  // partly the user's own files, the rest generated
};

// The origin stated by the archive whose directory was read last.
int content_origin();

// The origin stated by the bytes of a "content origin.txt" member.
int content_origin_of(const uint8_t *bytes, uint32_t size);

// The console's credit sentence (no colour code), and the second splash
// screen's first line (capitals, at most 40 characters), for `origin`.
const char *credit_sentence(int origin);
const char *credit_splash_line(int origin);
