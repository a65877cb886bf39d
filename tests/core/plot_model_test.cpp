// SPDX-License-Identifier: MIT
// The plot model: spikes and gaps in the pixel columns, display units, the value range, and
// round ticks with their labels on both axes.
#include "core/plot_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/number_text.h"

namespace {

using core::History;
using core::kLastPower;
using core::kSeries;
using core::Plot;
using core::Quantity;
using core::SeriesOf;
using namespace std::chrono_literals;

// 2026-12-16 06:00 UTC
const History::Time kStart = History::Time(std::chrono::seconds(1797400800));
// At this interval 120 replies span a minute and 7200 span an hour, which is how the reply counts
// in the tests convert to lengths of time.
constexpr auto kPoll = 500ms;

// Gives all 36 words one value, so a single word changed afterwards stands out in whichever series
// it lands. `word` has to fit a signed 16-bit word, since the cast would change a larger number
// without notice.
Readings All(int word) {
    Readings r;
    r.currents.fill(static_cast<std::int16_t>(word));
    r.volts.fill(static_cast<std::int16_t>(word));
    r.powers.fill(static_cast<std::int16_t>(word));
    return r;
}

// A series number runs through the currents (0 to 11), the volts (12 to 23) and the powers (24 to
// 35), and its remainder by 12 is the channel: series 18 is volts[6]. Pass only 0 to 35, as a
// larger number would still land among the powers.
void Set(Readings& r, int series, int word) {
    auto& words = series < 12 ? r.currents : series < 24 ? r.volts : r.powers;
    words[static_cast<std::size_t>(series % 12)] = static_cast<std::int16_t>(word);
}

// One reading's spike in a long steady run shows in the one column that holds it, whatever the
// zoom: exact readings, buckets, and buckets of readings no longer kept exact.
TEST(PlotModel, SpikeInsideOneColumnSurvives) {
    constexpr int kWidth = 800;
    const struct {
        int replies;
        int column;
        int series;
        int word;
    } cases[] = {
        {120, 500, 0, 5000},                                       // 1 min
        {2 * 7200, 500, kLastPower, 5000},                         // 2 h: still the readings
        {24 * 7200, 500, SeriesOf(Quantity::kVoltage, 6), -3000},  // 24 h: buckets
        {30 * 7200, 100, SeriesOf(Quantity::kPower, 2), 7000},     // 30 h: 3.8 h in, decimated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.replies << " replies");
        // Takes the reading nearest the middle of the column, which keeps rounding from moving the
        // spike into a neighbour. For 120 replies, 500.5 * 120 / 800 = 75.075 gives reading 75, at
        // 37.5 s; columns are 75 ms wide, so it falls in column 500. For 30 h, 100.5 * 216000 /
        // 800 gives reading 27135.
        const int spike = static_cast<int>(std::lround((c.column + 0.5) * c.replies / kWidth));
        History h;
        for (int i = 0; i < c.replies; ++i) {
            Readings r = All(100);
            if (i == spike) Set(r, c.series, c.word);
            h.Add(kStart + i * kPoll, r);
        }
        Plot plot;
        // The end lies one poll past the last reading, so each reading owns an equal share of the
        // width: 6.7 columns apiece for 120 replies, 18 readings to a column for 2 h, 216 for 24
        // h.
        plot.Build(h, kStart, kStart + c.replies * kPoll, kWidth);
        const double word = core::ValueOfWord(c.series, static_cast<std::int16_t>(c.word));
        for (int x = 0; x < kWidth; ++x) {
            for (int s = 0; s < kSeries; ++s) {
                const core::ColumnValue v = plot.At(s, x);
                // With 120 replies most of the 800 columns hold no reading and are passed over.
                // The check after the loops makes sure that the spike's own column was not among
                // them.
                if (!v.has_value) continue;
                const double steady = core::ValueOfWord(s, 100);
                const bool at_spike = x == c.column && s == c.series;
                // An upward spike must show in the maximum and a downward one, the -3000 case, in
                // the minimum. Every other column and series has to keep the steady value exactly,
                // so a spike smeared into a neighbour fails too.
                EXPECT_EQ(c.word > 0 ? v.max : v.min, at_spike ? word : steady)
                    << "column " << x << " series " << s;
                // The opposite extreme is left unchecked in the spike's column because it depends
                // on the zoom: at 1 min that column holds the spike alone, so both extremes are
                // the spike, while in the longer runs steady readings share the column.
                if (!at_spike) {
                    EXPECT_EQ(c.word > 0 ? v.min : v.max, steady);
                }
            }
        }
        EXPECT_TRUE(plot.At(c.series, c.column).has_value);
    }
}

// At 100 ms a column, the readings every 500 ms are single columns with empty ones between,
// joined except across the failed poll, the Stop and, for channel 12's power alone, the reply
// that lacked it. No gap shows a value of its own.
TEST(PlotModel, FailedPollStopAndMissingValueBreakTheLine) {
    constexpr int kPolls = 60;
    constexpr int kFailed = 20;
    constexpr int kStop = 40;    // Stop at 20 s ...
    constexpr int kResume = 50;  // ... polling again at 25 s
    constexpr int kNoLastPower = 30;
    // Which polls gave a reading; the expected columns and joins below are worked out from this
    // alone.
    std::vector<bool> read(kPolls, true);
    History h;
    for (int i = 0; i < kPolls; ++i) {
        const History::Time t = kStart + i * kPoll;
        if (i == kFailed) {
            h.AddGap(t);
            read[i] = false;
            continue;
        }
        // Pause is called once, at the first poll of the Stop. Polls 40 to 49 then add nothing at
        // all, unlike the failed poll, which records a gap of its own.
        if (i == kStop) h.Pause(t);
        if (i >= kStop && i < kResume) {
            read[i] = false;
            continue;
        }
        // Each reading carries its own number, so a value shown in the wrong column is noticed:
        // poll 7 must appear as 1007 in column 35.
        Readings r = All(1000 + i);
        r.last_power_missing = i == kNoLastPower;
        if (i == kNoLastPower) r.powers[11] = 0;  // what came of the word
        h.Add(t, r);
    }
    Plot plot;
    // 30 s over 300 columns makes 100 ms a column, which puts poll i at the left edge of column 5
    // * i.
    plot.Build(h, kStart, kStart + kPolls * kPoll, 5 * kPolls);
    const int current1 = 0;
    for (int x = 0; x < plot.Width(); ++x) {
        SCOPED_TRACE(testing::Message() << "column " << x);
        const int i = x / 5;
        const bool reading = x % 5 == 0 && read[static_cast<std::size_t>(i)];
        // A reading joins the one before only if the poll just before it was read too. That leaves
        // reading 0, reading 21 after the failed poll and reading 50 after the Stop unjoined.
        const bool joined = reading && i > 0 && read[static_cast<std::size_t>(i - 1)];
        const core::ColumnValue v = plot.At(current1, x);
        ASSERT_EQ(v.has_value, reading);
        if (!reading) continue;
        EXPECT_EQ(v.connected_to_previous, joined);
        EXPECT_EQ(v.min, 1000 + i);
        EXPECT_EQ(v.max, 1000 + i);
        const core::ColumnValue last = plot.At(kLastPower, x);
        EXPECT_EQ(last.has_value, i != kNoLastPower);
        // The missing value breaks this series twice: reading 30 has nothing to join, and reading
        // 31 has no value before it to join to. The current stays joined through both.
        EXPECT_EQ(last.connected_to_previous, joined && i != kNoLastPower + 1 && i != kNoLastPower);
    }
    // A plot that begins with a reading knows whether the reading before it joins it.
    plot.Build(h, kStart + 5s, kStart + kPolls * kPoll, 250);
    // Column 0 holds reading 10, and reading 9 lies before the plot's start, so the join can only
    // come from looking at the history ahead of the range.
    EXPECT_TRUE(plot.At(current1, 0).connected_to_previous);
    plot.Build(h, kStart + 10500ms, kStart + kPolls * kPoll, 195);
    EXPECT_FALSE(plot.At(current1, 0).connected_to_previous);  // after the failed poll
    // Still 100 ms a column, as 19.5 s go into 195, so column 5 holds reading 22, which follows
    // reading 21 without a break.
    EXPECT_TRUE(plot.At(current1, 5).connected_to_previous);

    // Zoomed out to 3 s columns of readings and to 10 s buckets, the word that came without
    // its value counts nowhere.
    for (const int width : {10, 3}) {
        plot.Build(h, kStart, kStart + kPolls * kPoll, width);
        for (int x = 0; x < width; ++x) {
            // At 10 columns, column 7 covers 21 s to 24 s, wholly inside the Stop, and is empty.
            // At 3 columns each one holds some readings, and the failed poll never empties a
            // column at either width.
            if (!plot.At(current1, x).has_value) continue;  // the Stop
            EXPECT_TRUE(plot.At(kLastPower, x).has_value);
            // Reading 30 stored a 0 for this power. Were it counted, the minimum of its column,
            // number 5 of 10 or number 1 of 3, would drop to 0.
            EXPECT_GE(plot.At(kLastPower, x).min, 1000) << width << " columns";
        }
    }
}

// Currents and powers show their words as they are, while a voltage word in millivolts shows as
// volts. TimeAt gives a column's left edge, and the column number equal to the width gives the
// plot's end.
TEST(PlotModel, ColumnsAndPointerValuesAreInDisplayUnits) {
    History h;
    Readings r = All(0);
    r.currents[0] = 250;
    r.volts[0] = 3312;
    r.powers[0] = -7;
    h.Add(kStart, r);
    Plot plot;
    plot.Build(h, kStart, kStart + 1s, 10);
    EXPECT_EQ(plot.At(SeriesOf(Quantity::kCurrent, 0), 0).max, 250);
    EXPECT_EQ(plot.At(SeriesOf(Quantity::kVoltage, 0), 0).max, text::VoltsFromWord(3312));
    EXPECT_EQ(plot.At(SeriesOf(Quantity::kPower, 0), 0).min, -7);
    EXPECT_EQ(plot.TimeAt(0), kStart);
    EXPECT_EQ(plot.TimeAt(5), kStart + 500ms);
    EXPECT_EQ(plot.TimeAt(10), kStart + 1s);

    // The pointer need not be on a reading: 100 ms away is within the 250 ms allowed, and `from`
    // tells the time of the reading found, not of the pointer. At 300 ms nothing is near enough
    // and no values come back.
    const auto values = core::ValuesAt(h, kStart + 100ms, 250ms);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->from, kStart);
    const auto& volts1 = values->values[static_cast<std::size_t>(SeriesOf(Quantity::kVoltage, 0))];
    EXPECT_TRUE(volts1.has_value);
    EXPECT_EQ(volts1.min, text::VoltsFromWord(3312));
    EXPECT_EQ(volts1.max, volts1.min);
    EXPECT_FALSE(core::ValuesAt(h, kStart + 300ms, 250ms));
}

