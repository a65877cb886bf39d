// SPDX-License-Identifier: MIT
// ledpanel-run beside the panel: the program that drives a run from a recipe without a window,
// polling all 12 channels on a simulator of its own through the panel's hold, and started again
// and again against the panel's start-ups. What it takes from the other parts of the runner: the
// plain panel's span of the hold, and the panel's start-ups.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/runner/programs.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace bench {

inline constexpr const char* kRunProgram = "ledpanel-run";

// A recipe in a folder of its own: bias 350 (method ACC, the default) on all 12 channels for
// `duration`, far longer than the runner keeps it going: it ends the run with SIGTERM.
class RunRecipe {
public:
    explicit RunRecipe(std::chrono::hours duration);
    std::string path() const { return (dir_ / "bench.toml").string(); }

private:
    test_support::TempDir dir_;
};

// ledpanel-run on `port` with `recipe`, saying only its verdict; with `exchanges`, the exchange
// clock preloaded and writing there.
test_support::Launch run_launch(const Programs& programs, const std::string& port,
                                const RunRecipe& recipe, const std::string& exchanges = "");

// Ends it as `systemctl stop` does (SIGTERM: Stop sent, status 130); killed when it has not
// ended within 10 s. Its exit status.
int end_run(test_support::Process& run);

// CPU time of another process so far, every thread of it together, the ended ones included (its
// process CPU clock, to the ns); -1 when it cannot be read.
long long process_cpu_ns(pid_t pid);

// The environment `env` with the exchange clock (bench/exchange_clock.c) preloaded, writing its
// lines to `file`.
std::map<std::string, std::string> with_exchange_clock(std::map<std::string, std::string> env,
                                                       const Programs& programs,
                                                       const std::string& file);

// The status exchanges the clock wrote to `file` whose request went out in [from_ns, to_ns]
// (CLOCK_MONOTONIC): each one's time beyond `pause_ms`, in ms.
std::vector<double> status_beyond_pause(const std::string& file, long long from_ns, long long to_ns,
                                        double pause_ms);

// Status replies the simulator has logged so far.
int status_replies(const sim_test::SimProcess& sim);

// ledpanel-run through the panel's hold.
struct UnattendedHold {
    std::string missing;  // why its figures are missing; "" when it has them
    // Over the plain panel's span of the hold (from its "polling" to its "done"), both processes'
    // CPU clocks read at the same instants.
    double wall_s = NAN;
    double cpu_ms = NAN, panel_cpu_ms = NAN;
    int polls = -1, panel_polls = -1;  // status replies each one's simulator sent in the span
    double rss_mib = NAN, pss_mib = NAN, uss_mib = NAN;  // read at once with the windows'
    std::vector<double> beyond_ms, panel_beyond_ms;      // each status exchange of the span, less
                                                         // the pause
    int exit_status = -1;                                // after SIGTERM
};

// One start of ledpanel-run: from the moment the runner starts it to the first frame `sim`
// logs, in ms (the simulator's stamps are whole ms); nullopt, with `why` said, when none came
// within 30 s. The run is then ended with SIGTERM.
std::optional<double> start_to_first_frame(const Programs& programs, sim_test::SimProcess& sim,
                                           const RunRecipe& recipe, std::string& why);

}  // namespace bench
