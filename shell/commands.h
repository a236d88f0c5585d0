// commands.h - the console's command interpreter and the paged listing of
// the archive directory.
//
// A command is one word, some followed by one argument word; the word is
// matched after lower-casing, the argument keeps its case.
#pragma once

#include "platform/memory_status.h"

// The help document the console opens, by name, and the path it is opened
// from: the working directory's, else the installed one (platform/data_files.h).
extern const char *const HELP_FILE;
const char *help_file_path();

extern int listing_active;     // 1 while the directory listing waits for keys
extern int listing_position;   // index of the next directory entry to show
extern int listing_page_lines; // entries shown on the current page, minus one

constexpr int LISTING_PAGE = 14; // entries per page

// Interprets console line 15 (when a line was entered and no listing runs).
void console_command();

// Shows the next page of the directory listing (when one runs and a key was
// typed since the last page).
void listing_next_page();

// Writes the seven lines of the memory report for `status`.
void memory_report(const MemoryStatus &status);

// The gamma argument as a number into *gamma: leading blanks skipped, text
// after the number ignored, always read with '.' as the decimal point,
// whatever the locale. False, *gamma untouched, when the text does not start
// with a number. `end` (when given) receives where the number ends (`text`
// itself when there is none).
bool parse_gamma(const char *text, float *gamma, const char **end = nullptr);

// Chooses the level the run starts on, as `map NAME` does: a name that is not
// in the archive is still chosen, with a warning line on the console.
void choose_level(const char *name);

// Back to no listing (tests).
void commands_reset();
