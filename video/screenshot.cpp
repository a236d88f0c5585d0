/*
 * Writes the current frame as a PNG file. screenshot_software encodes frame_bitmap's 8-bit pixels
 * with the palette, and screenshot_accelerated reads the frame back as 32-bit pixels and encodes
 * red, green and blue. Both hand the encoded bytes to finish, which claims the first free numbered
 * name and writes the file there. first_free records how far the numbers are known to be taken, so
 * later shots skip names already tried, and screenshot_reset sets it back along with the request
 * flag.
 */
#include "video/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/palette.h"
#include "platform/diag.h"
#include "platform/glide/glide.h"
#include "png/png_write.h"
#include "raster/bitmap.h"
#include "raster/sprites.h"
#include "shell/settings.h"

int screenshot_requested = 0;

namespace {

constexpr int LAST_NUMBER = 9999;
// Numbers below this one are known to be taken.
int first_free = 0;

// Writes the whole of `bytes` to `fd`; the errno of the failure, or 0.
int write_all(int fd, const std::vector<uint8_t> &bytes)
{
    // Short writes continue from where they stopped and EINTR is retried; a zero-byte write
    // returns EIO because errno is not set then.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? EIO : errno;
        written += size_t(n);
    }
    return 0;
}

// Writes `bytes` into a new file of the first free name.
int write_new_file(const std::vector<uint8_t> &bytes)
{
    char name[32];
    for (; first_free <= LAST_NUMBER; first_free++) {
        screenshot_name(first_free, name, sizeof name);
        // O_EXCL makes creation fail with EEXIST when the file exists, even one made after
        // first_free last moved, so that number is skipped and no file is overwritten.
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            diag("screenshot: cannot create %s: %s", name, std::strerror(errno));
            return 0;
        }
        int error = write_all(fd, bytes);
        // A close error counts only when the write succeeded, so the first error is the one
        // reported.
        if (close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            diag("screenshot: cannot write %s: %s", name, std::strerror(error));
            // The partly written file is removed, and first_free stays on its number so the next
            // shot tries that name again.
            unlink(name);
            return 0;
        }
        // The loop's own increment does not run on return, so the used number is stepped past
        // here.
        first_free++;
        return 1;
    }
    diag("screenshot: quintavel-0000.png to quintavel-%04d.png are all taken", LAST_NUMBER);
    return 0;
}

int finish(bool encoded, const std::vector<uint8_t> &bytes, const std::string &error)
{
    if (!encoded) {
        diag("screenshot: %s", error.c_str());
        return 0;
    }
    return write_new_file(bytes);
}

} // namespace

void screenshot_name(int number, char *out, int size)
{
    std::snprintf(out, size_t(size), "quintavel-%04d.png", number);
}

int screenshot_software()
{
    // The request is cleared before the checks, so a shot that cannot be taken is dropped rather
    // than retried on every frame.
    screenshot_requested = 0;
    if (!frame_bitmap || !frame_bitmap->pixels)
        return 0;
    const int w = frame_bitmap->width, h = frame_bitmap->height;
    uint8_t rgb[256 * 3];
    // Flattens palette_8bit into 768 bytes of red, green and blue for each of the 256 entries.
    for (size_t i = 0; i < 256; i++)
        for (size_t c = 0; c < 3; c++)
            rgb[i * 3 + c] = palette_8bit[i][c];
    std::vector<uint8_t> bytes;
    std::string error;
    const bool encoded = png_encode_indexed(
        w, h, std::span<const uint8_t>(frame_bitmap->pixels, size_t(w) * size_t(h)), rgb, bytes, error);
    return finish(encoded, bytes, error);
}

int screenshot_accelerated()
{
    screenshot_requested = 0;
    const int w = Settings.screen_width, h = Settings.screen_height;
    if (w <= 0 || h <= 0)
        return 0;
    std::vector<uint32_t> frame(size_t(w) * size_t(h));
    if (!glide_read_frame(frame.data(), w, h)) {
        diag("screenshot: the accelerated frame cannot be read back");
        return 0;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    const bool encoded = png_encode_rgb(w, h, png_rgb_from_xrgb(frame), bytes, error);
    return finish(encoded, bytes, error);
}

void screenshot_reset()
{
    screenshot_requested = 0;
    first_free = 0;
}
