// Every real WAV clip loads through the archive into a sound buffer and plays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "tests/support/temp_pak.h"
#include "tests/support/testdata.h"

namespace {

TEST(RealSound, EveryClipLoadsAndPlays)
{
    std::vector<PakMember> members;
    // Every .wav in the folder becomes an archive member under its file name, which is the name
    // sound_load is given below.
    for (const auto &entry : std::filesystem::directory_iterator(testdata_path("librequake")))
        if (entry.path().extension() == ".wav")
            members.push_back({entry.path().filename().string(), file_bytes(entry.path().string())});
    ASSERT_FALSE(members.empty()) << "no clips in " << testdata_path("librequake");
    settings_reset();
    // The switch is set before sound_init and sound_load. With it off they do nothing, and
    // sound_load returns -1, which the check below rejects.
    Settings.sound = 1;
    // Clearing the headless device and the clip table first means the final event count holds only
    // this test's plays.
    headless_reset();
    sound_reset();
    ASSERT_EQ(install_pak(members), 0);
    ASSERT_EQ(sound_init(), 1);
    for (const PakMember &m : members) {
        SCOPED_TRACE(m.name);
        const SoundBuffer buffer = sound_load(m.name.c_str());
        // 0 would mean the member was missing or is not a usable WAV.
        ASSERT_GT(buffer, 0);
        ASSERT_NE(headless_sound_samples(buffer), nullptr);
        EXPECT_FALSE(headless_sound_samples(buffer)->empty());
        EXPECT_EQ(sound_play(buffer), 1);
    }
    // Expects exactly one event for each clip played.
    EXPECT_EQ(headless_sound_events().size(), members.size());
    sound_reset();
    settings_reset();
}

} // namespace
