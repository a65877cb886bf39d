// SPDX-License-Identifier: MIT
// The micro-benchmarks (Google Benchmark), run once and read from their JSON.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "bench/runner/programs.h"
#include "bench/runner/settings.h"
#include "bench/runner/stats.h"

namespace bench {

struct Micro {
    std::map<std::string, Summary> ns;  // CPU time per benchmark: median / p95 / max of repetitions
    std::map<std::string, double> repaints;  // median over repetitions
    // Allocations counted over a benchmark's timed loop: the most of any repetition.
    std::map<std::string, double> allocations;
    std::map<std::string, double> events;  // alarm events per iteration, median
};

// Runs `program` (by default the per-poll micro-benchmarks); nullopt when the program is missing
// or fails.
std::optional<Micro> run_micro(const Settings& s, const Programs& programs,
                               const std::string& program = "ledpanel-bench-micro");

}  // namespace bench
