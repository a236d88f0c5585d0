/*
 * Fills a MemoryStatus from /proc. memory_status reads /proc/meminfo and /proc/self/status into
 * static buffers and works out the user address space. It hands all three to memory_status_parse,
 * which picks out the kB fields by key and derives the totals and the load.
 */
#include "platform/memory_status.h"

#include <cstdio>
#include <sys/resource.h>

namespace {

// The value in kB of "Key:   1234 kB" in a /proc text, in bytes; 0 when absent.
uint64_t field_bytes(std::string_view text, std::string_view key)
{
    // The text is scanned line by line. The first line whose key matches exactly and is followed
    // by ':' wins, so a longer key with the same beginning is not taken.
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
            continue;
        uint64_t value = 0;
        bool digits = false;
        // Leading blanks are skipped and digits accumulate; a blank after them or any other
        // character ends the number, and the unit is not checked. For example, "MemTotal:  16384
        // kB" gives 16384 * 1024 = 16777216.
        for (size_t i = key.size() + 1; i < line.size(); i++) {
            char c = line[i];
            if (c == ' ' || c == '\t') {
                if (digits)
                    break;
                continue;
            }
            if (c < '0' || c > '9')
                break;
            // A value this large makes the field read as 0, as an absent one does.
            if (value > (UINT64_MAX - 9) / 10 / 1024)
                return 0; // not a plausible size
            value = value * 10 + uint64_t(c - '0');
            digits = true;
        }
        return value * 1024;
    }
    return 0;
}

// Reads a small /proc file whole (they report a size of 0, so read until EOF).
size_t read_proc(const char *path, char *buffer, size_t capacity)
{
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return 0;
    size_t used = 0;
    // fread repeats until it returns 0 or the buffer is full; a longer file is cut at capacity,
    // and fields past the cut read as absent.
    while (used < capacity) {
        size_t n = std::fread(buffer + used, 1, capacity - used, f);
        if (n == 0)
            break;
        used += n;
    }
    std::fclose(f);
    return used;
}

} // namespace

void memory_status_parse(std::string_view meminfo, std::string_view self_status, uint64_t address_space,
                         MemoryStatus *out)
{
    MemoryStatus s{};
    s.total_physical = field_bytes(meminfo, "MemTotal");
    s.free_physical = field_bytes(meminfo, "MemAvailable");
    if (s.free_physical == 0) // kernels before 3.14 have no MemAvailable
        s.free_physical = field_bytes(meminfo, "MemFree");
    // Free never exceeds total, so the unsigned subtraction in load_percent cannot wrap. For
    // example, total 8 GB and free 2 GB give 6 * 100 / 8 = 75.
    if (s.free_physical > s.total_physical)
        s.free_physical = s.total_physical;
    uint64_t swap_total = field_bytes(meminfo, "SwapTotal");
    uint64_t swap_free = field_bytes(meminfo, "SwapFree");
    if (swap_free > swap_total)
        swap_free = swap_total;
    s.total_paging = s.total_physical + swap_total;
    s.free_paging = s.free_physical + swap_free;
    if (s.total_physical > 0)
        s.load_percent = uint32_t((s.total_physical - s.free_physical) * 100 / s.total_physical);
    s.total_virtual = address_space;
    uint64_t mapped = field_bytes(self_status, "VmSize");
    // A missing VmSize counts as 0, which leaves the whole address space free.
    s.free_virtual = mapped < address_space ? address_space - mapped : 0;
    *out = s;
}

int memory_status(MemoryStatus *out)
{
    static char meminfo[16384];
    static char self_status[16384];
    size_t a = read_proc("/proc/meminfo", meminfo, sizeof meminfo);
    size_t b = read_proc("/proc/self/status", self_status, sizeof self_status);

    // The user address space: 47 bits on x86-64 (less one guard page), unless
    // the process is limited further.
    uint64_t space = (uint64_t(1) << 47) - 4096;
    // 32-bit builds assume 3 GB instead.
    if (sizeof(void *) < 8)
        space = uint64_t(3) << 30;
    rlimit limit{};
    // A soft limit below the assumed space takes its place.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && uint64_t(limit.rlim_cur) < space)
        space = uint64_t(limit.rlim_cur);

    memory_status_parse(std::string_view(meminfo, a), std::string_view(self_status, b), space, out);
    // The result depends on /proc/meminfo alone; an unreadable self status still gives 1.
    return a > 0 ? 1 : 0;
}
