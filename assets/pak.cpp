// pak.cpp - the resource archive reader.
//
// The archive is outside data: the header's count and size, every entry's name,
// offset and size are checked against the file before they are trusted. The
// file is opened anew for every member and closed again, so no handle stays
// open between calls.
#include "assets/pak.h"

#include <sys/stat.h>

#include "assets/bytes.h"
#include "platform/data_files.h"
#include "shell/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

PakEntry *pak_directory = nullptr;
int32_t pak_entry_count = 0;
int32_t pak_error = 0;

namespace {

constexpr char PAK_SIGNATURE[] = "resource.pak";
constexpr const char *PAK_DEFAULT_PATH = "resource.pak";

char *archive_path = nullptr; // heap copy from pak_set_path; null = default
// Where the default archive was found when the directory was last read
// without a path set: the working directory's, else the installed one.
char default_path[4096] = "resource.pak";

// One flag per entry: its stored name filled all 256 bytes with no terminator.
// Such a name was cut to 255 characters in memory, so it can never be matched
// (a lookup of the shortened text must not find it).
uint8_t *name_was_cut = nullptr;

struct File {
    std::FILE *handle;
    uint64_t size;
};

void close_file(File &f)
{
    if (f.handle)
        std::fclose(f.handle);
    f.handle = nullptr;
}

// Opens the archive and measures it. False (with code PAK_ERR_IO) on failure.
bool open_archive(File &f)
{
    f.handle = std::fopen(pak_path(), "rb");
    f.size = 0;
    if (!f.handle) {
        diag("%s: %s", pak_path(), std::strerror(errno));
        pak_error = PAK_ERR_IO;
        return false;
    }
    // A folder opens on Linux, and a device or pipe has no size to trust.
    struct stat st {};
    if (fstat(fileno(f.handle), &st) != 0 || !S_ISREG(st.st_mode)) {
        close_file(f);
        diag("%s: not a regular file", pak_path());
        pak_error = PAK_ERR_IO;
        return false;
    }
    off_t end = -1;
    if (fseeko(f.handle, 0, SEEK_END) == 0)
        end = ftello(f.handle);
    if (end < 0 || fseeko(f.handle, 0, SEEK_SET) != 0) {
        diag("%s: %s", pak_path(), std::strerror(errno));
        close_file(f);
        pak_error = PAK_ERR_IO;
        return false;
    }
    f.size = uint64_t(end);
    return true;
}

bool read_exact(std::FILE *handle, void *dst, size_t n)
{
    return n == 0 || std::fread(dst, 1, n, handle) == n;
}

void forget_directory()
{
    std::free(pak_directory);
    std::free(name_was_cut);
    pak_directory = nullptr;
    name_was_cut = nullptr;
    pak_entry_count = 0;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Equal ignoring ASCII letter case; both strings must have the same length.
// `stored` is bounded by the name field, `wanted` is any C string.
bool names_match(const char *stored, const char *wanted)
{
    size_t i = 0;
    for (; i < size_t(PAK_NAME_SIZE); i++) {
        char a = stored[i];
        char b = wanted[i];
        if (fold(a) != fold(b))
            return false;
        if (a == '\0')
            return true;
    }
    return false; // wanted is longer than any name the field can hold
}

} // namespace

void pak_set_path(const char *path)
{
    char *copy = nullptr;
    if (path) {
        size_t n = std::strlen(path);
        copy = static_cast<char *>(std::malloc(n + 1));
        if (copy)
            std::memcpy(copy, path, n + 1);
        else
            diag("out of memory for the archive path; using \"%s\"", PAK_DEFAULT_PATH);
    }
    std::free(archive_path);
    archive_path = copy;
}

const char *pak_path() { return archive_path ? archive_path : default_path; }

int pak_read_directory()
{
    if (!archive_path)
        data_file_locate(PAK_DEFAULT_PATH, default_path, sizeof default_path);
    // A failed read leaves no directory behind: stale offsets from an earlier
    // archive must not be applied to this file.
    forget_directory();

    File f;
    if (!open_archive(f))
        return -1;

    uint8_t header[PAK_ENTRY_SIZE];
    if (!read_exact(f.handle, header, sizeof header)) {
        if (std::ferror(f.handle))
            diag("%s: cannot read: %s", pak_path(), std::strerror(errno));
        else
            diag("%s: archive header is truncated (%llu bytes, %d needed)", pak_path(),
                 static_cast<unsigned long long>(f.size), PAK_ENTRY_SIZE);
        close_file(f);
        pak_error = PAK_ERR_IO;
        return -1;
    }
    // The signature and its terminator must both be there; the rest of the
    // field is padding.
    if (std::memcmp(header, PAK_SIGNATURE, sizeof PAK_SIGNATURE) != 0) {
        close_file(f);
        diag("%s: not a resource archive (bad signature)", pak_path());
        pak_error = PAK_ERR_SIGNATURE;
        return -1;
    }

    uint32_t count = read_u32le(header + PAK_NAME_SIZE);
    uint32_t dir_size = read_u32le(header + PAK_NAME_SIZE + 4);
    // Computed in 64 bits: a lying count must not wrap around to agree.
    uint64_t expected = uint64_t(PAK_ENTRY_SIZE) * (uint64_t(count) + 1);
    if (count > uint32_t(INT32_MAX) || expected != dir_size) {
        close_file(f);
        diag("%s: directory size %u does not match %u entries", pak_path(), dir_size, count);
        pak_error = PAK_ERR_DIRECTORY;
        return -1;
    }
    // Check against the file before allocating, so that a header claiming a
    // huge directory costs nothing.
    if (expected > f.size) {
        close_file(f);
        diag("%s: directory of %u entries runs past the end of the file", pak_path(), count);
        pak_error = PAK_ERR_IO;
        return -1;
    }

    size_t raw_size = size_t(count) * PAK_ENTRY_SIZE;
    uint8_t *raw = count ? static_cast<uint8_t *>(std::malloc(raw_size)) : nullptr;
    PakEntry *entries = count ? static_cast<PakEntry *>(std::calloc(count, sizeof(PakEntry))) : nullptr;
    uint8_t *cut = count ? static_cast<uint8_t *>(std::calloc(count, 1)) : nullptr;
    if (count && (!raw || !entries || !cut)) {
        std::free(raw);
        std::free(entries);
        std::free(cut);
        close_file(f);
        pak_error = PAK_ERR_MEMORY;
        return -1;
    }
    if (!read_exact(f.handle, raw, raw_size)) {
        std::free(raw);
        std::free(entries);
        std::free(cut);
        close_file(f);
        diag("%s: directory is truncated", pak_path());
        pak_error = PAK_ERR_IO;
        return -1;
    }
    close_file(f);

    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *rec = raw + size_t(i) * PAK_ENTRY_SIZE;
        size_t len = strnlen(reinterpret_cast<const char *>(rec), PAK_NAME_SIZE);
        if (len == size_t(PAK_NAME_SIZE)) {
            len = PAK_NAME_SIZE - 1;
            cut[i] = 1;
            diag("%s: entry %u has an unterminated name; it cannot be looked up", pak_path(), i);
        }
        std::memcpy(entries[i].name, rec, len);
        entries[i].name[len] = '\0';
        entries[i].offset = read_u32le(rec + PAK_NAME_SIZE);
        entries[i].size = read_u32le(rec + PAK_NAME_SIZE + 4);
    }
    std::free(raw);

