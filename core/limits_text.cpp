// SPDX-License-Identifier: MIT
// Limits in the operator's words: what is wrong with a configuration, and each alarm's line.
#include <cmath>

#include "core/limits.h"
#include "text/number_text.h"

namespace core {

namespace {

using Side = AlarmEvent::Side;
using Entered = AlarmEvent::Entered;

std::string Amount(double value, Quantity q) { return text::FloatToText(value) + " " + UnitOf(q); }

// The problems of one band: limits that are no numbers, or a low above its high.
void BandProblems(const Band& band, const std::string& name, Quantity q,
                  std::vector<std::string>& problems) {
    bool finite = true;
    for (const auto& [side, value] : {std::pair{"low", band.low}, std::pair{"high", band.high}}) {
        if (value && !std::isfinite(*value)) {
            problems.push_back(name + "'s " + side + " is not a finite number");
            finite = false;
        }
    }
    if (finite && band.low && band.high && *band.low > *band.high) {
        problems.push_back(name + "'s low " + Amount(*band.low, q) + " is above its high " +
                           Amount(*band.high, q));
    }
}

void LimitProblems(const Limit& limit, const std::string& where, Quantity q,
                   std::vector<std::string>& problems) {
    BandProblems(limit.fail, where + ": the fail band", q, problems);
    BandProblems(limit.warning, where + ": the warning band", q, problems);
    // The warning band warns before a fail: each of its limits lies within the fail band.
    for (const auto& [side, value] :
         {std::pair{"low", limit.warning.low}, std::pair{"high", limit.warning.high}}) {
        if (!value || !std::isfinite(*value)) continue;
        const bool below = limit.fail.low && *value < *limit.fail.low;
        const bool above = limit.fail.high && *value > *limit.fail.high;
        if (below || above) {
            problems.push_back(where + ": the warning band's " + side + " " + Amount(*value, q) +
                               " is outside the fail band");
        }
    }
    if (!std::isfinite(limit.hysteresis)) {
        problems.push_back(where + ": the hysteresis is not a finite number");
    } else if (limit.hysteresis < 0) {
        problems.push_back(where + ": the hysteresis is negative");
    }
    // A value in alarm must come the hysteresis inside its band from either side to clear it.
    for (const auto& [band, name] :
         {std::pair{&limit.fail, "fail"}, std::pair{&limit.warning, "warning"}}) {
        if (std::isfinite(limit.hysteresis) && band->low && band->high &&
            *band->low <= *band->high && 2 * limit.hysteresis > *band->high - *band->low) {
            problems.push_back(where + ": the hysteresis " + Amount(limit.hysteresis, q) +
                               " is more than half the " + name +
                               " band's width: its alarm could never clear");
        }
    }
    if (limit.delay.count() < 0) problems.push_back(where + ": the delay is negative");
}

}  // namespace

std::vector<std::string> LimitsProblems(const LimitsConfig& config) {
    std::vector<std::string> problems;
    for (int channel = 1; channel <= kChannels; ++channel) {
        for (Quantity q : {Quantity::kCurrent, Quantity::kVoltage, Quantity::kPower}) {
            const std::string where = "channel " + std::to_string(channel) + " " + NameOf(q);
            LimitProblems(config.Of(channel, q), where, q, problems);
        }
    }
    if (config.silence && config.silence->count() < 0) {
        problems.push_back("the device's silence time is negative");
    }
    return problems;
}

std::string AlarmText(const AlarmEvent& event) {
    if (event.channel == 0) {
        switch (event.entered) {
            case Entered::kDeviceSilent:
                return "the device has not replied for " + text::FloatToText(event.value) +
                       " s: device silent";
            case Entered::kDeviceBack:
                return "the device replies again: device back";
            default:
                return "the device is silent: acknowledged";
        }
    }
    const std::string what =
        "channel " + std::to_string(event.channel) + " " + NameOf(event.quantity);
    // A channel nobody drives reads 0 by design: its value would only read as a fault.
    if (event.undriven) return what + ": clear (no longer driven)";
    std::string line = what + " " + Amount(event.value, event.quantity);
    // The band is named while the value is beyond it; one back inside (or held in alarm by the
    // hysteresis) is told by its value alone.
    if (event.side == Side::kLow && event.value < event.limit) {
        line += " below " + Amount(event.limit, event.quantity);
    } else if (event.side == Side::kHigh && event.value > event.limit) {
        line += " above " + Amount(event.limit, event.quantity);
    }
    switch (event.entered) {
        case Entered::kWarning:
            line += ": warning";
            break;
        case Entered::kFail:
            line += ": fail";
            break;
        case Entered::kClear:
            line += ": clear";
            break;
        default:
            line += ": acknowledged";
            break;
    }
    if (event.switch_off) line += ", switching the channel off";
    return line;
}

}  // namespace core
