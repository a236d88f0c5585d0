// The archive reader: lookup, loading, and malformed archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>

#include "assets/bytes.h"
#include "assets/pak.h"
#include "tests/support/temp_pak.h"

namespace {

// Offset of the name field of entry `i` (the header is record 0).
size_t entry_at(int i) { return size_t(PAK_ENTRY_SIZE) * size_t(i + 1); }

// Result of one pak_load call: data is a buffer the caller frees with std::free, size the length
// written through the out-parameter.
struct Loaded {
    uint8_t *data;
    uint32_t size;
    // A null buffer prints as <null>, so a failed lookup shows up as a text mismatch instead of a
    // crash.
    std::string text() const { return data ? std::string(reinterpret_cast<char *>(data), size) : "<null>"; }
};

Loaded load(const char *name)
{
    // 12345 is a sentinel; the not-found checks expect 0, which shows pak_load writes the size
    // even when it fails.
    Loaded l{nullptr, 12345};
    l.data = pak_load(name, &l.size);
    return l;
}

TEST(PakLookup, IgnoresAsciiCaseOnlyAndWholeNames)
{
    // Names match ignoring ASCII case only; a name one letter shorter or longer, or with a
    // trailing blank, must not match.
    ASSERT_EQ(install_pak({{"game palette.pal", bytes_of("PAL")},
                           {"window (quit).bsh", bytes_of("QUIT")},
                           {"[x]", bytes_of("BRACKET")}}),
              0);
    struct Case { const char *query; const char *expect; };
    const Case cases[] = {
        {"game palette.pal", "PAL"},
        {"GAME PALETTE.PAL", "PAL"},
        {"Window (Quit).BSH", "QUIT"},
        {"game palette.pa", nullptr},   // one letter missing
        {"game palette.pal ", nullptr}, // trailing blank
        {"game palette.pall", nullptr},
        {"", nullptr},
        {"{x}", nullptr}, // '{' is '[' + 0x20 but not a letter: no folding
    };
    for (const Case &c : cases) {
        // Cleared before each query so a code left by an earlier call cannot satisfy the not-found
        // check.
        pak_error = 0;
        Loaded l = load(c.query);
        if (c.expect) {
            EXPECT_EQ(l.text(), c.expect) << c.query;
        } else {
            EXPECT_EQ(l.data, nullptr) << c.query;
            EXPECT_EQ(l.size, 0u) << c.query;
            EXPECT_EQ(pak_error, PAK_ERR_NOT_FOUND) << c.query;
        }
        std::free(l.data);
    }
    // A null name yields null.
    EXPECT_EQ(pak_load(nullptr), nullptr);
}

TEST(PakLookup, FirstMatchInDirectoryOrderWins)
{
    std::vector<uint8_t> bytes = build_pak({{"one", bytes_of("first")}, {"two", bytes_of("second")}});
    // ONE overwrites exactly the three letters of two and keeps its terminator, so entry 1 becomes
    // a case-only duplicate of entry 0 and lookup must return entry 0's data.
    std::memcpy(bytes.data() + entry_at(1), "ONE", 3); // now a repeat of entry 0, ignoring case
    ASSERT_EQ(install_pak_bytes(bytes), 0);
    Loaded l = load("One");
    EXPECT_EQ(l.text(), "first");
    std::free(l.data);
}

TEST(PakLoad, TwoLoadsAreIndependentCopies)
{
    ASSERT_EQ(install_pak({{"a.bin", bytes_of("abcdef")}}), 0);
    Loaded a = load("a.bin");
    Loaded b = load("a.bin");
    ASSERT_NE(a.data, nullptr);
    ASSERT_NE(b.data, nullptr);
    EXPECT_NE(a.data, b.data);
    // A write through one buffer must not show in the other, so each load makes its own
    // allocation.
    a.data[0] = 'X';
    EXPECT_EQ(b.text(), "abcdef");
    std::free(a.data);
    std::free(b.data);
}

TEST(PakLoad, EmptyMemberIsAValidEmptyBuffer)
{
    // An empty member must give a non-null zero-length buffer, distinct from the null that means
    // not found.
    ASSERT_EQ(install_pak({{"empty", {}}, {"after", bytes_of("x")}}), 0);
    Loaded l = load("empty");
    EXPECT_NE(l.data, nullptr);
    EXPECT_EQ(l.size, 0u);
    std::free(l.data);
}

TEST(PakLoad, NoEntriesFindsNothing)
{
    // An archive with zero entries installs successfully, and every lookup then reports not found.
    ASSERT_EQ(install_pak({}), 0);
    EXPECT_EQ(pak_entry_count, 0);
    EXPECT_EQ(pak_load("anything"), nullptr);
    EXPECT_EQ(pak_error, PAK_ERR_NOT_FOUND);
}

TEST(PakLoad, MemberOutsideTheFileFailsWithoutReading)
{
    // Member "m" holds 4 bytes at the end of the file.
    struct Case { const char *what; int64_t offset_delta; uint32_t size; };
    const Case cases[] = {
        {"size one past the end", 0, 5},
        {"offset past the end", 5, 0},
        {"size near 4 GiB", 0, 0xFFFFFFF0u},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = build_pak({{"m", bytes_of("data")}});
        // rec points just past entry 0's name: the member's offset is at rec and its size at rec +
        // 4, both little-endian 32-bit.
        uint8_t *rec = bytes.data() + entry_at(0) + PAK_NAME_SIZE;
        // Since the 4 bytes end the file, delta 5 puts the offset one byte beyond the end.
        write_u32le(rec, uint32_t(read_u32le(rec) + c.offset_delta));
        write_u32le(rec + 4, c.size);
        ASSERT_EQ(install_pak_bytes(bytes), 0) << c.what;
        Loaded l = load("m");
        EXPECT_EQ(l.data, nullptr) << c.what;
        EXPECT_EQ(l.size, 0u) << c.what;
        // Each range failure reports PAK_ERR_IO and leaves data null and size 0.
        EXPECT_EQ(pak_error, PAK_ERR_IO) << c.what;
    }
    // Offset and size each inside the file, but their sum wraps 32 bits.
    std::vector<uint8_t> bytes = build_pak({{"m", bytes_of("data")}});
    // Size 0xFFFFFFFF plus offset o wraps to o - 1 in 32 bits, which is inside the file, so this
    // passes only if the range check does not wrap.
    write_u32le(bytes.data() + entry_at(0) + PAK_NAME_SIZE + 4, 0xFFFFFFFFu);
    ASSERT_EQ(install_pak_bytes(bytes), 0);
    EXPECT_EQ(pak_load("m"), nullptr);
    EXPECT_EQ(pak_error, PAK_ERR_IO);
}

TEST(PakDirectory, MissingFileFails)
{
    pak_set_path(temp_path("does-not-exist.pak").c_str());
    EXPECT_EQ(pak_read_directory(), -1);
    EXPECT_EQ(pak_error, PAK_ERR_IO);
}

// What cannot be opened as an archive is said once, on stderr, with the path
// and the reason.
TEST(PakDirectory, EachFailureSaysWhatAndWhere)
{
    // A directory at the archive path gives the not-a-regular-file case.
    const std::string folder = temp_path("a_folder");
    std::filesystem::create_directories(folder);
    struct Case {
        std::string path;
        const char *reason;
    };
    // 100 zero bytes fall short of the 264-byte header; 300 bytes of 'x' are long enough but lack
    // the signature.
    const Case cases[] = {
        {folder, "not a regular file"},
        {temp_path("missing.pak"), "No such file or directory"},
        {write_temp_file(std::vector<uint8_t>(100, 0), "short.pak"), "archive header is truncated (100 bytes, 264 needed)"},
        {write_temp_file(std::vector<uint8_t>(300, 'x'), "bad.pak"), "not a resource archive"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        pak_set_path(c.path.c_str());
        // stderr is captured around the read; the newline count checks that the failure is
        // reported on exactly one line.
        testing::internal::CaptureStderr();
        EXPECT_EQ(pak_read_directory(), -1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.path + ": " + c.reason), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST(PakDirectory, MalformedArchivesFailCleanly)
{
    // Three entries, so the valid directory size is four 264-byte records counting the header; the
    // size cases below are off from that by one record or one byte.
    const std::vector<uint8_t> good = build_pak({{"a", bytes_of("aaaa")}, {"b", bytes_of("bb")}, {"c", {}}});
    struct Case {
        const char *what;
        size_t keep;        // bytes of the good archive kept
        uint32_t count;     // entry count written into the header (~0u = unchanged)
        uint32_t dir_size;  // directory size written into the header (~0u = unchanged)
        const char *signature; // written over the start of the header when set
        int32_t code;
    };
    // ~0u marks a header field to leave as built.
    const uint32_t same = ~0u;
    const size_t all = good.size();
    // The two signature cases show the check is case-sensitive and needs the terminator right
    // after the signature; the last case is the largest count whose size 264 * (count + 1) still
    // fits in 32 bits, so the header passes and the read fails for lack of bytes.
    const Case cases[] = {
        {"empty file", 0, same, same, nullptr, PAK_ERR_IO},
        {"truncated header", 100, same, same, nullptr, PAK_ERR_IO},
        {"upper-case signature", all, same, same, "RESOURCE.PAK", PAK_ERR_SIGNATURE},
        {"signature without terminator", all, same, same, "resource.pakx", PAK_ERR_SIGNATURE},
        {"short directory", 264 * 3 + 10, same, same, nullptr, PAK_ERR_IO},
        {"directory size too small", all, same, 264 * 3, nullptr, PAK_ERR_DIRECTORY},
        {"directory size too large", all, same, 264 * 5, nullptr, PAK_ERR_DIRECTORY},
        {"directory size not whole entries", all, same, 264 * 4 + 1, nullptr, PAK_ERR_DIRECTORY},
        // 264 * (2^29 + 2) wraps to 264 * 2 in 32 bits.
        {"count that wraps the size", all, (1u << 29) + 1, 264 * 2, nullptr, PAK_ERR_DIRECTORY},
        {"largest count, matching size", all, 0xF83E0Eu, 264u * 0xF83E0Fu, nullptr, PAK_ERR_IO},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        // For keep equal to all the bytes this leaves the archive whole; header fields are
        // overwritten only afterwards.
        bytes.resize(c.keep);
        // The count sits right after the signature field at PAK_NAME_SIZE, and the directory size
        // 4 bytes later.
        if (c.count != same)
            write_u32le(bytes.data() + PAK_NAME_SIZE, c.count);
        if (c.dir_size != same)
            write_u32le(bytes.data() + PAK_NAME_SIZE + 4, c.dir_size);
        if (c.signature)
            std::memcpy(bytes.data(), c.signature, std::strlen(c.signature));

        ASSERT_EQ(install_pak_bytes(good), 0); // a directory that must not survive
        // Cleared so the code checked comes from this install alone.
        pak_error = 0;
        EXPECT_EQ(install_pak_bytes(bytes), -1) << c.what;
        EXPECT_EQ(pak_error, c.code) << c.what;
        // A failed read must leave no entries, no directory and nothing loadable from the archive
        // installed just before it.
        EXPECT_EQ(pak_entry_count, 0) << c.what;
        EXPECT_EQ(pak_directory, nullptr) << c.what;
        EXPECT_EQ(pak_load("a"), nullptr) << c.what;
    }
}

TEST(PakDirectory, UnterminatedNameIsBoundedAndNeverMatches)
{
    std::vector<uint8_t> bytes = build_pak({{"x", bytes_of("cut")}, {"ok", bytes_of("fine")}});
    // Fills entry 0's whole name field, leaving no terminator in it.
    std::memset(bytes.data() + entry_at(0), 'n', PAK_NAME_SIZE);
    ASSERT_EQ(install_pak_bytes(bytes), 0);
    ASSERT_EQ(pak_entry_count, 2);
    // The stored name is cut to PAK_NAME_SIZE - 1 characters so it stays terminated.
    EXPECT_EQ(std::strlen(pak_directory[0].name), size_t(PAK_NAME_SIZE - 1));

    const std::string cut(PAK_NAME_SIZE - 1, 'n');
    const std::string full(PAK_NAME_SIZE, 'n');
    EXPECT_EQ(pak_load(cut.c_str()), nullptr);
    EXPECT_EQ(pak_load(full.c_str()), nullptr);
    EXPECT_EQ(pak_error, PAK_ERR_NOT_FOUND);
    // The next entry still loads, so the bad name does not disturb parsing of later records.
    Loaded l = load("ok");
    EXPECT_EQ(l.text(), "fine");
    std::free(l.data);
}

} // namespace
