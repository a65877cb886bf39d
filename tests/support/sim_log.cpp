// SPDX-License-Identifier: MIT
#include "tests/support/sim_log.h"

#include <cstdio>
#include <sstream>

namespace sim_test {

// Picks received frames out of a log by fixed columns and skips lines of any other shape; FramesIn
// drops the times.
std::vector<Request> RequestsIn(const std::string& log) {
    std::vector<Request> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // "14:02:07.512 rx 02 07 01 00 03  init -> ACK"
        int h = 0, m = 0, s = 0, ms = 0;
        if (line.size() < 16 || line.compare(12, 4, " rx ") != 0 ||
            std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4) {
            continue;
        }
        // The frame ends at the first double space, or at the line's end without one.
        const std::size_t end = line.find("  ", 16);
        // 14:02:07.512 becomes 50527 seconds, so 50527512 ms.
        out.push_back({((h * 60 + m) * 60 + s) * 1000L + ms, line.substr(16, end - 16)});
    }
    return out;
}

std::vector<std::string> FramesIn(const std::string& log) {
    std::vector<std::string> frames;
    for (const Request& r : RequestsIn(log)) frames.push_back(r.frame);
    return frames;
}

}  // namespace sim_test
