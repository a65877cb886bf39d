// SPDX-License-Identifier: MIT
#include "tests/support/memory.h"

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LEDPANEL_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LEDPANEL_SANITIZER_HEAP 1
#endif
#endif
#ifdef LEDPANEL_SANITIZER_HEAP
// The sanitizers' runtime has it; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace test_support {
namespace {

Memory read_rollup(const std::string& path) {
    Memory m;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return m;
    long clean = -1, dirty = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long kib = 0;
        if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) m.rss_kib = kib;
        if (std::sscanf(line, "Pss: %ld kB", &kib) == 1) m.pss_kib = kib;
        if (std::sscanf(line, "Anonymous: %ld kB", &kib) == 1) m.anonymous_kib = kib;
        if (std::sscanf(line, "Private_Clean: %ld kB", &kib) == 1) clean = kib;
        if (std::sscanf(line, "Private_Dirty: %ld kB", &kib) == 1) dirty = kib;
    }
    std::fclose(f);
    if (clean >= 0 && dirty >= 0) m.uss_kib = clean + dirty;
    return m;
}

}  // namespace

Memory memory(pid_t pid) {
    if (pid != 0) return read_rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // The kernel counts before the parsing runs; read once to have the reader's own code and
    // buffers resident, or the first figure would leave them out and the next one have them.
    static const bool warm = (read_rollup("/proc/self/smaps_rollup"), true);
    (void)warm;
    return read_rollup("/proc/self/smaps_rollup");
}

long long heap_in_use_bytes() {
#ifdef LEDPANEL_SANITIZER_HEAP
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    // Every arena's chunks in use, and the blocks too large for an arena (mapped one by one).
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

}  // namespace test_support
