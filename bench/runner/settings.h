// SPDX-License-Identifier: MIT
// The counts and spans of one run of the benchmark runner.
#pragma once

namespace bench {

struct Settings {
    bool quick = false;
    int exchanges = 100;      // status and command exchanges per side
    int rounds = 10;          // the sides take turns, so both see the same background
    double hold_s = 60;       // the panel polling, the bare window idling: CPU and memory
    double heartbeat_s = 30;  // then the heartbeat, the panel still polling
    int setups = 20;          // Setups in a row under the heartbeat, polling stopped
    int startups = 10;        // per window
    int micro_repetitions = 20;
    double micro_min_time_s = 0.05;
    int trend_rounds = 200;  // redraws of each trend case
    int alarm_rounds = 10;   // "open 3" then "normal", timed to the channel's colour on screen
    int latency_ms = 15;     // the simulator's response latency
    int baud = 9600;
    int bits_per_byte = 10;  // start, 8 data, stop
};

// BENCH_QUICK=1 (anything but empty or 0) shrinks every count for a smoke run.
Settings settings_from_environment();

}  // namespace bench
