// SPDX-License-Identifier: MIT
// The Windows build on a serial line: a cross-built program under Wine, on a COM port of a
// private prefix that leads to the simulator's terminal, checked by what the simulator logged.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sim_process.h"
#include "tests/windows/wine_prefix.h"

namespace {

using sim_test::SimProcess;
using windows_test::WinePrefix;

TEST(ComPort, StatusRequestReachesTheSimulatorAndTheReplyComesBack) {
    WinePrefix wine;
    SimProcess sim({});
    wine.link_com(3, sim.path());
    const auto run = test_support::run(wine.launch({windows_test::required_env("LEDPANEL_COM_PROBE"), "3"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "92\n");
    EXPECT_NE(sim.log().find("rx 02 10 FF FF 03  status -> 92 bytes"), std::string::npos) << sim.log();
}

}  // namespace
