// SPDX-License-Identifier: MIT
// The history on its own: the reading under the pointer and gaps, old readings reduced to each
// interval's minimum and maximum, times that jump, and memory over a week of polls.
#include "core/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

using core::History;
using core::kLastPower;
using core::kSeries;
using namespace std::chrono_literals;

// 2026-12-16 06:00 UTC
const History::Time kStart = History::Time(std::chrono::seconds(1797400800));
constexpr auto kPoll = 500ms;
constexpr std::size_t kMiB = 1024 * 1024;

// Readings whose 36 words are first, first + 1, ...: tells readings apart.
Readings Counting(int first) {
    Readings r;
    for (int c = 0; c < 12; ++c) {
        r.currents[c] = static_cast<std::int16_t>(first + c);
        r.volts[c] = static_cast<std::int16_t>(first + 12 + c);
        r.powers[c] = static_cast<std::int16_t>(first + 24 + c);
    }
    return r;
}

// Series order of the history: current 1..12, voltage 1..12, power 1..12.
std::int16_t Word(const Readings& r, int series) {
    const int c = series % 12;
    switch (series / 12) {
        case 0:
            return r.currents[c];
        case 1:
            return r.volts[c];
        default:
            return r.powers[c];
    }
}

// Deterministic noise over the whole word range.
struct Noise {
    std::uint32_t state = 12345;
    std::int16_t Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::int16_t>(state >> 16);
    }
    Readings Reading() {
        Readings r;
        for (auto* a : {&r.currents, &r.volts, &r.powers}) {
            for (auto& w : *a) w = Next();
        }
        return r;
    }
};

TEST(History, ReadingUnderThePointerIsTheNearestOneAndNoneInAGap) {
    History h;
    // Readings at 0, 0.5 and 1 s; the poll at 1.5 s fails; readings at 2 and 2.5 s; Stop at
    // 2.7 s; polling resumes at 60 s. Reading n has the words 100 n, 100 n + 1, ...
    const std::vector<std::chrono::milliseconds> readings = {0ms,    500ms,  1000ms,
                                                             2000ms, 2500ms, 60000ms};
    for (std::size_t n = 0; n < readings.size(); ++n) {
        if (readings[n] == 2000ms) h.AddGap(kStart + 1500ms);
        if (readings[n] == 60000ms) h.Pause(kStart + 2700ms);
        h.Add(kStart + readings[n], Counting(100 * static_cast<int>(n)));
    }

    const struct {
        std::chrono::milliseconds at;
        std::chrono::milliseconds reach;
        int reading;  // the index expected, or -1 for none
    } cases[] = {
        {-300ms, 500ms, 0},  // before the first reading, within reach
        {-600ms, 500ms, -1},  {200ms, 1s, 0},
        {250ms, 1s, 0},                         // as near as the next: the earlier
        {300ms, 1s, 1},       {1400ms, 1s, 2},  // nearer the failed poll, but before it
        {1500ms, 1s, -1},                       // the failed poll
        {1900ms, 1s, -1},                       // still in its gap
        {2000ms, 1s, 3},      {2600ms, 1s, 4},
        {2700ms, 1s, -1},  // Stop
        {59900ms, 1s, -1},    {60000ms, 0ms, 5},
        {60400ms, 500ms, 5},  // after the last reading, within reach
        {60600ms, 500ms, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at.count() << " ms");
        const auto s = h.At(kStart + c.at, c.reach);
        ASSERT_EQ(s.has_value(), c.reading >= 0);
        if (!s) continue;
        const auto n = static_cast<std::size_t>(c.reading);
        EXPECT_EQ(s->from, kStart + readings[n]);
        EXPECT_EQ(s->to, s->from);
        EXPECT_EQ(s->min[0], 100 * c.reading);
        EXPECT_EQ(s->max[kLastPower], 100 * c.reading + kLastPower);
    }
}

TEST(History, MissingLastPowerHasNoValueOnlyThere) {
    History h;
    Readings r = Counting(10);
    r.last_power_missing = true;
    h.Add(kStart, r);
    const auto s = h.At(kStart, 0ms);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->Has(kLastPower));
    for (int series = 0; series < kLastPower; ++series) {
        EXPECT_TRUE(s->Has(series));
        EXPECT_EQ(s->min[static_cast<std::size_t>(series)], 10 + series);
    }
}

