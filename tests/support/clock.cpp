// SPDX-License-Identifier: MIT
#include "tests/support/clock.h"

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// Reads wall time and CPU time from the system. CPU time of this process comes from getrusage,
// that of another process from the text of its /proc entry, where a failed read or a missing field
// gives -1.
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

double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The command name may itself contain spaces or parentheses, so fields are counted from the
    // last closing one.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return -1;
    // After the command's closing parenthesis: field 3 (state) onwards; 14 and 15 are the times.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = -1, stime = -1;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    if (utime < 0 || stime < 0) return -1;
    // Converts ticks to seconds: at 100 ticks a second, 250 ticks are 2.5.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace test_support
