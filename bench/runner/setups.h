// SPDX-License-Identifier: MIT
// Setups pressed in a panel under the bench, counted by what reached the simulator.
#pragma once

#include "bench/runner/windows.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"

namespace bench {

// Setups pressed one after another, each once the previous one's bias frame has reached the
// simulator and its reply window is over: the simulator's log tells, however the panel talks
// to the line.
SetupSpan run_setups(int setups, test_support::Process& panel, sim_test::SimProcess& sim);

}  // namespace bench