// Bit n of the mask chooses channel n, so 0b011 takes 3.300 V and 3.310 V and leaves out the 5 V
// of channel 2 and the zeros of the rest. The range is widened by 5 % of its 0.010 V height at
// each end, giving 3.2995 to 3.3105. With no channel chosen it is 0 to 1.
TEST(PlotModel, RangeCoversTheChosenChannelsOnly) {
    History h;
    Readings r = All(0);
    r.volts[0] = 3300;
    r.volts[1] = 3310;
    r.volts[2] = 5000;
    h.Add(kStart, r);
    Plot plot;
    plot.Build(h, kStart, kStart + 1s, 4);
    const core::ValueRange two = plot.Range(Quantity::kVoltage, 0b011);
    EXPECT_NEAR(two.lo, 3.2995, 1e-12);
    EXPECT_NEAR(two.hi, 3.3105, 1e-12);
    const core::ValueRange none = plot.Range(Quantity::kVoltage, 0);
    EXPECT_EQ(none.lo, 0);
    EXPECT_EQ(none.hi, 1);
}

// A range with height gets 5 % of it at each end: 10 to 20 gains 0.5. A flat one gets 5 % of the
// value's magnitude or one device step, whichever is larger: -200 gains 10, but 0.01 with a step
// of 1 gains 1. A low end above the high end stands for no values and gives 0 to 1.
TEST(PlotModel, ShownRangeHasAMarginAndNeverZeroHeight) {
    const struct {
        double lo, hi, resolution;
        double shown_lo, shown_hi;
    } cases[] = {
        {10, 20, 1, 9.5, 20.5},
        {3.3, 3.3, 0.001, 3.135, 3.465},  // flat: 5 % of the value
        {0, 0, 1, -1, 1},                 // flat at zero: one device step
        {0, 0, 0.001, -0.001, 0.001},
        {0.01, 0.01, 1, -0.99, 1.01},
        {-200, -200, 1, -210, -190},
        {1, 0, 1, 0, 1},  // no values
    };
    for (const auto& c : cases) {
        const core::ValueRange r = core::ShowRange(c.lo, c.hi, c.resolution);
        EXPECT_NEAR(r.lo, c.shown_lo, 1e-12) << c.lo << ".." << c.hi;
        EXPECT_NEAR(r.hi, c.shown_hi, 1e-12) << c.lo << ".." << c.hi;
        EXPECT_LT(r.lo, r.hi);
    }
}

