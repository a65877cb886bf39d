// SPDX-License-Identifier: MIT
// The clocks the tests and the benchmarks read: wall time, and the CPU time this process used.
#pragma once

namespace test_support {

// CLOCK_MONOTONIC, in ns.
long long monotonic_ns();

// User + system CPU time of this whole process, all its threads, from getrusage(RUSAGE_SELF).
// Not RUSAGE_THREAD: Linux brings the running thread's time up to date for RUSAGE_SELF only;
// RUSAGE_THREAD lags by up to a scheduler tick, which is most of an exchange.
long long cpu_ns();
double cpu_seconds();

}  // namespace test_support
