// SPDX-License-Identifier: MIT
#include "bench/runner/exchanges.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "bench/runner/stats.h"

namespace bench {
namespace {

// One client process: "status|command WALL_NS CPU_NS REPLY_BYTES ACCEPTED" a line.
void run_client(const Programs& programs, const test_support::Launch& launch, Side& side) {
    test_support::Process child(launch);
    // No line comes at the end of the output or after five minutes of silence, and either ends the
    // loop.
    while (const auto l = child.line(std::chrono::minutes(5))) {
        const auto w = words(*l);
        // Lines of another shape are skipped, so the client may print other things between its
        // results.
        if (w.size() != 5) continue;
        // Both times arrive in nanoseconds: 1500000 wall and 250000 CPU become 1.5 ms and 250 us.
        const Exchange e{std::stod(w[1]) / 1e6, std::stod(w[2]) / 1e3, std::stoi(w[3]),
                         w[4] == "1"};
        (w[0] == "status" ? side.status : side.command).push_back(e);
    }
    if (child.wait() != 0)
        throw std::runtime_error(launch.argv[0] + " failed; see " + programs.log());
}

}  // namespace

Sides run_exchange_rounds(const Settings& s, const Programs& programs, const std::string& port) {
    Sides sides;
    const int per_round = std::max(1, s.exchanges / s.rounds);
    for (int r = 0; r < s.rounds; ++r) {
        // The last round also takes what the integer division left over: 100 exchanges in 3 rounds
        // run as 33, 33 and 34.
        const std::string n = std::to_string(
            r + 1 == s.rounds ? s.exchanges - per_round * (s.rounds - 1) : per_round);
        // The same count goes in twice, for the status and for the command exchanges.
        const auto driver =
            programs.launch("ledpanel-bench-driver-client", {n, n}, {{"LEDPANEL_COM2", port}});
        const auto plain = programs.launch("ledpanel-bench-bare-client", {port, n, n});
        // The side that goes first alternates, so that a machine growing slower or faster over the
        // run does not favour one of them.
        if (r % 2 == 0) {
            run_client(programs, driver, sides.ours);
            run_client(programs, plain, sides.bare);
        } else {
            run_client(programs, plain, sides.bare);
            run_client(programs, driver, sides.ours);
        }
        std::fprintf(stderr, "bench: exchange round %d of %d done\n", r + 1, s.rounds);
    }
    return sides;
}

std::vector<double> wall_ms(const std::vector<Exchange>& v) {
    std::vector<double> out;
    for (const auto& e : v) out.push_back(e.wall_ms);
    return out;
}

std::vector<double> cpu_us(const std::vector<Exchange>& v) {
    std::vector<double> out;
    for (const auto& e : v) out.push_back(e.cpu_us);
    return out;
}

std::size_t accepted(const std::vector<Exchange>& v) {
    return static_cast<std::size_t>(
        std::count_if(v.begin(), v.end(), [](const Exchange& e) { return e.accepted; }));
}

double median_bytes(const std::vector<Exchange>& v) {
    std::vector<double> b;
    for (const auto& e : v) {
        // Unknown sizes are -1 and would pull the median down; a known size of 0 still counts.
        if (e.bytes >= 0) b.push_back(e.bytes);
    }
    return summarize(b).median;
}

}  // namespace bench
