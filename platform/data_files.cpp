// data_files.cpp - the working directory first, then the installed data folder.
#include "platform/data_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Set by the build from the install prefix; empty in a build that has none.
#ifndef QV_DATADIR
#define QV_DATADIR ""
#endif
// The data folder relative to the folder of the installed programs.
#ifndef QV_DATADIR_FROM_BINDIR
#define QV_DATADIR_FROM_BINDIR ""
#endif

namespace {

constexpr size_t PATH_SIZE = 4096;

// True when something of that name exists (a file, a folder, a broken
// link): then the working directory's entry is the one meant, even when it
// cannot be read, and the reader reports it as always.
bool exists(const char *path)
{
    struct stat st {};
    return lstat(path, &st) == 0 || errno != ENOENT;
}

// The folder beside the program: <folder of the executable>/QV_DATADIR_FROM_BINDIR.
const char *beside_program()
{
    static char folder[PATH_SIZE];
    static bool looked = false;
    if (looked)
        return folder[0] ? folder : nullptr;
    looked = true;
    if (QV_DATADIR_FROM_BINDIR[0] == '\0')
        return nullptr;
    char exe[PATH_SIZE];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return nullptr;
    exe[n] = '\0';
    char *slash = std::strrchr(exe, '/');
    if (!slash)
        return nullptr;
    *slash = '\0';
    int written = std::snprintf(folder, sizeof folder, "%s/%s", exe, QV_DATADIR_FROM_BINDIR);
    if (written < 0 || size_t(written) >= sizeof folder)
        folder[0] = '\0';
    return folder[0] ? folder : nullptr;
}

void copy_cut(const char *text, char *out, size_t size)
{
    if (size == 0)
        return;
    std::snprintf(out, size, "%s", text);
}

} // namespace

const char *data_folder(int index)
{
    if (index == 0)
        return beside_program();
    if (index == 1)
        return QV_DATADIR[0] ? QV_DATADIR : nullptr;
    return nullptr;
}

void data_file_locate(const char *name, char *out, size_t size)
{
    if (!name)
        name = "";
    copy_cut(name, out, size);
    if (name[0] == '\0' || exists(name))
        return;
    for (int i = 0; i < 2; i++) {
        const char *folder = data_folder(i);
        if (!folder)
            continue;
        char candidate[PATH_SIZE];
        int n = std::snprintf(candidate, sizeof candidate, "%s/%s", folder, name);
        if (n < 0 || size_t(n) >= sizeof candidate || size_t(n) >= size)
            continue;
        if (exists(candidate)) {
            copy_cut(candidate, out, size);
            return;
        }
    }
}
