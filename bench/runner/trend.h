// SPDX-License-Identifier: MIT
// The trend window's redraw and the history's memory (ledpanel-bench-trend), run once.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "bench/runner/programs.h"
#include "bench/runner/settings.h"
#include "bench/runner/stats.h"

namespace bench {

struct TrendRedraw {
    // CPU time of one redraw in ms, by "CASE HISTORY" (e.g. "whole-run day").
    std::map<std::string, Summary> ms;
    double history_none_mib = NAN, history_day_mib = NAN;  // core::History::MemoryBytes
    double rss_before_mib = NAN, rss_after_mib = NAN;      // the process, around filling 24 h
    double uss_before_mib = NAN, uss_after_mib = NAN;
    // The window over the 24 h whole run: CPU of 100 full redraws and of a sweep of 100 pointer
    // moves, each round, in ms; and the frames the sweeps composed.
    Summary sweep_full_ms, sweep_pointer_ms;
    int sweep_composed = -1;
};

// nullopt when the program is missing or fails.
std::optional<TrendRedraw> run_trend(const Settings& s, const Programs& programs);

}  // namespace bench
