// SPDX-License-Identifier: MIT
// A recipe's durations ("90s", "15m", "1h30m", "48h"): read, with why one is not, and written.
#pragma once

#include <chrono>
#include <string_view>

namespace run {

// The longest a duration, or a recipe's steps together, may be: longer than anyone runs a rig,
// and far inside the seconds' range whatever is added up.
constexpr std::chrono::seconds kLongestDuration =
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::years{10});

enum class DurationFault { kNone, kNotDuration, kZero, kTooLong };

// Units largest first, each at most once, at least one; the whole from 1 s up to ten years.
// `out` is set only when the text is a duration.
DurationFault ReadDuration(std::string_view text, std::chrono::seconds& out);

}  // namespace run