    pak_directory = entries;
    name_was_cut = cut;
    pak_entry_count = int32_t(count);
    return 0;
}

int pak_find(const char *name)
{
    if (!name || !pak_directory)
        return -1;
    for (int32_t i = 0; i < pak_entry_count; i++) {
        if (name_was_cut[i])
            continue;
        if (names_match(pak_directory[i].name, name))
            return i;
    }
    return -1;
}

uint8_t *pak_load_entry(int index, uint32_t *size_out)
{
    if (size_out)
        *size_out = 0;
    if (!pak_directory || index < 0 || index >= pak_entry_count) {
        pak_error = PAK_ERR_NOT_FOUND;
        return nullptr;
    }
    const PakEntry &e = pak_directory[index];

    File f;
    if (!open_archive(f))
        return nullptr;
    // Checked before allocating: a lying size must not cost memory.
    if (!range_inside(e.offset, e.size, f.size)) {
        close_file(f);
        diag("%s: member \"%s\" (offset %u, size %u) runs past the end of the file", pak_path(), e.name,
             e.offset, e.size);
        pak_error = PAK_ERR_IO;
        return nullptr;
    }
    // One byte at least, so that an empty member is still a valid buffer.
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(e.size ? e.size : 1));
    if (!buffer) {
        close_file(f);
        pak_error = PAK_ERR_MEMORY;
        return nullptr;
    }
    if (fseeko(f.handle, off_t(e.offset), SEEK_SET) != 0 || !read_exact(f.handle, buffer, e.size)) {
        std::free(buffer);
        close_file(f);
        diag("%s: short read of member \"%s\"", pak_path(), e.name);
        pak_error = PAK_ERR_IO;
        return nullptr;
    }
    close_file(f);
    if (size_out)
        *size_out = e.size;
    return buffer;
}

uint8_t *pak_load(const char *name, uint32_t *size_out)
{
    if (size_out)
        *size_out = 0;
    int index = pak_find(name);
    if (index < 0) {
        pak_error = PAK_ERR_NOT_FOUND;
        return nullptr;
    }
    return pak_load_entry(index, size_out);
}
