// SPDX-License-Identifier: MIT
// The figures of one run and the table rows made of them, one function per group of rows.
#pragma once

#include <optional>

#include "bench/runner/alarms.h"
#include "bench/runner/exchanges.h"
#include "bench/runner/micro_results.h"
#include "bench/runner/settings.h"
#include "bench/runner/startups.h"
#include "bench/runner/table.h"
#include "bench/runner/trend.h"
#include "bench/runner/windows.h"

namespace bench {

struct Figures {
    Settings settings;
    double pause_ms = NAN;  // SerialComm::kReplyWindow
    bool have_panel = false;
    Sides sides;
    Windows windows;
    Startups startups;
    std::optional<Micro> micro;
    std::optional<TrendRedraw> trend;
    std::optional<Micro> limits_micro;  // judging one reading against the limits
    AlarmRounds alarms;
};

Rows exchange_rows(const Figures& f);
Rows cpu_rows(const Figures& f);
Rows event_loop_rows(const Figures& f);
Rows startup_rows(const Figures& f);
Rows memory_rows(const Figures& f);
Rows micro_rows(const Figures& f);
Rows trend_rows(const Figures& f);
Rows limits_rows(const Figures& f);
Rows unattended_rows(const Figures& f);  // ledpanel-run's
Rows publish_rows(const Figures& f);     // the panel publishing
// The cell of a figure the run could not take: why, as the run found it.
std::string missing(const Figures& f, const std::string& why);

// The lines under the table: how the floor was computed, and the run.
void print_notes(const Figures& f, double run_s);

}  // namespace bench
