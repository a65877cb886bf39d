// SPDX-License-Identifier: MIT
// The run's report: JSON, written at the end of every run that began, also after an
// interruption, so a script reads the verdict and the figures without parsing lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/recipe.h"
#include "run/run_record.h"
#include "run/runner.h"

namespace run {

struct ReportFacts {
    const Recipe& recipe;
    std::string program;  // "ledpanel-run 1.2.3"
    std::string port;     // the device port 2 was
    // Every readings log begun, in order (a file a day with {date}), dates and times filled in.
    std::vector<std::string> logs;
    std::string events;
    const Outcome& outcome;
    int exit_status = 0;
    const RunRecord& record;
    bool running = false;  // written at the start: the run has not ended ("ended": "running")
    // Lines a reader that did not read left no room for, on standard output and error.
    std::uint64_t dropped_out = 0;
    std::uint64_t dropped_err = 0;
};

// The report as text, indented, ending in a newline.
std::string ReportText(const ReportFacts& facts);

// Writes it to `path` whole (a temporary file renamed over it); false and `error` on failure.
bool WriteReport(const std::string& path, const ReportFacts& facts, std::string* error);

}  // namespace run
