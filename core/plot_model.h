// SPDX-License-Identifier: MIT
// What the trend window draws, toolkit-free: per series and pixel column the minimum and maximum
// in display units with where the line breaks, the value range and round ticks for the value
// axis, round ticks for the time axis, and the values under the pointer. The Qt and the Win32
// window both draw from it.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history.h"

namespace core {

// The display value of one word of the quantity: the device's resolution.
double Resolution(Quantity quantity);

// One series in one pixel column.
struct ColumnValue {
    bool has_value = false;
    // Draw a line to the last column before this one that has a value: no failed poll, pause
    // or missing value lies between them. Columns between them without a value are simply
    // narrower than the time between two readings.
    bool connected_to_previous = false;
    double min = 0;
    double max = 0;
};

struct ValueRange {
    double lo = 0;
    double hi = 1;
};

class Plot {
public:
    // The plot of [t0, t1) in `width` columns (see History::Summarize for how the columns are
    // gathered). Keeps its storage, so a window that keeps one Plot redraws without allocating.
    void Build(const History& history, History::Time t0, History::Time t1, int width);

    int Width() const { return static_cast<int>(columns_.size()); }
    History::Time Begin() const { return t0_; }
    History::Time End() const { return t1_; }
    // Series 0..35 in column 0 <= x < Width().
    ColumnValue At(int series, int x) const;
    // The time at pixel position x: 0 is the left edge of column 0, Width() the right edge of
    // the last.
    History::Time TimeAt(double x) const;

    // The value range to show for the given channels of one quantity: the range of their values
    // in the plot, with ShowRange's margin.
    ValueRange Range(Quantity quantity, std::bitset<kChannels> channels) const;

private:
    History::Time t0_{};
    History::Time t1_{};
    std::vector<History::ColumnWords> columns_;
};

// The range to show for values from lo to hi (lo <= hi): 5 % of the height added above and
// below; a flat line at v gets 5 % of |v| each side, at least `resolution` (so a line at 0 gets
// one device step each side). No values at all (lo > hi): 0 to 1.
ValueRange ShowRange(double lo, double hi, double resolution);

struct ValueTick {
    double value;
    std::string label;
};
// Ticks at the multiples of the smallest round step (1, 2 or 5 x 10^n) that gives at most
// `max_ticks` in [range.lo, range.hi], in ascending order. Labels are the exact decimal of
// the multiple in plain notation with `decimal_point` ("0" for zero, never "-0"); the value is
// the double nearest to it. A zero-height range gets one tick at its value, labelled as
// text::FloatToText does. None for a range that is not finite, or narrower than a double can
// tell apart at its magnitude.
std::vector<ValueTick> ValueTicks(ValueRange range, int max_ticks, std::string_view decimal_point);

// Local time: the offset from UTC in force at a time, e.g. +3600 s for UTC+1.
using UtcOffset = std::function<std::chrono::seconds(History::Time)>;
// The offset of the machine's time zone, through std::localtime: call it from one thread only.
std::chrono::seconds SystemUtcOffset(History::Time when);

struct TimeTick {
    History::Time time;
    std::string label;
};
// Ticks in [t0, t1] at round local times: the smallest step of 1, 2, 5, 10, 15, 30 s; 1, 2, 5,
// 10, 15, 30 min; 1, 2, 3, 6, 12 h; 1, 2, 7, 14, 28 days (weeks and longer from a Monday),
// doubling beyond, that gives at most `max_ticks`. Labels: "14:05:30" for steps under a minute,
// "14:05" for steps under a day, and the date "2026-12-16" at local midnight for steps of a
// minute or more.
std::vector<TimeTick> TimeTicks(History::Time t0, History::Time t1, int max_ticks,
                                const UtcOffset& utc_offset);

// One series under the pointer: a reading (min == max), or an older interval's range.
struct ValueSpan {
    bool has_value = false;
    double min = 0;
    double max = 0;
};
struct PointerValues {
    History::Time from;  // the reading's time; for older times, the interval (History::Snapshot)
    History::Time to;
    std::array<ValueSpan, kSeries> values;
};
// History::At in display units.
std::optional<PointerValues> ValuesAt(const History& history, History::Time when,
                                      History::Clock::duration max_distance);

}  // namespace core
