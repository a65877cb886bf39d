// SPDX-License-Identifier: MIT
// The limits and alarms on the trend's plots, toolkit-free: the selected channel's fail and
// warning bands as dashed lines across each quantity's plot, and a short mark at the time each of
// its alarms was raised or cleared (the device's silence on every plot), laid into the frame so
// both windows draw the same.
#pragma once

#include <optional>
#include <vector>

#include "core/history.h"
#include "core/limits.h"
#include "core/trend_frame.h"

namespace core {

// The value range a plot shows with `limit`: a band line near the values (within their own
// spread, or a quarter of their magnitude, of the range) widens it, so the operator sees how close
// the values run to the band; a line further off is left out rather than squash the values into
// a flat line (AddBandLines draws only what lies within).
ValueRange RangeWithBands(ValueRange values, const Limit& limit);

// The sides of `limit`'s bands that lie within `range`, as lines across `plot`'s area: the fail
// band's red, the warning band's amber, both dashed, `width` pixels wide.
void AddBandLines(TracePlot& plot, const Limit& limit, ValueRange range, int width);

// The time axis in pixels: [t0, t1] over the columns left..right-1, as the traces lie.
struct TimeAxis {
    History::Time t0;
    History::Time t1;
    int left = 0;
    int right = 0;
    // The column of an axis time; none outside [t0, t1].
    std::optional<int> XOf(History::Time axis) const;
};

// The history's axis times (History::Stretch) of `events`' wall times, into `out`, one each. The
// events are oldest first, so where the clock was set back an event goes to the earliest stretch,
// not before the previous event's, whose own times hold it.
void AlarmAxisTimes(const History& history, const std::vector<AlarmEvent>& events,
                    std::vector<History::Time>& out);

// A mark for each event of `channel` (0..11; none: only the device's) and `plot`'s quantity that
// raised or cleared an alarm, and for each time the device went silent or came back, at
// `axis_times` (AlarmAxisTimes) within `time`: `length` pixels down from the area's top.
void AddAlarmMarks(TracePlot& plot, const std::vector<AlarmEvent>& events,
                   const std::vector<History::Time>& axis_times, std::optional<int> channel,
                   const TimeAxis& time, int length, int width);

}  // namespace core
