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
#include <vector>

namespace {

using core::History;
using core::kLastPower;
using core::kSeries;
using namespace std::chrono_literals;

const History::Time kStart = History::Time(std::chrono::seconds(1797400800));  // 2026-12-16 06:00 UTC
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
        case 0: return r.currents[c];
        case 1: return r.volts[c];
        default: return r.powers[c];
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
    const std::vector<std::chrono::milliseconds> readings = {0ms, 500ms, 1000ms, 2000ms, 2500ms,
                                                             60000ms};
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
        {-600ms, 500ms, -1},
        {200ms, 1s, 0},
        {300ms, 1s, 1},
        {1400ms, 1s, 2},   // nearer the failed poll, but before it
        {1500ms, 1s, -1},  // the failed poll
        {1900ms, 1s, -1},  // still in its gap
        {2000ms, 1s, 3},
        {2600ms, 1s, 4},
        {2700ms, 1s, -1},  // Stop
        {59900ms, 1s, -1},
        {60000ms, 0ms, 5},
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

TEST(History, TimeGoingBackIsTakenAsTheLatest) {
    History h;
    h.Add(kStart + 10s, Counting(0));
    h.Add(kStart, Counting(100));  // the wall clock was set back
    EXPECT_EQ(h.Latest(), kStart + 10s);
    const auto s = h.At(kStart + 10s, 0ms);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->min[0], 100);
    EXPECT_FALSE(h.At(kStart, 1s));
}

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

// Past the exact readings, each 10 s interval keeps every series' minimum and maximum, under
// the pointer and in the plot's columns.
TEST(History, DecimatedIntervalsKeepTheirMinimumAndMaximum) {
    constexpr int kReplies = 25 * 7200;  // 25 h: the first half hour is beyond the exact readings
    constexpr int kSlots = 180;          // the first 30 min
    constexpr int kPerSlot = 20;
    History h;
    Noise noise;
    std::vector<std::array<std::int16_t, kSeries>> lo(kSlots), hi(kSlots);
    for (auto& a : lo) a.fill(INT16_MAX);
    for (auto& a : hi) a.fill(INT16_MIN);
    for (int i = 0; i < kReplies; ++i) {
        const Readings r = noise.Reading();
        h.Add(kStart + i * kPoll, r);
        if (i / kPerSlot >= kSlots) continue;
        for (int s = 0; s < kSeries; ++s) {
            auto& l = lo[static_cast<std::size_t>(i / kPerSlot)][static_cast<std::size_t>(s)];
            auto& u = hi[static_cast<std::size_t>(i / kPerSlot)][static_cast<std::size_t>(s)];
            l = std::min(l, Word(r, s));
            u = std::max(u, Word(r, s));
        }
    }
    const History::Time last = kStart + (kReplies - 1) * kPoll;
    const auto exact = h.At(last - 24h, 0ms);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->from, last - 24h);
    EXPECT_EQ(exact->to, last - 24h);

    std::vector<History::ColumnWords> columns;
    h.Summarize(kStart, kStart + kSlots * 10s, kSlots, columns);
    for (int slot = 0; slot < kSlots; ++slot) {
        SCOPED_TRACE(testing::Message() << "interval " << slot);
        const History::Time begin = kStart + slot * 10s;
        const auto s = h.At(begin + 5s, 0ms);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->from, begin);
        EXPECT_EQ(s->to, begin + (kPerSlot - 1) * kPoll);
        EXPECT_EQ(s->min, lo[static_cast<std::size_t>(slot)]);
        EXPECT_EQ(s->max, hi[static_cast<std::size_t>(slot)]);
        const History::ColumnWords& c = columns[static_cast<std::size_t>(slot)];
        EXPECT_TRUE(c.Has(0) && c.Has(kLastPower));
        EXPECT_EQ(c.min, lo[static_cast<std::size_t>(slot)]);
        EXPECT_EQ(c.max, hi[static_cast<std::size_t>(slot)]);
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
        if (c.Has(current1) && c.max[static_cast<std::size_t>(current1)] == 30000) high.push_back(x);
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
