// WAV clips: the chunk walk, loading from the archive and the sound switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "platform/headless.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "support/temp_pak.h"
#include "tests/support/project_data.h"

namespace {

// One chunk as riff() writes it; a non-negative declared value is written as the size field in
// place of the body's length, so a case can claim 1000 bytes for a five-byte body and make the
// walk run past the end.
struct Chunk {
    std::string tag;
    std::vector<uint8_t> body;
    int64_t declared = -1; // size field; -1 = the body's size
};

// Builds a PCM "fmt " body: format tag 1, one channel, 11025 Hz, 11025 bytes a second, block align
// 1, 8 bits. The resize cuts it short (13 or 14 bytes) or pads it with zeros.
std::vector<uint8_t> pcm_format(size_t size = 16)
{
    std::vector<uint8_t> f(16, 0);
    write_u16le(f.data(), 1);
    write_u16le(f.data() + 2, 1);
    write_u32le(f.data() + 4, 11025);
    write_u32le(f.data() + 8, 11025);
    write_u16le(f.data() + 12, 1);
    write_u16le(f.data() + 14, 8);
    f.resize(size);
    return f;
}

// RIFF/WAVE bytes of the chunks (odd bodies padded); riff_size overrides the
// RIFF size field when not UINT32_MAX.
std::vector<uint8_t> riff(const std::vector<Chunk> &chunks, uint32_t riff_size = UINT32_MAX)
{
    // The RIFF size field is left zero here and filled in at the end, once every chunk is in.
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk &c : chunks) {
        out.insert(out.end(), c.tag.begin(), c.tag.end());
        uint8_t size[4];
        write_u32le(size, c.declared < 0 ? uint32_t(c.body.size()) : uint32_t(c.declared));
        out.insert(out.end(), size, size + 4);
        out.insert(out.end(), c.body.begin(), c.body.end());
        // The pad byte is not counted in the chunk's size field, so a parser has to step to the
        // even boundary itself; the "odd chunk padded" case depends on this.
        if (c.body.size() & 1)
            out.push_back(0);
    }
    // The size excludes the "RIFF" tag and the size field itself. For example, "fmt " (8+16) plus
    // "data" (8+5+1 pad) plus the 12-byte header gives 50 bytes and a field of 42.
    write_u32le(out.data() + 4, riff_size == UINT32_MAX ? uint32_t(out.size() - 8) : riff_size);
    return out;
}

// Five bytes, an odd count, so every data chunk built from them is padded.
const std::vector<uint8_t> samples = {1, 2, 3, 4, 5};

TEST(WavParse, FindsBothChunksWhereverTheyAre)
{
    // data_size and first_sample are only checked when result is 1, and first_sample only when
    // data_size is not zero.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int result;
        uint32_t data_size; // when found
        uint8_t first_sample;
    };
    // A 14-byte fmt passes but 13 fails. A later non-empty data chunk wins over an earlier empty
    // one. In the last case a RIFF size of 4+8+16 = 28 covers only "WAVE" and the fmt chunk, which
    // leaves the data outside it.
    const std::vector<Case> cases = {
        {"plain", riff({{"fmt ", pcm_format()}, {"data", samples}}), 1, 5, 1},
        {"data first", riff({{"data", samples}, {"fmt ", pcm_format()}}), 1, 5, 1},
        {"odd chunk padded", riff({{"LIST", {9, 9, 9}}, {"fmt ", pcm_format()}, {"data", samples}}), 1, 5, 1},
        {"fmt of 14 bytes", riff({{"fmt ", pcm_format(14)}, {"data", samples}}), 1, 5, 1},
        {"fmt of 13 bytes", riff({{"fmt ", pcm_format(13)}, {"data", samples}}), 0, 0, 0},
        {"no data", riff({{"fmt ", pcm_format()}}), 0, 0, 0},
        {"no fmt", riff({{"data", samples}}), 0, 0, 0},
        {"empty data after fmt", riff({{"fmt ", pcm_format()}, {"data", {}}}), 1, 0, 0},
        {"empty data replaced", riff({{"data", {}}, {"data", {7, 8}}, {"fmt ", pcm_format()}}), 1, 2, 7},
        {"ends at both found", riff({{"fmt ", pcm_format()}, {"data", samples}, {"junk", {}, 0x7FFFFFF0}}), 1, 5, 1},
        {"not RIFF", [] { auto b = riff({{"fmt ", pcm_format()}, {"data", samples}}); b[0] = 'X'; return b; }(), 0, 0, 0},
        {"not WAVE", [] { auto b = riff({{"fmt ", pcm_format()}, {"data", samples}}); b[8] = 'X'; return b; }(), 0, 0, 0},
        {"too short", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, 0, 0, 0},
        // Sizes that run past the member's end.
        {"data past the end", riff({{"fmt ", pcm_format()}, {"data", samples, 1000}}), 0, 0, 0},
        {"fmt past the end", riff({{"fmt ", pcm_format(), 0xFFFFFFFF}}), 0, 0, 0},
        {"huge skipped chunk", riff({{"fmt ", pcm_format()}, {"junk", {}, 0xFFFFFFFF}, {"data", samples}}), 0, 0, 0},
        {"RIFF size past the end", riff({{"fmt ", pcm_format()}}, 0xFFFFFFF0), 0, 0, 0},
        {"RIFF size hides data", riff({{"fmt ", pcm_format()}, {"data", samples}}, 4 + 8 + 16), 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Each case in a buffer of exactly its size, so that a read past the
        // end is caught by the sanitizer.
        std::vector<uint8_t> exact(c.bytes);
        const uint8_t *format = nullptr, *data = nullptr;
        // Both outputs start at 99, so an expected size of 0 shows that the parse really wrote it.
        uint32_t data_size = 99, format_size = 99;
        int r = wav_parse(exact.data(), exact.size(), &format, &data, &data_size, &format_size);
        EXPECT_EQ(r, c.result) << c.what;
        if (r == 1) {
            ASSERT_NE(format, nullptr) << c.what;
            // 1 is the PCM format tag that pcm_format writes first.
            EXPECT_EQ(read_u16le(format), 1) << c.what;
            EXPECT_GE(format_size, 14u) << c.what;
            EXPECT_EQ(data_size, c.data_size) << c.what;
            // data is only read when the chunk has bytes, since an empty chunk has no first
            // sample.
            if (c.data_size) {
                EXPECT_EQ(data[0], c.first_sample) << c.what;
            }
        }
    }
}

