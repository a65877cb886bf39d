// SPDX-License-Identifier: MIT
#include "sim/log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace sim {

// Builds a complete log line in memory and hands it to stderr in a single write, and renders bytes
// as spaced hex to go into such lines.
void log_line(const std::string& text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_r(&secs, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    const std::string line = stamp + text + "\n";
    [[maybe_unused]] const auto n =
        ::write(STDERR_FILENO, line.data(), line.size());  // one write: lines stay whole
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const auto b : bytes) {
        char two[4];
        // The separator goes before each byte but the first, so nothing trails; a space, two
        // digits and the terminator fill the four chars exactly.
        std::snprintf(two, sizeof two, "%s%02X", out.empty() ? "" : " ", b);
        out += two;
    }
    return out;
}

}  // namespace sim
