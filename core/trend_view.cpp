// SPDX-License-Identifier: MIT
#include "core/trend_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/number_text.h"

namespace core {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

History::Clock::duration SpanLength(Span span) {
    switch (span) {
        case Span::kMinute:
            return std::chrono::minutes(1);
        case Span::kTenMinutes:
            return std::chrono::minutes(10);
        case Span::kHour:
            return std::chrono::hours(1);
        case Span::kWholeRun:
            break;
    }
    return std::chrono::minutes(1);
}

// An arrow key, a wheel's notch, a scroll bar's arrow: this much of the span.
constexpr double kStep = 0.1;

double Milliseconds(History::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The shortest whole run shown: a run of a few seconds still gets a readable time axis.
constexpr seconds kShortestRun{10};

// The local time of day of `when` as "14:05:30", with tenths after `decimal_point` when asked.
std::string ClockText(History::Time when, const UtcOffset& utc_offset, bool tenths,
                      std::string_view decimal_point) {
    const auto since_epoch = std::chrono::floor<milliseconds>(when.time_since_epoch());
    const std::int64_t local_ms = since_epoch.count() + utc_offset(when).count() * 1000;
    constexpr std::int64_t kDay = 86'400'000;
    const std::int64_t of_day = ((local_ms % kDay) + kDay) % kDay;
    const auto s = of_day / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    std::string result = text;
    if (tenths) {
        result += decimal_point;
        result += static_cast<char>('0' + of_day % 1000 / 100);
    }
    return result;
}

}  // namespace

std::string_view SpanLabel(Span span) {
    switch (span) {
        case Span::kMinute:
            return "1 min";
        case Span::kTenMinutes:
            return "10 min";
        case Span::kHour:
            return "1 h";
        case Span::kWholeRun:
            return "Whole run";
    }
    return "";
}

TrendView::TrendView(const History& history, UtcOffset utc_offset)
    : history_(history), utc_offset_(std::move(utc_offset)) {
    shown_.set();
}

void TrendView::ShowChannels(std::uint16_t mask) {
    shown_ = std::bitset<kChannels>(mask & 0x0FFF);
    if (shown_.none()) shown_.set();
}

void TrendView::SetShown(int channel, bool shown) {
    if (channel >= 0 && channel < kChannels) shown_[static_cast<std::size_t>(channel)] = shown;
}

bool TrendView::Shown(int channel) const {
    return channel >= 0 && channel < kChannels && shown_[static_cast<std::size_t>(channel)];
}

void TrendView::Highlight(std::optional<int> channel) {
    if (channel && (*channel < 0 || *channel >= kChannels)) channel.reset();
    highlighted_ = channel;
    if (channel) SetShown(*channel, true);  // a highlighted channel that is hidden shows nothing
}

void TrendView::SetSpan(Span span) {
    span_ = span;  // scrolled back, the right edge stays where it is
    if (span_ == Span::kWholeRun) following_ = true;
}

void TrendView::Follow() { following_ = true; }

void TrendView::Scroll(double spans) {
    if (span_ == Span::kWholeRun || !history_.Latest() || !std::isfinite(spans)) return;
    const auto step = std::chrono::duration_cast<History::Clock::duration>(
        std::chrono::duration<double, History::Clock::period>(SpanLength(span_)) * spans);
    MoveEndTo(Window().second + step);
}

// Not before the first reading's own span, and at the newest reading following again.
void TrendView::MoveEndTo(History::Time end) {
    const auto latest = history_.Latest();
    const auto earliest = history_.Earliest();
    if (span_ == Span::kWholeRun || !latest || !earliest) return;
    const auto length = SpanLength(span_);
    end = std::max(end, *earliest + length);
    if (end >= std::max(*latest, *earliest + length)) {
        following_ = true;
        return;
    }
    following_ = false;
    end_ = end;
}

void TrendView::Go(Move move) {
    switch (move) {
        case Move::kStepBack:
            return Scroll(-kStep);
        case Move::kStepForward:
            return Scroll(kStep);
        case Move::kPageBack:
            return Scroll(-1);
        case Move::kPageForward:
            return Scroll(1);
        case Move::kHome:
            if (const auto earliest = history_.Earliest()) MoveEndTo(*earliest);
            return;
        case Move::kEnd:
            return Follow();
    }
}

void TrendView::Drag(int pixels) {
    Scroll(-static_cast<double>(pixels) / std::max(1, frame_.plots[0].area.Width()));
}

void TrendView::Wheel(double notches) { Scroll(-notches * kStep); }

// The bar spans the run, or the shown span where that reaches beyond the run.
TrendView::ScrollBar TrendView::Scrolling() const {
    ScrollBar bar;
    const auto [first, total] = ScrollRange();
    const auto [begin, end] = Window();
    const double shown = Milliseconds(end - begin);
    if (total <= shown || !(shown > 0)) return bar;
    bar.enabled = true;
    bar.page = std::max(1, static_cast<int>(std::lround(shown / total * kScrollPositions)));
    bar.position =
        static_cast<int>(std::lround(Milliseconds(begin - first) / total * kScrollPositions));
    bar.position = std::clamp(bar.position, 0, kScrollPositions - bar.page);
    return bar;
}

// The thumb at the right end follows: its positions are rounded, the newest reading is not.
void TrendView::ScrollTo(int position) {
    const ScrollBar bar = Scrolling();
    if (!bar.enabled) return;
    if (position >= kScrollPositions - bar.page) return Follow();
    const auto [first, total] = ScrollRange();
    const double begin = total * std::clamp(position, 0, kScrollPositions) / kScrollPositions;
    const auto length = Window().second - Window().first;
    MoveEndTo(first +
              std::chrono::round<History::Clock::duration>(
                  std::chrono::duration<double, std::milli>(begin)) +
              length);
}

// The scroll bar's first time and its length in ms; none for the whole run or no readings.
std::pair<History::Time, double> TrendView::ScrollRange() const {
    const auto latest = history_.Latest();
    const auto earliest = history_.Earliest();
    if (span_ == Span::kWholeRun || !latest || !earliest) return {History::Time{}, 0};
    const auto [begin, end] = Window();
    const History::Time first = std::min(*earliest, begin);
    return {first, Milliseconds(std::max(*latest, end) - first)};
}

std::pair<History::Time, History::Time> TrendView::Window() const {
    const auto latest = history_.Latest();
    const auto earliest = history_.Earliest();
    if (!latest || !earliest) {
        const History::Time now = std::chrono::floor<milliseconds>(History::Clock::now());
        const auto length =
            span_ == Span::kWholeRun ? History::Clock::duration(kShortestRun) : SpanLength(span_);
        return {now, now + length};
    }
    if (span_ == Span::kWholeRun) {
        return {*earliest, std::max(*latest, *earliest + History::Clock::duration(kShortestRun))};
    }
    const auto length = SpanLength(span_);
    // Following: the run starts at the left edge and, once longer than the span, scrolls.
    const History::Time end = following_ ? std::max(*latest, *earliest + length) : end_;
    return {end - length, end};
}

History::Time TrendView::Begin() const { return Window().first; }
History::Time TrendView::End() const { return Window().second; }

bool TrendView::SetPointer(std::optional<int> x) {
    const auto inside = [&](std::optional<int> at) -> std::optional<int> {
        const PixelRect& area = frame_.plots[0].area;
        if (at && *at >= area.left && *at < area.right) return at;
        return std::nullopt;
    };
    const std::optional<int> before = inside(pointer_x_);
    pointer_x_ = x;
    frame_.pointer_x = inside(x);
    return frame_.pointer_x != before;
}

std::optional<PointerReadout> TrendView::Readout(std::string_view decimal_point) const {
    const PixelRect& area = frame_.plots[0].area;
    if (!pointer_x_ || *pointer_x_ < area.left || *pointer_x_ >= area.right || plot_.Width() <= 0)
        return std::nullopt;
    const double x = *pointer_x_ - area.left + 0.5;
    const History::Time when = plot_.TimeAt(x);
    // Within a column, and never so far that a reading 500 ms away from a gap would be taken.
    const auto column = (plot_.End() - plot_.Begin()) / plot_.Width();
    const auto reach = std::max<History::Clock::duration>(column, milliseconds(300));
    const std::optional<PointerValues> values = ValuesAt(history_, when, reach);
    if (!values) return std::nullopt;
    PointerReadout readout;
    // The times of the readings themselves, as their log rows have them.
    const History::Time from = history_.Shown(values->from);
    const History::Time to = history_.Shown(values->to);
    if (values->from == values->to) {
        readout.time = ClockText(from, utc_offset_, true, decimal_point);
    } else {
        readout.time = ClockText(from, utc_offset_, false, decimal_point) + " to " +
                       ClockText(to, utc_offset_, false, decimal_point);
    }
    for (std::size_t i = 0; i < readout.values.size(); ++i) {
        const ValueSpan& v = values->values[i];
        if (!v.has_value) continue;
        readout.values[i] = text::FloatToText(v.min, decimal_point);
        if (v.max != v.min) readout.values[i] += " to " + text::FloatToText(v.max, decimal_point);
    }
    return readout;
}

}  // namespace core
