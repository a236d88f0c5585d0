// qvassets --from the real data folder: its palette, colour map, clips and
// levels are taken, the rest is made (tests/support/qvassets_checks.h).
#include "tests/support/qvassets_checks.h"
#include "tests/support/testdata.h"

namespace {

TEST(RealImport, TakesTheTestDataAndFillsInTheRest)
{
    for (const char *file : {"librequake/palette.lmp", "librequake/colormap.lmp", "librequake/shotgn2.wav",
                             "librequake/plyrjmp8.wav", "librequake/suck1.wav", "librequake/talk.wav"})
        QV_NEED_TESTDATA_FILE(file);
    expect_import_of_data_folder(testdata_dir());
}

} // namespace
