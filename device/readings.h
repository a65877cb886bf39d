// SPDX-License-Identifier: MIT
// The readings of one accepted status reply, as the driver unpacks them; what the panel shows
// and what the readings log records are both made from this.
#pragma once

#include <array>
#include <cstdint>

struct Readings {
    std::array<std::int16_t, 12> volts{};     // mV, channel 1 first
    std::array<std::int16_t, 12> currents{};  // mA
    std::array<std::int16_t, 12> powers{};    // mW
    // An 88- or 89-byte reply ends inside channel 12's power word: that one value did not
    // arrive whole, and powers[11] holds nothing measured.
    bool last_power_missing = false;
};
