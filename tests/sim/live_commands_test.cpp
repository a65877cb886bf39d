// SPDX-License-Identifier: MIT
// The built simulator's live commands on stdin: what its log makes of them, and that no input
// there can stall the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>

#include "tests/sim/raw_port.h"
#include "tests/support/clock.h"
#include "tests/support/sim_process.h"

namespace {

using sim_test::Raw_port;
using sim_test::SimProcess;
using namespace std::chrono_literals;
using Bytes = Raw_port::Bytes;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SimLiveCommands, LongLineIsDroppedInBoundedTime) {
    SimProcess sim({"--no-pacing"});
    const double cpu_before = test_support::cpu_seconds(sim.pid());
    sim.write_stdin(std::string(32 << 20, 'x'));  // 32 MB, no newline yet
    sim.write_stdin("\nnak on\n");
    const std::string state = sim.state();
    const double cpu = test_support::cpu_seconds(sim.pid()) - cpu_before;

    EXPECT_FALSE(state.empty());
    // Linear reading takes well under a second of the simulator's CPU; time growing with the
    // square of the length took tens of seconds here. CPU time, as a busy machine's other work
    // stretches the wall-clock time and not this.
    ASSERT_GE(cpu_before, 0);
    EXPECT_LT(cpu, 5);
    const std::string log = sim.log();
    EXPECT_EQ(count(log, "ignored: line too long"), 1u) << log.substr(0, 2000);
    EXPECT_NE(log.find("fault nak on"), std::string::npos) << "the command after it is taken";
    Raw_port port(sim.path());
    port.write({0x02, 0x07, 0x01, 0x00, 0x03});
    EXPECT_EQ(port.read(4), (Bytes{0x02, 0x15, 0x07, 0x03})) << "refused, as nak on says";
}

TEST(SimLiveCommands, LogShowsInputEscapedAndCut) {
    SimProcess sim({});
    sim.write_stdin(
        "\x1b]0;owned\x07"
        "frob\x1b[2J\x7f\xff\n");
    sim.write_stdin("nak \x1b[31mon\n");
    sim.write_stdin(std::string(3000, 'q') + "\n");
    ASSERT_FALSE(sim.state().empty());

    const std::string log = sim.log();
    EXPECT_NE(log.find("ignored: unknown command '\\x1b]0;owned\\x07frob\\x1b[2J\\x7f\\xff'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ignored: nak: expects on or off, got '\\x1b[31mon'"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ignored: unknown command '" + std::string(80, 'q') + "...'"),
              std::string::npos)
        << log;
    EXPECT_TRUE(std::ranges::none_of(log, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\n') || byte >= 0x7F;
    })) << "raw control or non-ASCII bytes in the log";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 200u) << line.substr(0, 200);
    }
}

TEST(SimLiveCommands, NormalEndsGarbageAlreadyQueued) {
    SimProcess sim({});
    Raw_port port(sim.path());
    ASSERT_FALSE(sim.live("garbage 5000").empty());
    for (int i = 0; i < 2; ++i)
        port.write({0x02, 0x10, 0xFF, 0xFF, 0x03});  // over ten seconds of line time
    ASSERT_EQ(port.read(50).size(), 50u) << "the garbage is on its way";
    ASSERT_FALSE(sim.live("normal").empty());
    port.read(2000, 150ms);  // what was already on the line
    port.write({0x02, 0x07, 0x01, 0x00, 0x03});
    EXPECT_EQ(port.read(4), (Bytes{0x02, 0x06, 0x07, 0x03})) << "a clean reply, not more garbage";
    EXPECT_NE(sim.log().find("fault normal, "), std::string::npos) << sim.log();
}

}  // namespace
