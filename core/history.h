// SPDX-License-Identifier: MIT
// The readings history behind the trend window: every accepted status reply of the run with its
// time, and the gaps where there was none. Plain C++, no toolkit; not synchronised, so it is fed
// and read on one thread (the one the replies are delivered to).
//
// How it is kept, and its bound:
// - The last 176,128 entries (a reading, or the start of a gap), each reading exact (36 words
//   and its time to the ms): at one poll every 500 ms that is 24 h 27 min. (Entries older than
//   6.2 days may go sooner: only when Stops leave them that sparse.)
// - Beside them, every series' minimum and maximum per bucket of 10 s, 20 s, 40 s, ... up to
//   45.5 h (15 sizes, each twice the one before, aligned to the epoch; a bucket only where there
//   were readings). A size keeps its newest buckets only: 10 s buckets for 25 h; 20 s, 40 s and
//   80 s buckets for 7 days 2 hours; the larger sizes 4,096 buckets each (160 s buckets for 7.6
//   days ... 45.5 h buckets for 21 years). So readings older than the exact ones are kept as
//   each interval's minimum and maximum: per 10 s up to 25 h back, per 20 s up to a week back,
//   coarser beyond.
// - Storage grows with the run, in chunks, and stops growing at 29.2 MiB (MaxMemoryBytes()):
//   15.5 MiB after 24 h of polls, 23.5 MiB after a week; and 24 bytes more each time the system
//   clock was set back during the run.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/reading.h"
#include "device/readings.h"

namespace core {

class History {
public:
    // Wall-clock times, so the window can label them: each reading's own (Reading::wall, its log
    // row's). Times are kept to the millisecond. The history lays them on an axis of its own
    // that never goes back: the readings' own times, except that a time earlier than the latest
    // (the system clock was set back) starts a new stretch of the axis 2 ms after the latest,
    // with the lines broken between, so a plot never runs backwards or overlaps itself.
    // Earliest, Latest, Summarize and At speak of axis times; Shown turns one back into the
    // reading's own time.
    using Clock = std::chrono::system_clock;
    using Time = Clock::time_point;

    // From `from` on (an axis time), an axis time t is the reading's own time t - shift.
    struct Stretch {
        Time from;
        Clock::duration shift;
    };

    History();
    ~History();
    History(History&&) noexcept;
    History& operator=(History&&) noexcept;

    // A reading, at its wall time, with the words that arrived.
    void Add(const Reading& reading);
    // The same for a reply's readings taken at `when` (tools and tests that have no reading).
    void Add(Time when, const Readings& readings) { Add(ReadingOf(readings, when)); }
    // A failed poll: the lines break at `when` and stay broken until the next reading.
    void AddGap(Time when);
    // Polling stopped: the same as a failed poll, a gap until the next reading.
    void Pause(Time when) { AddGap(when); }

    // The reading's own time of an axis time.
    Time Shown(Time axis) const;
    // Where the clock was set back, oldest first; empty while it never was.
    const std::vector<Stretch>& Stretches() const;

    // The oldest reading kept and the latest entry (reading or gap); none while empty.
    std::optional<Time> Earliest() const;
    std::optional<Time> Latest() const;

    // All 36 series in one pixel column, as words (mA, mV, mW); min and max mean something
    // only where Has().
    struct ColumnWords {
        std::array<std::int16_t, kSeries> min;
        std::array<std::int16_t, kSeries> max;
        std::uint8_t has = 0;     // bit 0: series 0..34 have a value; bit 1: kLastPower has one
        std::uint8_t joined = 0;  // same bits: its first value continues the line from the
                                  // value before it (no gap between them)
        bool Has(int series) const { return (has & Bit(series)) != 0; }
        // Joined to the last column before this one that has a value.
        bool Joined(int series) const { return (joined & Bit(series)) != 0; }
        static constexpr std::uint8_t Bit(int series) { return series == kLastPower ? 2 : 1; }
    };

    // `width` columns splitting [t0, t1) evenly; each holds the minimum and maximum of the
    // readings in it. Costs about the same per column whatever the span: a column narrower than
    // 10 s reads the exact readings; a wider one reads whole buckets at most one column wide
    // (the largest such size that still holds its time), each counted in the column holding the
    // middle of its readings. So every reading counts in exactly one column, at most half a
    // column from its own; a spike is never lost. Where only buckets wider than a column remain,
    // a bucket fills every column its readings span. A gap inside a bucket does not break the
    // line at that zoom.
    void Summarize(Time t0, Time t1, int width, std::vector<ColumnWords>& out) const;

    // The values at one time, for the values under the pointer.
    struct Snapshot {
        Time from;  // the reading's time; for older times, the first and last reading that the
        Time to;    // minimum and maximum summarise
        std::array<std::int16_t, kSeries> min;
        std::array<std::int16_t, kSeries> max;
        bool has_last_power = true;
        bool Has(int series) const { return series != kLastPower || has_last_power; }
    };
    // The exact reading nearest to `when` (of two as near, the earlier), if within
    // `max_distance`; none inside a gap (from a failed poll or pause to the next reading).
    // Older than the exact readings: the finest bucket kept nearest to `when`, if within
    // `max_distance`.
    std::optional<Snapshot> At(Time when, Clock::duration max_distance) const;

    // Bytes of every allocation the history owns (its storage, reckoned from capacities, and the
    // object itself); the allocator's own bookkeeping is not counted.
    std::size_t MemoryBytes() const;
    // What MemoryBytes() can reach at most, however long the run (the clock never set back).
    static std::size_t MaxMemoryBytes();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace core
