// memory_status.h - the machine's memory figures for the console's report.
//
// All amounts are bytes, as 64-bit numbers: today's machines have more than
// 2 GB of everything. Read from /proc/meminfo and the process's own status.
#pragma once

#include <cstdint>
#include <string_view>

struct MemoryStatus {
    uint32_t load_percent;  // share of physical memory in use
    uint64_t total_physical;
    uint64_t free_physical;  // available without swapping
    uint64_t total_paging;   // what can be committed: physical memory plus swap
    uint64_t free_paging;
    uint64_t total_virtual;  // the process's user address space
    uint64_t free_virtual;   // of it, not yet mapped
};

// 1 when the figures were read, 0 when /proc could not be (the record is then zeroed).
int memory_status(MemoryStatus *out);

// The same from the texts of /proc/meminfo and /proc/self/status, with the
// size of the user address space. Unknown or malformed fields count as 0.
void memory_status_parse(std::string_view meminfo, std::string_view self_status, uint64_t address_space,
                         MemoryStatus *out);
