// SPDX-License-Identifier: MIT
#include "core/reading.h"

#include "text/number_text.h"

namespace core {

// Turns a driver reply, kept as one array per quantity, into a single Reading in series order:
// ReadingOf places the words, marks which arrived, then has ValueOfWord convert each.
const char* NameOf(Quantity quantity) {
    constexpr const char* kNames[] = {"current", "voltage", "power"};
    // The enum's value is the index, so the table must keep Quantity's order.
    return kNames[static_cast<int>(quantity)];
}

const char* UnitOf(Quantity quantity) {
    constexpr const char* kUnits[] = {"mA", "V", "mW"};
    return kUnits[static_cast<int>(quantity)];
}

double ValueOfWord(int series, std::int16_t word) {
    // Series 14 is a voltage, as 14 / 12 = 1; other words widen to double unchanged.
    return QuantityOf(series) == Quantity::kVoltage ? text::VoltsFromWord(word) : word;
}

Reading ReadingOf(const Readings& readings, std::chrono::system_clock::time_point wall,
                  std::chrono::steady_clock::time_point when) {
    Reading reading;
    reading.when = when;
    reading.wall = wall;
    for (int i = 0; i < kChannels; ++i) {
        // For i = 2 the three words land at 2, 14 and 26.
        const auto at = [i](Quantity q) { return static_cast<std::size_t>(SeriesOf(q, i)); };
        reading.words[at(Quantity::kCurrent)] = readings.currents[static_cast<std::size_t>(i)];
        reading.words[at(Quantity::kVoltage)] = readings.volts[static_cast<std::size_t>(i)];
        reading.words[at(Quantity::kPower)] = readings.powers[static_cast<std::size_t>(i)];
    }
    reading.arrived.set();
    if (readings.last_power_missing) {
        reading.words[kLastPower] = 0;  // the word holds nothing measured
        reading.arrived.reset(kLastPower);
    }
    // Runs after the missing word is zeroed, so its value is 0 too; only `arrived` tells that from
    // a measured zero.
    for (int s = 0; s < kSeries; ++s) {
        reading.values[static_cast<std::size_t>(s)] =
            ValueOfWord(s, reading.words[static_cast<std::size_t>(s)]);
    }
    return reading;
}

}  // namespace core
