// SPDX-License-Identifier: MIT
#include "core/trend_alarms.h"

#include <algorithm>
#include <cmath>

#include "core/trend_view.h"

namespace core {
namespace {

using Entered = AlarmEvent::Entered;

// The line a band side is drawn with; the limit's unit is the plot's.
template <typename Visit>
void EachSide(const Limit& limit, Visit visit) {
    for (const auto& [band, colour] : {std::pair{&limit.fail, kAlarmFailColour},
                                       std::pair{&limit.warning, kAlarmWarningColour}}) {
        if (band->low) visit(*band->low, colour);
        if (band->high) visit(*band->high, colour);
    }
}

std::optional<Rgb> MarkColour(Entered entered) {
    switch (entered) {
        case Entered::kWarning:
            return kAlarmWarningColour;
        case Entered::kFail:
        case Entered::kDeviceSilent:
            return kAlarmFailColour;
        case Entered::kClear:
        case Entered::kDeviceBack:
            return kAlarmClearColour;
        case Entered::kAcknowledged:
            break;
    }
    return std::nullopt;
}

}  // namespace

ValueRange RangeWithBands(ValueRange values, const Limit& limit) {
    const double reach = std::max(values.hi - values.lo,
                                  0.25 * std::max(std::fabs(values.lo), std::fabs(values.hi)));
    double lo = values.lo;
    double hi = values.hi;
    EachSide(limit, [&](double value, Rgb) {
        if (!std::isfinite(value)) return;
        if (value < values.lo && values.lo - value <= reach) lo = std::min(lo, value);
        if (value > values.hi && value - values.hi <= reach) hi = std::max(hi, value);
    });
    // A line on the plot's very edge would hide in its border: a margin beyond it.
    const double margin = 0.05 * (hi - lo);
    return {lo < values.lo ? lo - margin : lo, hi > values.hi ? hi + margin : hi};
}

void AddBandLines(TracePlot& plot, const Limit& limit, ValueRange range, int width) {
    EachSide(limit, [&](double value, Rgb colour) {
        if (!(value >= range.lo && value <= range.hi)) return;
        plot.bands.push_back(
            {value, RowOf(value, range, plot.area), colour, width, DashesOf(width)});
    });
}

std::optional<int> TimeAxis::XOf(History::Time axis) const {
    if (axis < t0 || axis > t1 || right <= left || !(t1 > t0)) return std::nullopt;
    const std::chrono::duration<double> from = axis - t0;
    const std::chrono::duration<double> span = t1 - t0;
    const int columns = right - left;
    const int column = static_cast<int>(std::floor(from / span * columns));
    return left + std::clamp(column, 0, columns - 1);
}

// Stretch i holds the readings' own times from its first to its last: from_i - shift_i up to just
// before the next stretch's from, less shift_i; the one before the first set-back (unshifted) from
// the earliest reading, the last up to the latest entry. Where a set-back makes two stretches
// hold a time, the earlier one not before the previous event's takes it; an event no stretch
// holds keeps the previous event's stretch, or goes to the last when it is later than all.
void AlarmAxisTimes(const History& history, const std::vector<AlarmEvent>& events,
                    std::vector<History::Time>& out) {
    out.clear();
    const std::vector<History::Stretch>& stretches = history.Stretches();
    const std::optional<History::Time> earliest = history.Earliest();
    const std::optional<History::Time> latest = history.Latest();
    const auto shift = [&](std::size_t i) {
        return i == 0 ? History::Clock::duration::zero() : stretches[i - 1].shift;
    };
    const auto first = [&](std::size_t i) {
        return i == 0 ? earliest.value_or(History::Time::min()) : stretches[i - 1].from - shift(i);
    };
    const auto last = [&](std::size_t i) {
        if (i < stretches.size()) {
            return stretches[i].from - std::chrono::milliseconds(1) - shift(i);
        }
        return latest ? *latest - shift(i) : History::Time::max();
    };
    std::size_t current = 0;
    for (const AlarmEvent& event : events) {
        const auto own = std::chrono::time_point_cast<History::Clock::duration>(event.wall);
        std::size_t i = current;
        while (i <= stretches.size() && !(first(i) <= own && own <= last(i))) ++i;
        if (i <= stretches.size()) {
            current = i;
        } else if (own > last(stretches.size())) {
            current = stretches.size();
        }
        out.push_back(own + shift(current));
    }
}

void AddAlarmMarks(TracePlot& plot, const std::vector<AlarmEvent>& events,
                   const std::vector<History::Time>& axis_times, std::optional<int> channel,
                   const TimeAxis& time, int length, int width) {
    const int bottom = std::min(plot.area.bottom, plot.area.top + std::max(1, length));
    for (std::size_t i = 0; i < events.size() && i < axis_times.size(); ++i) {
        const AlarmEvent& e = events[i];
        const bool ours =
            e.channel == 0 || (channel && e.channel == *channel + 1 && e.quantity == plot.quantity);
        const std::optional<Rgb> colour = MarkColour(e.entered);
        if (!ours || !colour) continue;
        if (const std::optional<int> x = time.XOf(axis_times[i]))
            plot.marks.push_back({*x, plot.area.top, bottom, *colour, width});
    }
}

void TrendView::SetAlarms(const LimitsConfig* limits, const std::vector<AlarmEvent>* alarms) {
    limits_ = limits;
    alarms_ = alarms;
    if (alarms_ == nullptr) alarm_times_.clear();
}

std::optional<int> TrendView::Selected() const {
    if (highlighted_) return highlighted_;
    if (shown_.count() == 1) {
        for (int channel = 0; channel < kChannels; ++channel) {
            if (Shown(channel)) return channel;
        }
    }
    return std::nullopt;
}

const Limit* TrendView::SelectedLimit(Quantity quantity) const {
    const std::optional<int> channel = Selected();
    if (limits_ == nullptr || !channel) return nullptr;
    return &limits_->Of(*channel + 1, quantity);
}

TrendView::AlarmsDrawn TrendView::DrawnNow() const {
    AlarmsDrawn now;
    for (std::size_t q = 0; q < 3; ++q) {
        if (const Limit* limit = SelectedLimit(static_cast<Quantity>(q))) {
            now.bands[4 * q] = limit->fail.low;
            now.bands[4 * q + 1] = limit->fail.high;
            now.bands[4 * q + 2] = limit->warning.low;
            now.bands[4 * q + 3] = limit->warning.high;
        }
    }
    if (alarms_ != nullptr && !alarms_->empty()) {
        now.count = alarms_->size();
        now.newest = alarms_->back();
    }
    return now;
}

// The alarms kept are bounded: past the bound the count stays and the newest tells.
bool TrendView::AlarmsDrawn::operator==(const AlarmsDrawn& other) const {
    const auto same_event = [](const AlarmEvent& a, const AlarmEvent& b) {
        return a.wall == b.wall && a.channel == b.channel && a.quantity == b.quantity &&
               a.entered == b.entered;
    };
    if (bands != other.bands || count != other.count) return false;
    if (newest.has_value() != other.newest.has_value()) return false;
    return !newest || same_event(*newest, *other.newest);
}

bool TrendView::AlarmsChanged() const { return !(DrawnNow() == drawn_); }

}  // namespace core
