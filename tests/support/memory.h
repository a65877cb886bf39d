// SPDX-License-Identifier: MIT
// A process's memory as the kernel counts it in /proc/PID/smaps_rollup.
#pragma once

#include <sys/types.h>

namespace test_support {

struct Memory {
    long rss_kib = -1;        // resident pages, shared ones whole
    long pss_kib = -1;        // each shared page divided by the number of processes mapping it
    long uss_kib = -1;        // pages only this process maps (Private_Clean + Private_Dirty)
    long anonymous_kib = -1;  // resident pages backed by no file: the heap, stacks
};

// `pid` 0: this process. Fields stay -1 when the file cannot be read.
Memory memory(pid_t pid = 0);

// The bytes this process has taken from the heap and not given back, as its allocator counts
// them (the sanitizers' own allocator under a sanitizer). Unlike resident pages it does not
// depend on what the allocator keeps for later or the kernel pages in or out, so a test can
// tell a leak of a few kilobytes a cycle apart from noise.
long long heap_in_use_bytes();

}  // namespace test_support
