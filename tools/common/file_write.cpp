/*
 * Puts a file on disk through a hidden temporary in the target's folder: mkstemp creates it, a
 * write loop fills it, permissions are set, it is closed and renamed over the target. Every
 * failure after creation removes the temporary. same_file compares device and inode through stat,
 * which follows symlinks.
 */
#include "tools/common/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// The permissions a plain create would have given: 0666 less the umask.
mode_t created_mode()
{
    // The umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool file_write_whole(const std::string &target, std::span<const uint8_t> bytes, std::string &error)
{
    struct stat old {};
    const bool exists = lstat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        error = target + ": not a regular file, not replaced";
        return false;
    }
    const std::filesystem::path path(target);
    const std::string dir = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    // The same folder keeps the rename on one file system; the dot hides the file, e.g.
    // "out/a.pak" gives "out/.a.pak.XXXXXX".
    std::string temporary = dir + "/." + path.filename().string() + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data()); // O_CREAT | O_EXCL: never an existing file or link
    if (fd < 0) {
        error = "cannot create a file in " + dir + " for " + target + ": " + std::strerror(errno);
        return false;
    }
    temporary.assign(name.data());
    // For failures while fd is open; errno is read into the message before close and unlink can
    // change it.
    auto fail = [&](const std::string &what) {
        error = what + " " + target + ": " + std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return false;
    };
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return fail("cannot write");
        }
        written += size_t(n);
    }
    // A file replaced keeps its permissions; a new one gets the usual ones.
    if (fchmod(fd, exists ? (old.st_mode & 07777) : created_mode()) != 0)
        return fail("cannot write");
    if (close(fd) != 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    // rename swaps the file in one step, so readers see either the old content or all of the new.
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot replace " + target + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
