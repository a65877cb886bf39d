// SPDX-License-Identifier: MIT
// One reading as every consumer takes it: the panel's order, the operator's units, and which
// values arrived.
#include "core/reading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using core::Quantity;
using core::SeriesOf;

// Every word is different, so a value taken from the wrong channel or quantity cannot pass. The
// last power is 1111 even when flagged missing, which leaves it to ReadingOf to clear that word.
Readings Reply(bool last_power_missing) {
    Readings r;
    for (int i = 0; i < 12; ++i) {
        r.volts[i] = static_cast<std::int16_t>(3300 + i);    // mV
        r.currents[i] = static_cast<std::int16_t>(350 + i);  // mA
        r.powers[i] = static_cast<std::int16_t>(1100 + i);   // mW
    }
    r.last_power_missing = last_power_missing;
    return r;
}

TEST(Reading, HoldsTheRepliesValuesInThePanelsOrderAndUnitsAndWhichArrived) {
    struct Case {
        bool last_power_missing;  // an 88- or 89-byte reply
        int series;
        std::int16_t word;
        double value;
        bool arrived;
    };
    // The flagged cases also look at channel 11's power and channel 12's voltage, to show that
    // only the one missing value is affected and its neighbours keep theirs.
    const Case cases[] = {
        {false, SeriesOf(Quantity::kCurrent, 0), 350, 350, true},
        {false, SeriesOf(Quantity::kCurrent, 11), 361, 361, true},
        {false, SeriesOf(Quantity::kVoltage, 0), 3300, 3.3, true},
        {false, SeriesOf(Quantity::kVoltage, 11), 3311, 3.311, true},
        {false, SeriesOf(Quantity::kPower, 0), 1100, 1100, true},
        {false, core::kLastPower, 1111, 1111, true},
        {true, SeriesOf(Quantity::kPower, 10), 1110, 1110, true},
        {true, SeriesOf(Quantity::kVoltage, 11), 3311, 3.311, true},
        {true, core::kLastPower, 0, 0, false},  // the word holds nothing measured
    };
    const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'000));
    // The wall time and the steady time come from different clocks and are carried along
    // separately, each unchanged.
    const auto when = std::chrono::steady_clock::time_point(std::chrono::seconds(42));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "series " << c.series
                                        << (c.last_power_missing ? ", 89 bytes" : ", 92 bytes"));
        const core::Reading reading = core::ReadingOf(Reply(c.last_power_missing), wall, when);
        EXPECT_EQ(reading.wall, wall);
        EXPECT_EQ(reading.when, when);
        EXPECT_EQ(reading.words[static_cast<std::size_t>(c.series)], c.word);
        // Compared with a tolerance of a few rounding steps, as 3311 turned into volts need not be
        // the very double written as 3.311.
        EXPECT_DOUBLE_EQ(reading.values[static_cast<std::size_t>(c.series)], c.value);
        EXPECT_EQ(reading.Arrived(c.series), c.arrived);
        // All 36 values count as arrived, or 35 when the last power is missing.
        EXPECT_EQ(reading.arrived.count(), c.last_power_missing ? 35u : 36u);
    }
}

// Every value is its word in the operator's unit, through the one conversion the trend uses too.
TEST(Reading, EachValueIsItsWordAsTheTrendConvertsIt) {
    const core::Reading reading = core::ReadingOf(Reply(false), {});
    for (int s = 0; s < core::kSeries; ++s) {
        // Exact equality holds here because both sides come from the same conversion of the same
        // word.
        EXPECT_EQ(reading.values[static_cast<std::size_t>(s)],
                  core::ValueOfWord(s, reading.words[static_cast<std::size_t>(s)]))
            << "series " << s;
    }
    // Words are signed: -5 mV becomes -0.005 V, and a negative current keeps its sign.
    EXPECT_DOUBLE_EQ(core::ValueOfWord(SeriesOf(Quantity::kVoltage, 3), -5), -0.005);
    EXPECT_EQ(core::ValueOfWord(SeriesOf(Quantity::kCurrent, 3), -5), -5);
    // The largest 16-bit word comes through whole.
    EXPECT_EQ(core::ValueOfWord(SeriesOf(Quantity::kPower, 3), 32767), 32767);
}

}  // namespace
