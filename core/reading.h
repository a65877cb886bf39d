// SPDX-License-Identifier: MIT
// One accepted status reply as every consumer takes it: made once, on the device thread, with the
// one instant it was taken at, its 36 values in the panel's order and the operator's units, and
// which of them arrived. The driver's Readings (device/readings.h) keep the reply's own order and
// words; this is the only place that reorders them and turns millivolts into volts.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>

#include "device/readings.h"

namespace core {

inline constexpr int kChannels = 12;
// Series are numbered current 1..12, voltage 1..12, power 1..12: 0..35.
inline constexpr int kSeries = 3 * kChannels;
enum class Quantity { kCurrent = 0, kVoltage = 1, kPower = 2 };
constexpr int SeriesOf(Quantity quantity, int channel) {
    return static_cast<int>(quantity) * kChannels + channel;
}
constexpr Quantity QuantityOf(int series) { return static_cast<Quantity>(series / kChannels); }
// How the operator names a quantity and its unit: "current" in "mA", "voltage" in "V", "power" in
// "mW". A plot's title and an alarm's line are both made of these.
const char* NameOf(Quantity quantity);
const char* UnitOf(Quantity quantity);
// Channel 12's power: the one series a reading can lack (Readings::last_power_missing).
inline constexpr int kLastPower = kSeries - 1;

// The 36 words of a reading in series order: mA, mV, mW.
using Words = std::array<std::int16_t, kSeries>;
// The 36 values in series order as the operator reads them: mA, V, mW.
using ValueArray = std::array<double, kSeries>;

// A word of `series` in the operator's unit: the voltage in volts, the others as they come.
double ValueOfWord(int series, std::int16_t word);

struct Reading {
    // When the reply was accepted, on both clocks, read once: the log row's time, the history's,
    // and the one every later consumer shows.
    std::chrono::steady_clock::time_point when{};
    std::chrono::system_clock::time_point wall{};
    Words words{};        // what arrived; 0 for a series that did not
    ValueArray values{};  // ValueOfWord of each word
    std::bitset<kSeries> arrived;

    bool Arrived(int series) const { return arrived.test(static_cast<std::size_t>(series)); }
};

// The reading of an accepted reply taken at `wall` (and `when` on the steady clock).
Reading ReadingOf(const Readings& readings, std::chrono::system_clock::time_point wall,
                  std::chrono::steady_clock::time_point when = {});

}  // namespace core
