// run_archive.h - the archive a run reads when files stand in for members:
// a level file run with the archive's palette, tables and pictures, or
// palette and light-table files in place of the archive's.
//
// The members of the archive with those put in are held in an anonymous
// in-memory file that the archive reader opens by its /proc path (pak_set_path),
// so nothing is left on disk.
#pragma once

#include <string>

#include "tools/common/colour_tables.h"

// Makes the run's archive from the archive at `pak` ("": the default one,
// see pak_set_path), the colour files of
// `colours` (none named: the archive's) and the level file `level_file`
// ("": none), and points the archive reader at it. The level file runs under
// its file name (level_0.bsp when that name cannot be a member's), which
// `level_name` receives. Failures end the process: the archive or the level
// file unreadable are the run's fatal errors ("Unable to read RESOURCE.PAK
// header!", "Unable to read map file!"), after a line naming the file; bad
// colour files or an archive that cannot be built or held end it with status
// 1 after a line saying why.
void run_archive_make(const std::string &pak, const ColourSources &colours, const std::string &level_file,
                      std::string &level_name);

// True when `colours` names any file.
bool colour_sources_given(const ColourSources &colours);
