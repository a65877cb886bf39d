// SPDX-License-Identifier: MIT
// The simulator's command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sim {

struct Options {
    std::uint64_t seed = 1;
    std::chrono::milliseconds latency{15};  // request to first reply byte
    bool pacing = true;                     // false: whole replies at once
    std::string link;                       // symlink to the terminal, if any
    std::vector<std::string> faults;        // start-up faults, as live commands
    bool help = false;
};

struct Option_error {
    std::string message;
};

// `args` without the program name.
std::variant<Options, Option_error> parse_options(std::span<const std::string_view> args);

// The --help text.
std::string usage();

}  // namespace sim
