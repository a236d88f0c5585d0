// pak_writer.cpp - building and checking resource archives.
#include "tools/common/pak_writer.h"

#include "assets/bytes.h"
#include "assets/pak.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "tools/common/file_write.h"

namespace {

// sizeof counts the terminating zero, so the check compares 13 bytes and a longer name that starts
// the same way fails.
constexpr char SIGNATURE[] = "resource.pak";

// Lowercases ASCII letters only, for the duplicate-name check; other bytes stay as they are.
std::string folded(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Fills one directory record: the name zero-padded, then two little-endian 32-bit fields. The
// header uses them for count and directory size, a member record for offset and size. The name
// must be shorter than PAK_NAME_SIZE so a terminator remains.
void put_record(uint8_t *at, const std::string &name, uint32_t a, uint32_t b)
{
    std::memset(at, 0, PAK_ENTRY_SIZE);
    std::memcpy(at, name.data(), name.size());
    write_u32le(at + PAK_NAME_SIZE, a);
    write_u32le(at + PAK_NAME_SIZE + 4, b);
}

// Deleter so the file is closed on every return path.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Opens `path` for reading when it is a regular file, with its size: only a
// regular file has a size to trust (a device or a pipe could stream for
// ever). Null, with `error` set, otherwise.
std::unique_ptr<std::FILE, FileCloser> open_regular_file(const std::string &path, uint64_t *size, std::string &error)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // fstat on the opened stream, not stat on the path, so the type and size checked belong to the
    // file actually read.
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return nullptr;
    }
    *size = uint64_t(st.st_size);
    return f;
}

} // namespace

bool pak_build(std::span<const PakMember> members, std::vector<uint8_t> &out, std::string &error)
{
    out.clear();
    // Starts with the directory: one record for the header plus one per member, e.g. 3 members
    // give 264 * 4 = 1056 bytes before the first member's data.
    uint64_t total = uint64_t(PAK_ENTRY_SIZE) * (uint64_t(members.size()) + 1);
    std::unordered_set<std::string> seen;
    for (const PakMember &m : members) {
        std::string why;
        if (!pak_member_name_valid(m.name, why)) {
            error = "member name \"" + pak_name_printable(m.name) + "\" " + why;
            return false;
        }
        // insert reports in .second whether the folded name is new, so "Map.bsp" after "map.bsp"
        // is refused.
        if (!seen.insert(folded(m.name)).second) {
            error = "member name \"" + m.name + "\" repeats an earlier name (names ignore case)";
            return false;
        }
        total += m.bytes.size();
        // Checked after each member, so the 64-bit running total never wraps and the 32-bit casts
        // below stay exact.
        if (total > UINT32_MAX) {
            error = "archive would exceed 4 GiB, beyond 32-bit offsets";
            return false;
        }
    }

    out.assign(size_t(total), 0);
    uint32_t dir_size = uint32_t(uint64_t(PAK_ENTRY_SIZE) * (members.size() + 1));
    put_record(out.data(), SIGNATURE, uint32_t(members.size()), dir_size);
    uint32_t offset = dir_size;
    for (size_t i = 0; i < members.size(); i++) {
        const PakMember &m = members[i];
        // Member data follow the directory back to back in the order given; an empty member shares
        // its offset with the next one.
        put_record(out.data() + PAK_ENTRY_SIZE * (i + 1), m.name, offset, uint32_t(m.bytes.size()));
        // An empty vector's data() may be null, which memcpy must not get even with size 0.
        if (!m.bytes.empty())
            std::memcpy(out.data() + offset, m.bytes.data(), m.bytes.size());
        offset += uint32_t(m.bytes.size());
    }
    return true;
}

bool pak_write(const std::string &path, std::span<const PakMember> members, std::string &error)
{
    std::vector<uint8_t> bytes;
    if (!pak_build(members, bytes, error))
        return false;
    return file_write_whole(path, bytes, error);
}

bool pak_member_name_valid(std::string_view name, std::string &why)
{
    // The name needs room for its terminating zero in the PAK_NAME_SIZE-byte field, hence >=.
    if (name.empty() || name.size() >= size_t(PAK_NAME_SIZE)) {
        why = "must be 1 to 255 bytes long";
        return false;
    }
    for (char c : name)
        if (c < ' ' || c > '~' || c == '/' || c == '\\') {
            why = "may hold only printable ASCII characters other than / and \\";
            return false;
        }
    if (name == "." || name == "..") {
        why = "cannot be . or ..";
        return false;
    }
    return true;
}

