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
};

// nullopt when the program is missing or fails.
std::optional<Micro> run_micro(const Settings& s, const Programs& programs);

}  // namespace bench
