// SPDX-License-Identifier: MIT
// The windows held side by side: the panel polling its own simulator with all 12 channels, the
// same panel with its trend window open and following on a simulator of its own, the same panel
// with limits and an events file on a third, and the bare window idling. First CPU time and memory
// over the hold, then the heartbeat on every GUI thread while the panels poll, then again while the
// panel runs Setups in a row. Beside them through the hold, ledpanel-run polls all 12 channels on
// a simulator of its own, measured over the plain panel's span; and the plain panel again, on a
// simulator of its own, publishing to a local mosquitto that one mosquitto_sub listens to.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "bench/runner/programs.h"
#include "bench/runner/settings.h"
#include "bench/runner/unattended.h"

namespace bench {

struct Held {
    std::string who;  // "the panel", ..., for a cell that says why a figure is missing
    bool ok = false;
    double cpu_ms = NAN, wall_s = NAN;                   // over the hold
    double rss_mib = NAN, pss_mib = NAN, uss_mib = NAN;  // right after it, both read at once
    int polls = -1;                       // status replies the simulator sent during the hold
    std::string missing;                  // why a figure of the hold is missing; "" when none is
    std::vector<double> late_polling_ms;  // heartbeat lateness while the panel polls
    std::vector<double> late_setup_ms;    // and while it runs Setups
    std::string late_polling_missing, late_setup_missing;  // why a span has no ticks
};

struct SetupSpan {
    int asked = 0;         // Setups pressed
    int acknowledged = 0;  // bias frames the simulator received and acknowledged
    double span_s = NAN;
};

// The panel publishing beside the plain one, through the hold.
struct Publishing {
    std::string missing;  // why its figures are missing; "" when it has them
    // Over its own span of the hold (from its "polling" to its "done"): its status exchanges and
    // the plain panel's, each less the pause, timed from inside by the exchange clock.
    std::vector<double> beyond_ms, plain_beyond_ms;
    // From each reply its exchange clock stamped to the subscriber's stamp of the reading it
    // brought, over the same span, in ms; and the readings the subscriber took in it.
    std::vector<double> reply_to_subscriber_ms;
    int readings = 0, unmatched = 0;
};

struct Windows {
    Held panel, bare;
    Held trend;            // the panel with its trend window open
    Held limits;           // the panel with limits and an events file; ended after the hold
    int events_rows = -1;  // the rows its events file holds then; -1: none to read
    SetupSpan setups;
    UnattendedHold run;  // ledpanel-run, ended with SIGTERM after the hold
    Held publishing;     // the panel publishing; closed after the hold
    Publishing published;
};

Windows hold_windows(const Settings& s, const Programs& programs, bool have_panel);

}  // namespace bench
