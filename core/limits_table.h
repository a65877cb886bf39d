// SPDX-License-Identifier: MIT
// The limits dialog's table, with no toolkit: the 12 channels by the three quantities' bands,
// each channel's delay and switch-off, as the text the operator edits. Both windows show this
// and hand back what was typed; turning it into limits, and saying what is wrong, is done once
// here.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/limits_file.h"

namespace core {

// Per quantity (current mA, voltage V, power mW): low, high, warn low, warn high.
inline constexpr int kBandColumns = 12;

struct LimitsRow {
    std::array<std::string, kBandColumns> bands;  // "" for a side not set; the locale's point
    std::string delay_s;                          // "" for none
    bool switch_off = false;
    bool operator==(const LimitsRow&) const = default;
};

struct LimitsTable {
    std::array<LimitsRow, kChannels> rows;  // channel n at [n - 1]
    bool beep = false;
};

// The columns' headings, in order: "Current low (mA)", ..., "Delay (s)", "Switch off".
std::vector<std::string> LimitsHeadings();

// The table showing `setting`, numbers written with `decimal_point`.
LimitsTable TableOf(const LimitsSetting& setting, const std::string& decimal_point);

// The setting the table says, on top of `base` (its path, silence, hysteresis and latching
// kept). On a mistake, `problems` gets one sentence each (naming the channel and column, e.g.
// "channel 3, current low: 'abc' is not a number") and the result is `base` unchanged.
LimitsSetting SettingOf(const LimitsTable& table, const LimitsSetting& base,
                        const std::string& decimal_point, std::vector<std::string>* problems);

// "Apply to all": every row becomes a copy of channel `channel`'s (1..12).
void ApplyToAll(LimitsTable& table, int channel);

}  // namespace core