// Steps are 1, 2 or 5 times a power of ten, the smallest whose ticks number no more than
// `max_ticks`. For 0 to 10 with at most 6, a step of 1 would need 11 ticks, so 2 is used. Ticks
// are multiples of the step rather than counted from the low end: -37 to -12 starts at -35.
TEST(PlotModel, ValueTicksAtRoundValues) {
    const struct {
        double lo, hi;
        int max_ticks;
        const char* decimal_point;
        std::vector<std::string> labels;
    } cases[] = {
        {0, 10, 6, ".", {"0", "2", "4", "6", "8", "10"}},
        {-1, 1, 5, ".", {"-1", "-0.5", "0", "0.5", "1"}},
        {-0.25, 0.05, 4, ".", {"-0.2", "-0.1", "0"}},
        {0.1, 0.3, 3, ".", {"0.1", "0.2", "0.3"}},  // 3 * 0.1 is not 0.3 in doubles
        {2.5, 3.5, 3, ",", {"2,5", "3", "3,5"}},
        {3.2985, 3.3065, 5, ".", {"3.3", "3.302", "3.304", "3.306"}},
        {-37, -12, 5, ".", {"-35", "-30", "-25", "-20", "-15"}},
        {0.0001, 0.00035, 4, ".", {"0.0001", "0.0002", "0.0003"}},  // tiny
        {-1e-9, 4e-9, 5, ".", {"0", "0.000000002", "0.000000004"}},
        {0,
         4e12,
         5,
         ".",
         {"0", "1000000000000", "2000000000000", "3000000000000", "4000000000000"}},
        {-32768, 32767, 8, ".", {"-30000", "-20000", "-10000", "0", "10000", "20000", "30000"}},
        {3.3, 3.3, 5, ",", {"3,3"}},  // zero height
        {0, 0, 5, ".", {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " max " << c.max_ticks);
        const std::vector<core::ValueTick> ticks =
            core::ValueTicks({c.lo, c.hi}, c.max_ticks, c.decimal_point);
        std::vector<std::string> labels;
        for (const core::ValueTick& t : ticks) {
            labels.push_back(t.label);
            // The value is the label's number, inside the range.
            std::string dotted = t.label;
            // strtod reads a point in the default C locale, so a decimal comma is swapped first.
            if (const auto at = dotted.find(','); at != std::string::npos) dotted[at] = '.';
            EXPECT_EQ(t.value, std::strtod(dotted.c_str(), nullptr)) << t.label;
            EXPECT_GE(t.value, c.lo);
            // Exact on purpose: a tick computed as 3 * 0.1 is slightly above 0.3 and would fall
            // outside the range.
            EXPECT_LE(t.value, c.hi);
        }
        EXPECT_EQ(labels, c.labels);
    }
    // A range without usable ends gives no ticks at all, unlike one of zero height, which still
    // gets its single tick.
    EXPECT_TRUE(core::ValueTicks({0, NAN}, 5, ".").empty());
    EXPECT_TRUE(core::ValueTicks({1e20, 1e20 + 16384}, 5, ".").empty());  // one double apart
}

// Ticks sit on round times of the local clock, while their `time` stays in UTC. Steps under a
// minute label seconds, longer ones hours and minutes, and a local midnight shows its date. At -3
// h, 03:00 UTC is local midnight, so that case reads 23:30, 2026-12-16, 00:30. Weekly ticks fall
// on Mondays: a range from 11 December starts at the 14th.
TEST(PlotModel, TimeTicksAtRoundLocalTimes) {
    const History::Time d14(std::chrono::seconds(1797206400));  // 2026-12-14 00:00 UTC, Monday
    const History::Time d16 = d14 + 48h;
    const History::Time spring(std::chrono::seconds(1774742400));  // 2026-03-29 00:00 UTC
    const History::Time autumn(std::chrono::seconds(1792886400));  // 2026-10-25 00:00 UTC
    // The offset is what is added to UTC to get local time. The inner lambda copies it, since the
    // parameter is gone once `fixed` returns.
    auto fixed = [](std::chrono::seconds offset) {
        return core::UtcOffset([offset](History::Time) { return offset; });
    };
    // Central European time around its clock changes, at 01:00 UTC both times.
    const core::UtcOffset to_summer = [&](History::Time t) {
        // 00:00 UTC is 01:00 local and 01:00 UTC is already 03:00 local, so hourly ticks jump from
        // 01:00 to 03:00.
        return t < spring + 1h ? std::chrono::seconds(1h) : std::chrono::seconds(2h);
    };
    const core::UtcOffset to_winter = [&](History::Time t) {
        // 00:00 UTC and 01:00 UTC both read 02:00 local. The second gets no tick, which leaves two
        // hours between the ticks labelled 02:00 and 03:00.
        return t < autumn + 1h ? std::chrono::seconds(2h) : std::chrono::seconds(1h);
    };
    const struct {
        History::Time t0, t1;
        int max_ticks;
        core::UtcOffset offset;
        History::Time first;
        std::vector<std::string> labels;
    } cases[] = {
        {d16 + 6h + 5min + 12s,
         d16 + 6h + 5min + 50s,
         8,
         fixed(0s),
         d16 + 6h + 5min + 15s,
         {"06:05:15", "06:05:20", "06:05:25", "06:05:30", "06:05:35", "06:05:40", "06:05:45",
          "06:05:50"}},
        {d16 + 6h,
         d16 + 6h + 10min,
         6,
         fixed(1h),
         d16 + 6h,
         {"07:00", "07:02", "07:04", "07:06", "07:08", "07:10"}},
        {d16 + 5h + 50min,
         d16 + 6h + 10min,
         5,
         fixed(5h + 30min),
         d16 + 5h + 50min,
         {"11:20", "11:25", "11:30", "11:35", "11:40"}},
        {d16 + 2h + 30min,
         d16 + 3h + 30min,
         3,
         fixed(-3h),
         d16 + 2h + 30min,
         {"23:30", "2026-12-16", "00:30"}},
        {d16,
         d16 + 48h,
         5,
         fixed(0s),
         d16,
         {"2026-12-16", "12:00", "2026-12-17", "12:00", "2026-12-18"}},
        {d14 + 1h,
         d14 + 7 * 24h + 1h,
         8,
         fixed(0s),
         d14 + 24h,
         {"2026-12-15", "2026-12-16", "2026-12-17", "2026-12-18", "2026-12-19", "2026-12-20",
          "2026-12-21"}},
        {d14 - 3 * 24h,
         d14 + 25 * 24h,
         4,
         fixed(0s),
         d14,
         {"2026-12-14", "2026-12-21", "2026-12-28", "2027-01-04"}},
        // 02:00 local does not happen; 02:00 to 03:00 local happens twice and is ticked once.
        {spring, spring + 3h, 4, to_summer, spring, {"01:00", "03:00", "04:00", "05:00"}},
        {autumn, autumn + 3h, 4, to_winter, autumn, {"02:00", "03:00", "04:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << (c.t1 - c.t0) / 1s << " s, max "
                                        << c.max_ticks << ", first " << c.labels.front());
        const std::vector<core::TimeTick> ticks =
            core::TimeTicks(c.t0, c.t1, c.max_ticks, c.offset);
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            labels.push_back(ticks[i].label);
            EXPECT_GE(ticks[i].time, c.t0);
            EXPECT_LE(ticks[i].time, c.t1);
            if (i > 0) {
                EXPECT_GT(ticks[i].time, ticks[i - 1].time);
            }
        }
        EXPECT_EQ(labels, c.labels);
        // front() below needs at least one tick, so an empty result has to end the test here.
        ASSERT_FALSE(ticks.empty());
        // Labels alone cannot tell which of two equal local times was ticked; in the autumn case
        // this pins 02:00 to its first occurrence.
        EXPECT_EQ(ticks.front().time, c.first);
    }
}

}  // namespace