// The system clock set back 10.5 s: the axis goes on after the latest reading, the lines break
// there, and each reading keeps its own time for whoever shows it.
TEST(History, AClockSetBackStartsANewStretchOfTheAxis) {
    History h;
    h.Add(kStart + 10s, Counting(0));
    h.Add(kStart + 10500ms, Counting(100));
    h.Add(kStart, Counting(200));  // set back
    h.Add(kStart + 500ms, Counting(300));
    EXPECT_EQ(h.Latest(), kStart + 11002ms) << "never before the latest, never on top of it";
    ASSERT_EQ(h.Stretches().size(), 1u);
    const struct {
        std::chrono::milliseconds axis;
        int reading;
        std::chrono::milliseconds shown;
    } cases[] = {
        {10000ms, 0, 10000ms}, {10500ms, 100, 10500ms}, {10502ms, 200, 0ms}, {11002ms, 300, 500ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis.count() << " ms");
        const auto s = h.At(kStart + c.axis, 0ms);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->min[0], c.reading);
        EXPECT_EQ(h.Shown(s->from), kStart + c.shown);
    }
    EXPECT_FALSE(h.At(kStart + 10501ms, 0ms)) << "the break between the stretches";

    std::vector<History::ColumnWords> columns;
    h.Summarize(kStart + 10s, kStart + 11100ms, 1100, columns);  // 1 ms per column
    EXPECT_TRUE(columns[500].Joined(0));
    EXPECT_FALSE(columns[502].Joined(0)) << "a line drawn across the step";
    EXPECT_TRUE(columns[1002].Joined(0));
}

// A Stop of weeks: the readings on both sides keep their times.
TEST(History, ReadingsAfterAPauseOfWeeksKeepTheirTimes) {
    History h;
    for (int i = 0; i < 100; ++i) h.Add(kStart + i * kPoll, Counting(i));
    h.Pause(kStart + 50s);
    const History::Time resumed = kStart + 24h * 20;
    for (int i = 0; i < 100; ++i) h.Add(resumed + i * kPoll, Counting(1000 + i));

    for (int i : {0, 57, 99}) {
        const auto s = h.At(resumed + i * kPoll, 0ms);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->from, resumed + i * kPoll);
        EXPECT_EQ(s->min[0], 1000 + i);
    }
    // The readings before are kept, exact or as their 10 s interval.
    const auto old = h.At(kStart + 12s, 0ms);
    ASSERT_TRUE(old);
    EXPECT_LE(old->from, kStart + 12s);
    EXPECT_GE(old->to, kStart + 12s);
    EXPECT_LE(old->to - old->from, 10s);
    EXPECT_LE(old->min[0], 24);
    EXPECT_GE(old->max[0], 24);
    EXPECT_FALSE(h.At(kStart + 24h, 1h));
    EXPECT_EQ(h.Earliest(), kStart);
    EXPECT_EQ(h.Latest(), resumed + 99 * kPoll);
}

// Bursts of ten polls every 2 h for 20 days, Stop between them: the exact readings span days,
// more than their times' own range, and their times stay right.
TEST(History, ReadingsSpanningWeeksKeepTheirTimes) {
    History h;
    constexpr int kBursts = 20 * 12;
    auto time_of = [](int burst, int i) { return kStart + burst * 2h + i * kPoll; };
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < 10; ++i) h.Add(time_of(burst, i), Counting(burst));
        h.Pause(time_of(burst, 10));
    }
    // The last 6 days, exact.
    for (const int burst : {kBursts - 1, kBursts - 36, kBursts - 72}) {
        for (const int i : {0, 9}) {
            const auto s = h.At(time_of(burst, i), 0ms);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->from, time_of(burst, i));
            EXPECT_EQ(s->to, s->from);
            EXPECT_EQ(s->min[0], burst);
        }
    }
    // The first day, exact or as its 10 s intervals.
    const auto first = h.At(time_of(1, 3), 0ms);
    ASSERT_TRUE(first);
    EXPECT_LE(first->from, time_of(1, 3));
    EXPECT_GE(first->to, time_of(1, 3));
    EXPECT_LE(first->to - first->from, 10s);
    EXPECT_EQ(first->min[0], 1);
    EXPECT_FALSE(h.At(time_of(1, 0) + 1h, 30min));  // Stop
    EXPECT_EQ(h.Earliest(), kStart);
    EXPECT_EQ(h.Latest(), time_of(kBursts - 1, 10));
}

