// SPDX-License-Identifier: MIT
#include "run/duration.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "run/recipe.h"

namespace run {
namespace {

using std::chrono::seconds;

// Reads and writes durations from one unit table, whose largest-first order serves both ways: the
// reader searches only past the unit it last took, and the writer divides what is left by each in
// turn.
constexpr seconds kLongest = kLongestDuration;

struct Unit {
    char name;
    std::int64_t seconds;
};
constexpr std::array<Unit, 4> kUnits = {{{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}}};

}  // namespace

DurationFault ReadDuration(std::string_view text, seconds& out) {
    std::int64_t total = 0;
    std::size_t next_unit = 0;  // units come largest first, each once
    std::size_t at = 0;
    do {  // at least one number and its unit
        const std::size_t digits = at;
        std::int64_t number = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            // Held at one past the limit, so a long string of digits cannot overflow yet still
            // fails as too long, even in seconds.
            number = std::min<std::int64_t>(number * 10 + (text[at] - '0'), kLongest.count() + 1);
        }
        // Catches empty text and a missing number, and also a number with no unit, such as "90".
        if (at == digits || at == text.size()) return DurationFault::kNotDuration;
        const auto unit =
            std::find_if(kUnits.begin() + static_cast<std::ptrdiff_t>(next_unit), kUnits.end(),
                         [&](const Unit& u) { return u.name == text[at]; });
        if (unit == kUnits.end()) return DurationFault::kNotDuration;
        // After 'h' the search starts at 'm', so "1h2h" and "1m2h" are refused while "1d5s"
        // passes.
        next_unit = static_cast<std::size_t>(unit - kUnits.begin()) + 1;
        ++at;
        // Dividing the limit keeps the product below from overflowing: 3652d passes, 3653d does
        // not.
        if (number > kLongest.count() / unit->seconds) return DurationFault::kTooLong;
        total += number * unit->seconds;
        // Parts that each fit can still exceed the limit together, as in "3652d11h".
        if (total > kLongest.count()) return DurationFault::kTooLong;
    } while (at < text.size());
    if (total == 0) return DurationFault::kZero;
    out = seconds(total);
    return DurationFault::kNone;
}

std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
    seconds duration{0};
    if (ReadDuration(text, duration) != DurationFault::kNone) return std::nullopt;
    return duration;
}

std::string DurationText(std::chrono::seconds duration) {
    if (duration.count() < 0) return "-" + DurationText(-duration);
    if (duration.count() == 0) return "0s";
    std::string text;
    std::int64_t left = duration.count();
    for (const Unit& unit : kUnits) {
        // Units that come to nothing are left out: 5400 gives "1h30m", 86405 gives "1d5s".
        if (left >= unit.seconds) text += std::to_string(left / unit.seconds) + unit.name;
        left %= unit.seconds;
    }
    return text;
}

}  // namespace run
