// SPDX-License-Identifier: MIT
// The panel with limits: the files the runner gives it, and the rounds that time an alarm from
// the reading that brings it to the channel's colour on screen.
#pragma once

#include <string>
#include <vector>

#include "bench/runner/programs.h"
#include "bench/runner/settings.h"

namespace bench {

// The panels poll at the device's power-on bias (0 mA, nothing pressed before Start), so every
// reading is the simulator's noise around 0 mA, 0 V and 0 mW, and 5 V on an open channel. The
// limits are set around those readings.
//
// For the hold: every channel's current, voltage and power with a fail band, a warning band
// inside it, a hysteresis and a delay of 1 s, which the readings stay inside. The panel's
// arguments: --limits and --events, the events file new for each run.
std::vector<std::string> hold_limits_args(const Programs& programs);
// The events file of the hold's panel with limits: its rows, the header not counted, once the
// panel has ended; -1 when there is no such file.
int hold_events_rows(const Programs& programs);

struct AlarmRounds {
    int asked = 0;                 // "open 3" sent
    std::vector<double> raise_ms;  // reading to the fail colour on screen, per round
    std::vector<double> clear_ms;  // reading to the panel's own colour, after "normal"
    std::string missing;           // why rounds are missing; "" when none is
};

// A panel with a limits file (voltage bands, no delay, not latched) polling its own simulator
// with all 12 channels; the simulator is told "open 3" and then "normal", `s.alarm_rounds` times.
AlarmRounds run_alarm_rounds(const Settings& s, const Programs& programs);

}  // namespace bench