using Words = std::array<std::int16_t, kSeries>;

// The minimum and maximum of each series over readings [from, to).
std::pair<Words, Words> Extent(const std::vector<Readings>& readings, int from, int to) {
    Words lo, hi;
    lo.fill(INT16_MAX);
    hi.fill(INT16_MIN);
    for (int i = from; i < to; ++i) {
        for (int s = 0; s < kSeries; ++s) {
            const std::int16_t w = Word(readings[static_cast<std::size_t>(i)], s);
            lo[static_cast<std::size_t>(s)] = std::min(lo[static_cast<std::size_t>(s)], w);
            hi[static_cast<std::size_t>(s)] = std::max(hi[static_cast<std::size_t>(s)], w);
        }
    }
    return {lo, hi};
}

// 26 h of polls: the last 176,128 replies (24 h 27 min) are exact; the 10 s intervals before
// them are kept for 25 h, the 20 s ones beyond. Each interval keeps every series' minimum and
// maximum, under the pointer and in the plot, whether its bucket is narrower than a column
// (counted once), wider (filling the columns it spans), or meets the exact readings.
TEST(History, DecimatedIntervalsKeepTheirMinimumAndMaximum) {
    constexpr int kReplies = 26 * 7200;
    constexpr int kExactFrom = kReplies - 176128;  // 92 min 16 s in
    History h;
    Noise noise;
    std::vector<Readings> fed;
    fed.reserve(kReplies);
    for (int i = 0; i < kReplies; ++i) {
        fed.push_back(noise.Reading());
        h.Add(kStart + i * kPoll, fed.back());
    }
    auto time_of = [](int i) { return kStart + i * kPoll; };
    const auto first_exact = h.At(time_of(kExactFrom), 0ms);
    ASSERT_TRUE(first_exact);
    EXPECT_EQ(first_exact->to, first_exact->from);
    const auto before = h.At(time_of(kExactFrom - 1), 0ms);
    ASSERT_TRUE(before);
    EXPECT_LT(before->from, before->to);

    const struct {
        int from_minute, minutes;
        std::chrono::seconds interval;  // kept as
        std::chrono::milliseconds column;
    } cases[] = {
        {60, 30, 10s, 10s},  // 10 s buckets, a column each
        {0, 30, 20s, 1s},    // 20 s buckets over 1 s columns
        {91, 3, 10s, 1s},    // 10 s buckets over 1 s columns, then exact readings
    };
    std::vector<History::ColumnWords> columns;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from minute " << c.from_minute);
        const int per_interval = static_cast<int>(c.interval / kPoll);
        const int per_column = static_cast<int>(c.column / kPoll);
        const int first = c.from_minute * 120;
        const int end = first + c.minutes * 120;
        for (int i = first; i < std::min(end, kExactFrom); i += per_interval) {
            SCOPED_TRACE(testing::Message() << "interval at reply " << i);
            const auto [lo, hi] = Extent(fed, i, i + per_interval);
            const auto s = h.At(time_of(i) + c.interval / 2, 0ms);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->from, time_of(i));
            EXPECT_EQ(s->to, time_of(i + per_interval - 1));
            EXPECT_EQ(s->min, lo);
            EXPECT_EQ(s->max, hi);
        }
        h.Summarize(time_of(first), time_of(end), (end - first) / per_column, columns);
        for (int x = 0; x < static_cast<int>(columns.size()); ++x) {
            SCOPED_TRACE(testing::Message() << "column " << x);
            const int i = first + x * per_column;
            const int interval = i - i % per_interval;
            const auto [lo, hi] = i < kExactFrom ? Extent(fed, interval, interval + per_interval)
                                                 : Extent(fed, i, i + per_column);
            const History::ColumnWords& col = columns[static_cast<std::size_t>(x)];
            ASSERT_TRUE(col.Has(0) && col.Has(kLastPower));
            EXPECT_EQ(col.min, lo);
            EXPECT_EQ(col.max, hi);
            EXPECT_EQ(col.Joined(0), i != 0);
        }
    }
}

