// SPDX-License-Identifier: MIT
#include "tests/support/clock.h"

#include <sys/resource.h>

#include <ctime>

namespace test_support {

long long monotonic_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

long long cpu_ns() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const long long us =
        static_cast<long long>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000LL +
        u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    return us * 1000;
}

double cpu_seconds() { return static_cast<double>(cpu_ns()) / 1e9; }

}  // namespace test_support
