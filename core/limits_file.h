// SPDX-License-Identifier: MIT
// The limits file: the operator's limits in TOML, read with positions so a mistake is told with
// its line and column, and written whole (never behind the user's back: only when the operator
// saves from the dialog). Plain C++, no toolkit.
//
//     beep = true                 # a raised alarm beeps
//     [device]
//     silent_s = 5                # no accepted reply for this long while polling: device alarm
//     [all]                       # every channel
//     current_mA = { low = 300, high = 400, warn_low = 330, warn_high = 370 }
//     voltage_V = { low = 2.5, high = 3.6, hysteresis = 0.05, latch = true }
//     power_mW = { high = 1500 }
//     delay_s = 1.0
//     switch_off = true           # a channel that fails is switched off
//     [channel.5]                 # channel 5 differs: its tables replace those of [all]
//     current_mA = { low = 100, high = 400 }
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/limits.h"

namespace core {

// The file's own names of the three quantities, in Quantity's order.
inline constexpr std::array<const char*, 3> kLimitsFileQuantityKeys = {"current_mA", "voltage_V",
                                                                       "power_mW"};

// The limits in force and where they came from.
struct LimitsSetting {
    LimitsConfig config;
    bool beep = false;  // a raised alarm beeps
    std::string path;   // the file read, and where the dialog saves; empty: none
    // Anything to judge: a band, or the device's silence.
    bool Any() const;
};

// What is wrong with a limits file, where.
struct LimitsFileError {
    std::string path;
    int line = 0;  // 1-based; 0 when the file as a whole (it cannot be read)
    int column = 0;
    std::string what;  // e.g. "unknown key 'hihg'"
    // "the limits file 'F', line 3, column 14: unknown key 'hihg'", lower case, for standard
    // error and (capitalised) for the box.
    std::string Text() const;
};

using LimitsRead = std::variant<LimitsSetting, LimitsFileError>;

// Parses `text` as the limits file `path` (named in errors and kept in the setting).
LimitsRead ParseLimits(std::string_view text, const std::string& path);
// The same limits inside a larger file (a run's recipe): its own top-level keys are passed over
// and left to its own reader.
LimitsRead ParseLimits(std::string_view text, const std::string& path,
                       std::span<const std::string_view> ignored_root_keys);
// Reads and parses the file.
LimitsRead ReadLimitsFile(const std::string& path);

// The user's own file: $XDG_CONFIG_HOME/ledpanel/limits.toml (or ~/.config/...), on Windows
// %APPDATA%\ledpanel\limits.toml. Empty when there is no such folder to name.
std::string DefaultLimitsPath();

// The whole file for `setting`, which ParseLimits reads back to the same configuration.
std::string LimitsFileText(const LimitsSetting& setting);
// Writes LimitsFileText to a temporary file beside `path` and renames it over `path` (making
// the folder when missing). On failure the old file stays, the temporary one is removed, and
// `error` says why in the system's words. Comments of the old file are not kept.
bool SaveLimitsFile(const std::string& path, const LimitsSetting& setting, std::string* error);

}  // namespace core