// A week of polls (1,209,600 replies) fed at once: the memory stays within its bound, the last
// 24 h stay exact, and at 800 columns for the whole week the spike of one reading six days ago
// shows in one column, at most half a column from its time, and a 2 h Stop breaks the line.
TEST(History, AWeekFitsItsBoundAndKeepsItsSpikeAndStop) {
    constexpr int kDayReplies = 24 * 7200;
    constexpr int kReplies = 7 * kDayReplies;
    constexpr int kSpikeAt = 3 * 7200;         // 3 h in
    constexpr int kPauseAt = 3 * kDayReplies;  // day 4 ...
    constexpr int kPauseReplies = 2 * 7200;    // ... Stop for 2 h
    History h;
    std::size_t day_bytes = 0;
    const Readings steady = Counting(100);
    Readings spike = steady;
    spike.currents[0] = 30000;
    spike.volts[4] = -20000;
    for (int i = 0; i < kReplies; ++i) {
        const History::Time t = kStart + i * kPoll;
        if (i == kDayReplies) day_bytes = h.MemoryBytes();
        if (i == kPauseAt) h.Pause(t);
        if (i >= kPauseAt && i < kPauseAt + kPauseReplies) continue;
        h.Add(t, i == kSpikeAt ? spike : steady);
    }

    EXPECT_LE(day_bytes, 16 * kMiB);
    EXPECT_LE(h.MemoryBytes(), 32 * kMiB);
    EXPECT_LE(h.MemoryBytes(), History::MaxMemoryBytes());
    EXPECT_LE(History::MaxMemoryBytes(), 32 * kMiB);

    const History::Time last = kStart + (kReplies - 1) * kPoll;
    for (const History::Time t : {last, last - 12h, last - 24h}) {
        const auto s = h.At(t, 0ms);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->from, t);
        EXPECT_EQ(s->to, t);
    }
    EXPECT_EQ(h.Earliest(), kStart);

    constexpr int kWidth = 800;
    std::vector<History::ColumnWords> columns;
    h.Summarize(kStart, kStart + kReplies * kPoll, kWidth, columns);
    ASSERT_EQ(columns.size(), static_cast<std::size_t>(kWidth));
    const double column = static_cast<double>(kReplies) / kWidth;  // replies per column
    const int current1 = core::SeriesOf(core::Quantity::kCurrent, 0);
    const int volts5 = core::SeriesOf(core::Quantity::kVoltage, 4);
    std::vector<int> high, low;
    for (int x = 0; x < kWidth; ++x) {
        const auto& c = columns[static_cast<std::size_t>(x)];
        if (c.Has(current1) && c.max[static_cast<std::size_t>(current1)] == 30000) {
            high.push_back(x);
        }
        if (c.Has(volts5) && c.min[static_cast<std::size_t>(volts5)] == -20000) low.push_back(x);
    }
    ASSERT_EQ(high.size(), 1u);
    EXPECT_LE(std::abs(high[0] - static_cast<int>(kSpikeAt / column)), 1);
    EXPECT_EQ(low, high);

    const int pause_from = static_cast<int>(kPauseAt / column);
    const int pause_to = static_cast<int>((kPauseAt + kPauseReplies) / column);
    int resumed = -1;  // the first column with a value after the Stop
    for (int x = 0; x < kWidth; ++x) {
        const auto& c = columns[static_cast<std::size_t>(x)];
        SCOPED_TRACE(testing::Message() << "column " << x);
        if (x > pause_from && x < pause_to) {
            EXPECT_FALSE(c.Has(current1));
            continue;
        }
        if (x > pause_from && resumed < 0) {
            if (!c.Has(current1)) continue;
            resumed = x;
            EXPECT_FALSE(c.Joined(current1));
            continue;
        }
        ASSERT_TRUE(c.Has(current1));
        EXPECT_EQ(c.Joined(current1), x != 0);
    }
    EXPECT_LE(resumed, pause_to + 1);
}

}  // namespace
