// SPDX-License-Identifier: MIT
#include "bench/runner/setups.h"

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "device/Serialcomm.h"
#include "tests/support/clock.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

struct BiasFrames {
    int received = 0;
    int acknowledged = 0;
};

// Bias frames in the simulator's log: "rx 02 03 64 00 03  bias ACC 100 -> ACK".
BiasFrames bias_frames(const std::string& log) {
    BiasFrames f;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("  bias ") == std::string::npos) continue;
        ++f.received;
        f.acknowledged += line.ends_with("-> ACK");
    }
    return f;
}

}  // namespace

// Setups pressed one after another, each once the previous one's bias frame has reached the
// simulator and its reply window is over: the simulator's log tells, however the panel talks
// to the line.
SetupSpan run_setups(int setups, test_support::Process& panel, sim_test::SimProcess& sim) {
    SetupSpan span;
    const std::size_t mark = sim.log().size();
    const long long start = test_support::monotonic_ns();
    for (int i = 0; i < setups; ++i) {
        panel.write("setup\n");
        ++span.asked;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (bias_frames(sim.log().substr(mark)).received <= i &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(SerialComm::kReplyWindow + 50ms);  // the bias exchange is over
    }
    span.acknowledged = bias_frames(sim.log().substr(mark)).acknowledged;
    span.span_s = (test_support::monotonic_ns() - start) / 1e9;
    return span;
}

}  // namespace bench