TEST(WavParse, UnwantedOutputsAreSkipped)
{
    // The data chunk comes first and the fmt body is cut to 13 bytes, which is too short to pass.
    auto bytes = riff({{"data", samples}, {"fmt ", pcm_format(13)}});
    uint32_t size = 0;
    const uint8_t *data = nullptr;
    // The short "fmt " only fails a parse that wants the format.
    EXPECT_EQ(wav_parse(bytes.data(), bytes.size(), nullptr, &data, &size), 1);
    EXPECT_EQ(size, 5u);
    const uint8_t *format = nullptr;
    // Asking only for the format fails on the short fmt and leaves format unset.
    EXPECT_EQ(wav_parse(bytes.data(), bytes.size(), &format, nullptr, nullptr), 0);
    EXPECT_EQ(format, nullptr);
}

class SoundTest : public ::testing::Test {
protected:
    // Each test starts with settings reset but sound switched on, and with the headless platform
    // and the sound state empty.
    void SetUp() override
    {
        settings_reset();
        Settings.sound = 1;
        headless_reset();
        sound_reset();
    }
    void TearDown() override
    {
        sound_reset();
        settings_reset();
    }
};

TEST_F(SoundTest, LoadsClipsAndPlaysThem)
{
    // broken.wav carries a 13-byte fmt, which the parse rejects, so loading it later yields 0.
    ASSERT_EQ(install_pak({{"shotgn2.wav", project_member("shotgn2.wav")},
                           {"talk.wav", project_member("talk.wav")},
                           {"broken.wav", riff({{"fmt ", pcm_format(13)}, {"data", samples}})}}),
              0);
    ASSERT_EQ(sound_init(), 1);
    SoundBuffer a = sound_load("shotgn2.wav");
    // An upper-case name finds the same member.
    SoundBuffer b = sound_load("SHOTGN2.WAV");
    SoundBuffer talk = sound_load("talk.wav");
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b); // the same member twice gives two buffers
    EXPECT_GT(talk, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sound_load("missing.wav"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.wav: no such member in the archive"),
              std::string::npos);
    EXPECT_EQ(sound_load("broken.wav"), 0);
    ASSERT_NE(headless_sound_samples(talk), nullptr);
    EXPECT_FALSE(headless_sound_samples(talk)->empty());

    EXPECT_EQ(sound_play(a), 1);
    EXPECT_EQ(sound_play_looping(talk), 1);
    // Returns 1 but records nothing, which is why exactly two events are expected below.
    EXPECT_EQ(sound_play(0), 1); // a clip that failed to load plays nothing
    ASSERT_EQ(headless_sound_events().size(), 2u);
    EXPECT_EQ(headless_sound_events()[0].sound, a);
    EXPECT_EQ(headless_sound_events()[1].kind, HEADLESS_SOUND_LOOP);
}

TEST_F(SoundTest, SwitchedOffEverythingIsANoOp)
{
    // With sound off, sound_init succeeds even though the device would fail to open, and loads
    // return -1 instead of a buffer.
    Settings.sound = 0;
    headless_fail_sound_open(true);
    EXPECT_EQ(sound_init(), 1);
    EXPECT_FALSE(headless_sound_is_open());
    EXPECT_EQ(sound_load("shotgn2.wav"), -1);
    EXPECT_EQ(sound_play(-1), 1);
    EXPECT_EQ(sound_play_looping(-1), 1);
    EXPECT_TRUE(headless_sound_events().empty());
}

TEST_F(SoundTest, FailedStartRunOnSilentTouchesNoDevice)
{
    headless_fail_sound_open(true);
    EXPECT_EQ(sound_init(), 0);
    // The NO answer is queued before sound_start, so the yes/no box receives it and the run
    // switches Settings.sound to 0.
    headless_queue_answer(ANSWER_NO);
    sound_start();
    ASSERT_EQ(headless_boxes().size(), 1u);
    EXPECT_EQ(headless_boxes()[0].text, "DirectSound initialization failed! Do you want to exit?");
    EXPECT_EQ(headless_boxes()[0].kind, BOX_YES_NO);
    EXPECT_EQ(Settings.sound, 0);
    // The device comes back, but the run chose silence.
    headless_fail_sound_open(false);
    EXPECT_EQ(sound_load("talk.wav"), -1);
    EXPECT_EQ(sound_play(1), 1);
    EXPECT_EQ(headless_sound_count(), 0);
    EXPECT_TRUE(headless_sound_events().empty());
}

TEST_F(SoundTest, FailedStartAnsweredYesExitsWithOne)
{
    // The block runs in a child process; std::exit(0) is only reached if sound_start returns,
    // which would fail the expected exit code of 1.
    EXPECT_EXIT(
        {
            headless_fail_sound_open(true);
            headless_queue_answer(ANSWER_YES);
            sound_start();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
