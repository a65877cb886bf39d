// SPDX-License-Identifier: MIT
// The judge: each value against its bands, with its delay, hysteresis and latching.
#include "core/limits.h"

#include <cassert>

namespace core {

namespace {

using Side = AlarmEvent::Side;
using Entered = AlarmEvent::Entered;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Whether `value` is outside `band`, where a value must come `margin` inside a limit to count as
// inside it; which side it is out at, and that side's limit.
bool Outside(const Band& band, double value, double margin, Side& side, double& limit) {
    if (band.low && value < *band.low + margin) {
        side = Side::kLow;
        limit = *band.low;
        return true;
    }
    if (band.high && value > *band.high - margin) {
        side = Side::kHigh;
        limit = *band.high;
        return true;
    }
    return false;
}

}  // namespace

void AlarmEvents::push_back(const AlarmEvent& event) {
    // The capacity is what one call can make; more would be a fault of the judge.
    assert(size_ < kCapacity);
    if (size_ < kCapacity) items_[size_++] = event;
}

LimitsJudge::LimitsJudge(const LimitsConfig& config) : config_(config) {}

void LimitsJudge::Start(SteadyTime when) { last_reply_ = when; }

void LimitsJudge::Take(const Reading& reading, AlarmEvents& out, std::uint16_t driven) {
    out.clear();
    if (silent_) {
        silent_ = false;
        AlarmEvent back;
        back.wall = reading.wall;
        back.entered = Entered::kDeviceBack;
        if (last_reply_) back.value = Seconds(reading.when - *last_reply_);
        out.push_back(back);
    }
    last_reply_ = reading.when;
    for (int series = 0; series < kSeries; ++series) {
        if (!reading.Arrived(series)) continue;  // no value: nothing to judge, nothing cleared
        if ((driven & (1U << (series % kChannels))) == 0) {
            Undriven(series, reading.wall, out);
            continue;
        }
        Judge(series, reading.values[static_cast<std::size_t>(series)], reading.when, reading.wall,
              out);
    }
}

void LimitsJudge::TakeGap(const Gap& gap, AlarmEvents& out) {
    if (gap.cause == Gap::Cause::kFailedPoll) {
        Tick(gap.when, gap.wall, out);
        return;
    }
    // Stopped: nothing is watched until polling goes on, so a delay begun starts again then; an
    // alarm whose delay was served stands as it is.
    out.clear();
    last_reply_.reset();
    for (Cell& cell : cells_) {
        if (cell.live < AlarmLevel::kWarning) cell.warning_since.reset();
        if (cell.live < AlarmLevel::kFail) cell.fail_since.reset();
    }
}

void LimitsJudge::Tick(SteadyTime when, std::chrono::system_clock::time_point wall,
                       AlarmEvents& out) {
    out.clear();
    if (!config_.silence || !last_reply_ || silent_) return;
    if (when - *last_reply_ < *config_.silence) return;
    silent_ = true;
    silent_acknowledged_ = false;
    AlarmEvent event;
    event.wall = wall;
    event.entered = Entered::kDeviceSilent;
    event.value = Seconds(when - *last_reply_);
    event.limit = Seconds(*config_.silence);
    out.push_back(event);
}

void LimitsJudge::Reconfigure(const LimitsConfig& config,
                              std::chrono::system_clock::time_point wall, AlarmEvents& out) {
    out.clear();
    config_ = config;
    for (int series = 0; series < kSeries; ++series) {
        Cell& cell = cells_[static_cast<std::size_t>(series)];
        if (config_.Of(series % kChannels + 1, QuantityOf(series)).Set()) continue;
        const bool raised = cell.raised != AlarmLevel::kOk;
        cell.live = AlarmLevel::kOk;
        cell.warning_since.reset();
        cell.fail_since.reset();
        if (raised) Enter(series, AlarmLevel::kOk, wall, out);
    }
    if (silent_ && !config_.silence) {
        silent_ = false;
        AlarmEvent back;
        back.wall = wall;
        back.entered = Entered::kDeviceBack;
        out.push_back(back);
    }
}

void LimitsJudge::Acknowledge(std::chrono::system_clock::time_point wall, AlarmEvents& out) {
    out.clear();
    for (int series = 0; series < kSeries; ++series) {
        Cell& cell = cells_[static_cast<std::size_t>(series)];
        if (cell.raised == AlarmLevel::kOk || cell.acknowledged) continue;
        cell.acknowledged = true;
        out.push_back(EventOf(series, Entered::kAcknowledged, wall));
        // A latched alarm whose value is back inside was held for the operator only.
        if (cell.live < cell.raised) Enter(series, cell.live, wall, out);
    }
    if (silent_ && !silent_acknowledged_) {
        silent_acknowledged_ = true;
        AlarmEvent event;
        event.wall = wall;
        event.entered = Entered::kAcknowledged;
        event.limit = Seconds(config_.silence.value_or(std::chrono::milliseconds{0}));
        out.push_back(event);
    }
}

void LimitsJudge::Undrive(int channel, std::chrono::system_clock::time_point wall,
                          AlarmEvents& out) {
    out.clear();
    for (Quantity q : {Quantity::kCurrent, Quantity::kVoltage, Quantity::kPower}) {
        Undriven(SeriesOf(q, channel - 1), wall, out);
    }
}

AlarmState LimitsJudge::StateOf(int channel, Quantity q) const {
    const Cell& cell = cells_[static_cast<std::size_t>(SeriesOf(q, channel - 1))];
    return {cell.raised, cell.raised != AlarmLevel::kOk && cell.acknowledged};
}

AlarmState LimitsJudge::VerdictOf(int channel) const {
    AlarmState worst;
    bool all_acknowledged = true;
    for (Quantity q : {Quantity::kCurrent, Quantity::kVoltage, Quantity::kPower}) {
        const AlarmState state = StateOf(channel, q);
        if (state.level > worst.level) {
            worst.level = state.level;
            all_acknowledged = state.acknowledged;
        } else if (state.level == worst.level) {
            all_acknowledged = all_acknowledged && state.acknowledged;
        }
    }
    worst.acknowledged = worst.level != AlarmLevel::kOk && all_acknowledged;
    return worst;
}

void LimitsJudge::Judge(int series, double value, SteadyTime when,
                        std::chrono::system_clock::time_point wall, AlarmEvents& out) {
    const Limit& limit = config_.Of(series % kChannels + 1, QuantityOf(series));
    if (!limit.Set()) return;
    Cell& cell = cells_[static_cast<std::size_t>(series)];
    cell.value = value;
    cell.undriven = false;
    const AlarmLevel now = LevelWithHysteresis(limit, cell, value);
    cell.live = Delayed(cell, now, when, limit.delay);
    if (cell.live > cell.raised) {
        Enter(series, cell.live, wall, out);
    } else if (cell.live < cell.raised && (cell.acknowledged || !Latched(series))) {
        Enter(series, cell.live, wall, out);
    }
}

// A channel not driven reads nothing worth judging: its delays start again, and an alarm it
// raised while driven clears unless latched, then at the acknowledgement.
void LimitsJudge::Undriven(int series, std::chrono::system_clock::time_point wall,
                           AlarmEvents& out) {
    Cell& cell = cells_[static_cast<std::size_t>(series)];
    cell.live = AlarmLevel::kOk;
    cell.undriven = true;
    cell.warning_since.reset();
    cell.fail_since.reset();
    if (cell.raised != AlarmLevel::kOk && (cell.acknowledged || !Latched(series))) {
        Enter(series, AlarmLevel::kOk, wall, out);
    }
}

AlarmLevel LimitsJudge::LevelWithHysteresis(const Limit& limit, const Cell& cell,
                                            double value) const {
    // While the value is in alarm at a level, it must come the hysteresis inside that level's
    // band to leave it.
    const auto margin = [&](AlarmLevel level) {
        return cell.live >= level ? limit.hysteresis : 0.0;
    };
    Side side = Side::kNone;
    double at = 0;
    if (Outside(limit.fail, value, margin(AlarmLevel::kFail), side, at)) return AlarmLevel::kFail;
    if (Outside(limit.warning, value, margin(AlarmLevel::kWarning), side, at)) {
        return AlarmLevel::kWarning;
    }
    return AlarmLevel::kOk;
}

AlarmLevel LimitsJudge::Delayed(Cell& cell, AlarmLevel now, SteadyTime when,
                                std::chrono::milliseconds delay) {
    const auto since = [&](std::optional<SteadyTime>& at, AlarmLevel level) {
        if (now < level) {
            at.reset();
        } else if (!at) {
            at = when;
        }
        return at && when - *at >= delay;
    };
    const bool warning = since(cell.warning_since, AlarmLevel::kWarning);
    const bool fail = since(cell.fail_since, AlarmLevel::kFail);
    if (fail) return AlarmLevel::kFail;
    return warning ? AlarmLevel::kWarning : AlarmLevel::kOk;
}

void LimitsJudge::Enter(int series, AlarmLevel level, std::chrono::system_clock::time_point wall,
                        AlarmEvents& out) {
    Cell& cell = cells_[static_cast<std::size_t>(series)];
    const Limit& limit = config_.Of(series % kChannels + 1, QuantityOf(series));
    if (level == AlarmLevel::kOk) {
        cell.raised = level;
        cell.acknowledged = false;
        out.push_back(EventOf(series, Entered::kClear, wall));
        return;
    }
    // The band whose limit the value is beyond; a value held in alarm by the hysteresis is beyond
    // none, and keeps the side it had. Without a warning band, a warning is the fail band's.
    const Band& band =
        level == AlarmLevel::kFail || !limit.warning.Set() ? limit.fail : limit.warning;
    Outside(band, cell.value, limit.hysteresis, cell.side, cell.limit);
    // A new alarm is for the operator to see; one coming down from fail is part of it.
    if (level > cell.raised) cell.acknowledged = false;
    cell.raised = level;
    out.push_back(
        EventOf(series, level == AlarmLevel::kFail ? Entered::kFail : Entered::kWarning, wall));
}

bool LimitsJudge::Latched(int series) const {
    const Cell& cell = cells_[static_cast<std::size_t>(series)];
    const Limit& limit = config_.Of(series % kChannels + 1, QuantityOf(series));
    return cell.raised == AlarmLevel::kFail ? limit.latch_fail : limit.latch_warning;
}

AlarmEvent LimitsJudge::EventOf(int series, Entered entered,
                                std::chrono::system_clock::time_point wall) const {
    const Cell& cell = cells_[static_cast<std::size_t>(series)];
    const int channel = series % kChannels + 1;
    AlarmEvent event;
    event.wall = wall;
    event.channel = channel;
    event.quantity = QuantityOf(series);
    event.entered = entered;
    event.value = cell.value;
    event.side = cell.side;
    event.limit = cell.limit;
    event.undriven = entered == Entered::kClear && cell.undriven;
    event.switch_off = entered == Entered::kFail &&
                       config_.channels[static_cast<std::size_t>(channel - 1)].switch_off;
    return event;
}

}  // namespace core
