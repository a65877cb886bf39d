// SPDX-License-Identifier: MIT
// The clocks the tests and the benchmarks read: wall time, and the CPU time this process used.
#pragma once

#include <sys/types.h>

namespace test_support {

// CLOCK_MONOTONIC, in ns.
long long monotonic_ns();

// User + system CPU time of this whole process, all its threads, from getrusage(RUSAGE_SELF).
// Not RUSAGE_THREAD: Linux brings the running thread's time up to date for RUSAGE_SELF only;
// RUSAGE_THREAD lags by up to a scheduler tick, which is most of an exchange.
long long cpu_ns();
double cpu_seconds();
// User + system CPU time of another process so far, from /proc/PID/stat (clock-tick steps);
// -1 when it cannot be read.
double cpu_seconds(pid_t pid);

}  // namespace test_support
