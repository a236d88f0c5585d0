// data_files.h - where the program's data files are found.
//
// A data file named by its bare name ("resource.pak", "quintavel.hlp") is
// taken from the working directory whenever something of that name is there,
// as it always was. Only when nothing of that name exists there is it looked
// for in the installed data folder: first the one beside the program
// (<prefix>/bin/../share/quintavel, so that an install moved to another
// prefix still finds its own data), then the folder the build was configured
// to install into (QV_DATADIR). When it is in neither, the bare name is kept,
// so that the reader's message names the file as before.
#pragma once

#include <cstddef>

// Writes the path to open for `name` into `out` (at most `size` bytes with
// the terminator). A path that would not fit is never chosen: the bare name
// is kept instead (and cut to fit, when even that is too long).
void data_file_locate(const char *name, char *out, size_t size);

// The installed data folders, in the order they are tried (for messages and
// tests): `index` 0 beside the program, 1 the configured one. Null past the
// last one or when that folder is unknown.
const char *data_folder(int index);