std::string pak_name_printable(std::string_view name)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a printed \x sequence always stands for one byte and
        // never for the name's own characters; a tab prints as \x09.
        if (b >= ' ' && b <= '~' && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

bool pak_check(std::span<const uint8_t> archive, std::string &error)
{
    // For an image held whole, its own size is the file size.
    return pak_check_head(archive, archive.size(), error);
}

bool pak_check_file(const std::string &path, std::string &error)
{
    uint64_t file_size = 0;
    std::unique_ptr<std::FILE, FileCloser> f = open_regular_file(path, &file_size, error);
    if (!f)
        return false;
    // The header, then the directory it announces (never more than the file).
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(file_size, PAK_ENTRY_SIZE)));
    // A file shorter than a header leaves head short, which pak_check_head then reports as
    // truncated.
    if (!head.empty() && std::fread(head.data(), 1, head.size(), f.get()) != head.size()) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // The directory is read further only when its announced size is larger than the header and
    // fits the file; otherwise pak_check_head finds the fault from the header alone, so the memory
    // read never exceeds the file's size.
    if (head.size() == size_t(PAK_ENTRY_SIZE)) {
        const uint64_t dir_size = read_u32le(head.data() + PAK_NAME_SIZE + 4);
        if (dir_size > head.size() && dir_size <= file_size) {
            const size_t at = head.size();
            head.resize(size_t(dir_size));
            if (std::fread(head.data() + at, 1, head.size() - at, f.get()) != head.size() - at) {
                error = "cannot read " + path + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    if (!pak_check_head(head, file_size, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool pak_check_head(std::span<const uint8_t> archive, uint64_t file_size, std::string &error)
{
    // file_size bounds the members; archive.size() bounds what can be read here, and both must
    // hold a header.
    if (file_size < uint64_t(PAK_ENTRY_SIZE) || archive.size() < size_t(PAK_ENTRY_SIZE)) {
        error = "header is truncated (" + std::to_string(file_size) + " bytes, 264 needed)";
        return false;
    }
    if (std::memcmp(archive.data(), SIGNATURE, sizeof SIGNATURE) != 0) {
        error = "signature is not \"resource.pak\"";
        return false;
    }
    uint32_t count = read_u32le(archive.data() + PAK_NAME_SIZE);
    uint32_t dir_size = read_u32le(archive.data() + PAK_NAME_SIZE + 4);
    // In 64 bits so count + 1 cannot wrap; e.g. count 2 needs a directory size of 792.
    uint64_t expected = uint64_t(PAK_ENTRY_SIZE) * (uint64_t(count) + 1);
    if (expected != dir_size) {
        error = "directory size " + std::to_string(dir_size) + " does not match " + std::to_string(count) +
                " entries (" + std::to_string(expected) + " expected)";
        return false;
    }
    // After this every record read below lies inside archive.
    if (expected > file_size || expected > archive.size()) {
        error = "directory of " + std::to_string(count) + " entries runs past the end of the file";
        return false;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *rec = archive.data() + PAK_ENTRY_SIZE * (uint64_t(i) + 1);
        // strnlen stops at the field's end, so a name filling all PAK_NAME_SIZE bytes has no
        // terminator.
        size_t len = strnlen(reinterpret_cast<const char *>(rec), PAK_NAME_SIZE);
        if (len == size_t(PAK_NAME_SIZE)) {
            error = "entry " + std::to_string(i) + ": name has no terminating zero";
            return false;
        }
        std::string name(reinterpret_cast<const char *>(rec), len);
        uint32_t offset = read_u32le(rec + PAK_NAME_SIZE);
        uint32_t size = read_u32le(rec + PAK_NAME_SIZE + 4);
        // Members lie beyond the directory, so their bounds are checked against the whole file's
        // size, not against head.
        if (!range_inside(offset, size, file_size)) {
            error = "member \"" + name + "\" (offset " + std::to_string(offset) + ", size " + std::to_string(size) +
                    ") runs past the end of the file (" + std::to_string(file_size) + " bytes)";
            return false;
        }
    }
    return true;
}

bool pak_file_read(const std::string &path, std::vector<uint8_t> &out, std::string &error, uint64_t max_bytes)
{
    out.clear();
    uint64_t file_size = 0;
    std::unique_ptr<std::FILE, FileCloser> f = open_regular_file(path, &file_size, error);
    if (!f)
        return false;
    // Checked before the resize, so an oversized file allocates nothing.
    if (file_size > max_bytes) {
        error = path + ": " + std::to_string(file_size) + " bytes, more than the " + std::to_string(max_bytes) +
                " this reads";
        return false;
    }
    out.resize(size_t(file_size));
    // A read shorter than the size fstat gave means either a read error or a file that shrank,
    // told apart by ferror.
    const size_t n = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f.get());
    if (n != out.size() || std::ferror(f.get())) {
        error = "cannot read " + path + ": " + (std::ferror(f.get()) ? std::strerror(errno) : "the file shrank");
        // Nothing partial is left in out on failure.
        out.clear();
        return false;
    }
    return true;
}
