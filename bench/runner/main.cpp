// SPDX-License-Identifier: MIT
// ledpanel-bench: runs every measurement of `make bench` in one go and prints one table.
//
// The programs it drives sit beside it in the build's bin folder: the simulator, our driver's
// client and the bare termios client, the panel with its probe and the bare reference window,
// the Google Benchmark micro-benchmarks, the limits' judge with its allocations counted, and
// ledpanel-run.
// Environment: BENCH_QUICK=1 for a smoke run, BENCH_LOG=FILE for the children's stderr (default
// /dev/null).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "bench/runner/rows.h"
#include "device/Serialcomm.h"
#include "tests/support/sim_process.h"

int main() {
    using namespace bench;
    const auto started = std::chrono::steady_clock::now();
    ::signal(SIGPIPE, SIG_IGN);  // a window that died must not take the runner with it
    const Programs programs = Programs::beside_this_one();
    Figures f;
    f.settings = settings_from_environment();
    f.pause_ms = std::chrono::duration<double, std::milli>(SerialComm::kReplyWindow).count();
    f.have_panel = programs.has("ledpanel-bench-panel");
    const Settings& s = f.settings;
    std::fprintf(stderr,
                 "bench: %d status + %d command exchanges per side in %d rounds, %.0f s of "
                 "polling, %.0f s of "
                 "heartbeat, %d Setups, %d start-ups per window%s\n",
                 s.exchanges, s.exchanges, s.rounds, s.hold_s, s.heartbeat_s, s.setups, s.startups,
                 s.quick ? " (quick)" : "");

    sim_test::SimProcess line_sim({"--latency", std::to_string(s.latency_ms)});
    // The windows run beside the exchange rounds, on a simulator of their own.
    std::thread windows([&] {
        try {
            f.windows = hold_windows(s, programs, f.have_panel);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench: windows: %s\n", e.what());
            for (Held* h : {&f.windows.panel, &f.windows.trend, &f.windows.bare}) {
                h->missing = std::string("the windows' run failed: ") + e.what();
            }
        }
    });
    f.sides = run_exchange_rounds(s, programs, line_sim.path());
    windows.join();
    // Alone, so that the time from a reading to the colour on screen is the panel's own.
    f.alarms = run_alarm_rounds(s, programs);
    f.startups = run_startups(s, programs, f.have_panel, line_sim.path());
    if (f.have_panel) f.micro = run_micro(s, programs);
    f.trend = run_trend(s, programs);
    if (f.have_panel) f.limits_micro = run_micro(s, programs, "ledpanel-bench-limits");

    Rows rows;
    for (const Rows& group :
         {exchange_rows(f), cpu_rows(f), event_loop_rows(f), startup_rows(f), memory_rows(f),
          micro_rows(f), trend_rows(f), limits_rows(f), unattended_rows(f), publish_rows(f)}) {
        rows.insert(rows.end(), group.begin(), group.end());
    }
    print_table(rows);
    print_notes(f,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    const Rows lost = unjudged(rows);
    for (const Row& r : lost) {
        std::fprintf(stderr, "bench: no figure for a row with a goal: %s: %s\n", r.measure.c_str(),
                     r.ours.c_str());
    }
    return lost.empty() ? 0 : 1;
}
