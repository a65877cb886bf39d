// SPDX-License-Identifier: MIT
// A run's recipe: what ledpanel-run sets up, drives, judges and writes, in TOML, read with
// positions so a mistake is told with its line and column before anything is sent. Plain C++.
//
//     method = "ACC"                 # "ACC" (the default) or "APC"
//     bias = 350
//     channels = [1, 2, 3]
//     duration = "48h"               # "90s", "15m", "1h30m"; or [[step]] tables instead
//     limits = "limits.toml"         # or inline [all] / [channel.N] / [device] tables, beep
//     log = "run-{date}-{time}.csv"  # readings log; {date} starts a new file each day
//     events = "events.csv"
//     report = "report.json"
//     port = "/dev/ttyUSB0"
//     on_fail = "continue"           # or "stop"
//     device_lost_after = "60s"
//     publish = "mqtt://broker.lab/ledpanel"  # readings, events and status to an MQTT broker
//     rig = "rig-7"                  # its name in the topics (default: the host name)
//
//     [[step]]                       # each step: a bias (and method) held for a time; the
//     bias = 300                     # top-level method and bias stand for a step's own when
//     duration = "1h"                # it leaves them out
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/limits_file.h"

namespace run {

enum class Method { kAcc, kApc };

// One setting held for a while: Setup with its method and bias, then polling for `duration`.
struct Step {
    Method method = Method::kAcc;
    std::int32_t bias = 0;  // text::kBiasMin..text::kBiasMax, as the panel takes it
    std::chrono::seconds duration{0};
};

struct Recipe {
    std::string path;           // the file read, as named
    std::string text;           // the file as read, for the report
    std::vector<Step> steps;    // in order; `duration` alone makes one step of method and bias
    std::vector<int> channels;  // 1..12, in the recipe's order, no repeats, at least one
    // The limits: read from `limits = FILE` (its path in LimitsSetting::path) or inline (path
    // empty); none: nothing judged.
    std::optional<core::LimitsSetting> limits;
    // Paths taken from the recipe's own folder when relative; empty: not named.
    std::string log;  // may carry {date} and {time}
    std::string events;
    std::string report;
    std::string port;           // as given: a device path, or COM3 on Windows
    bool stop_on_fail = false;  // on_fail = "stop"
    std::chrono::seconds device_lost_after{60};
    std::string publish;  // the broker's URL, checked; empty: nothing published
    std::string rig;      // the rig's name in the topics; empty: the command line's or host name

    std::chrono::seconds Duration() const;  // the steps' durations together
    std::uint16_t ChannelMask() const;      // bit n-1 for channel n
};

// What is wrong with a recipe, where.
struct RecipeError {
    std::string path;
    int line = 0;  // 1-based; 0 for the file as a whole (it cannot be read)
    int column = 0;
    std::string what;  // e.g. "unknown key 'biass'"
    // The mistake is in the limits file the recipe names: path, line and column are that file's.
    bool in_limits_file = false;
    // "the recipe 'R', line 3, column 1: unknown key 'biass'"; the limits file's own mistakes
    // name that file, as the panel says them.
    std::string Text() const;
};

using RecipeRead = std::variant<Recipe, RecipeError>;

// Parses `text` as the recipe `path`; relative paths in it are taken from `path`'s folder, and a
// limits file it names is read.
RecipeRead ParseRecipe(std::string_view text, const std::string& path);
// Reads and parses the file.
RecipeRead ReadRecipe(const std::string& path);

// "48h", "90s", "15m", "1h30m", "2h15m30s", "1d": whole units, largest first, each at most once;
// nothing when the text is not such a duration or is zero.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text);
// The other way: "1h30m", "90s" -> "1m30s", "0s".
std::string DurationText(std::chrono::seconds duration);

}  // namespace run
