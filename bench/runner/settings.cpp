// SPDX-License-Identifier: MIT
#include "bench/runner/settings.h"

#include <cstdlib>
#include <string>

namespace bench {

// Starts from the defaults of Settings and lowers the run's counts and spans when BENCH_QUICK asks
// for it. Only the exact text "0" or an empty value declines, so "00" still shrinks the run.
Settings settings_from_environment() {
    Settings s;
    const char* quick = std::getenv("BENCH_QUICK");
    if (quick != nullptr && *quick != '\0' && std::string(quick) != "0") {
        s.quick = true;
        s.exchanges = 10;
        s.rounds = 2;
        s.hold_s = 8;
        s.heartbeat_s = 4;
        s.setups = 5;
        s.startups = 3;
        s.micro_repetitions = 3;
        s.micro_min_time_s = 0.01;
        s.trend_rounds = 20;
        s.alarm_rounds = 3;
    }
    return s;
}

}  // namespace bench
