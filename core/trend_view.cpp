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

// Blue/orange based: the first six keep apart for red-green and blue-yellow deficiencies; the
// second six are darker and dashed, so a pair that a deficiency brings close still differs in
// lightness and in the line.
constexpr std::array<Rgb, kChannels> kPalette{{
    {0, 114, 178},    // blue
    {230, 159, 0},    // orange
    {0, 158, 115},    // bluish green
    {204, 121, 167},  // reddish purple
    {213, 94, 0},     // vermilion
    {86, 180, 233},   // sky blue
    {0, 0, 0},        // black
    {136, 34, 85},    // wine
    {153, 153, 51},   // olive
    {51, 34, 136},    // indigo
    {68, 170, 153},   // teal
    {170, 68, 153},   // purple
}};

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

// The shortest whole run shown: a run of a few seconds still gets a readable time axis.
constexpr seconds kShortestRun{10};

const char* TitleOf(Quantity quantity) {
    switch (quantity) {
        case Quantity::kCurrent:
            return "Current [mA]";
        case Quantity::kVoltage:
            return "Voltage [V]";
        case Quantity::kPower:
            return "Power [mW]";
    }
    return "";
}

int Scaled(double pixels, double scale) {
    return std::max(1, static_cast<int>(std::lround(pixels * scale)));
}

// The pixel row of a value in an area showing `range`; the top row is the range's top.
int RowOf(double value, ValueRange range, const PixelRect& area) {
    const double height = std::max(1, area.Height() - 1);
    const double fraction = range.hi > range.lo ? (value - range.lo) / (range.hi - range.lo) : 0.5;
    const double row = static_cast<double>(area.bottom - 1) - fraction * height;
    return static_cast<int>(
        std::lround(std::clamp(row, static_cast<double>(area.top), area.bottom - 1.0)));
}

// Round times of the readings' own clock in [t0, t1] (axis times): each stretch of the axis
// (History::Stretch) gets its own, so where the clock was set back the labels start again after
// the break, and the lines' times and the labels' agree on both sides.
std::vector<TimeTick> AxisTicks(const History& history, History::Time t0, History::Time t1,
                                int max_ticks, const UtcOffset& utc_offset) {
    const std::vector<History::Stretch>& stretches = history.Stretches();
    auto next =
        std::upper_bound(stretches.begin(), stretches.end(), t0,
                         [](History::Time t, const History::Stretch& s) { return t < s.from; });
    std::vector<TimeTick> ticks;
    const std::chrono::duration<double> whole = t1 - t0;
    for (History::Time from = t0;;) {
        const bool last = next == stretches.end() || next->from > t1;
        // A stretch ends just before the next begins: no two labels at one place.
        const History::Time to = last ? t1 : next->from - milliseconds(1);
        const auto shift = from - history.Shown(from);
        const std::chrono::duration<double> part = to - from;
        const int share = static_cast<int>(std::floor(max_ticks * (part / whole)));
        if (to > from && share >= 1) {
            for (TimeTick tick : TimeTicks(from - shift, to - shift, share, utc_offset)) {
                tick.time += shift;
                ticks.push_back(std::move(tick));
            }
        }
        if (last) return ticks;
        from = next->from;
        ++next;
    }
}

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

ChannelStyle StyleOf(int channel) {
    const auto index = static_cast<std::size_t>(std::clamp(channel, 0, kChannels - 1));
    return {kPalette[index], channel >= 6};
}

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
    const auto latest = history_.Latest();
    const auto earliest = history_.Earliest();
    if (span_ == Span::kWholeRun || !latest || !earliest || !std::isfinite(spans)) return;
    const auto length = SpanLength(span_);
    const History::Time right = Window().second;
    const auto step = std::chrono::duration_cast<History::Clock::duration>(
        std::chrono::duration<double, History::Clock::period>(length) * spans);
    History::Time end = right + step;
    // Not before the first reading's own span, and at the newest reading following again.
    end = std::max(end, *earliest + length);
    if (end >= std::max(*latest, *earliest + length)) {
        following_ = true;
        return;
    }
    following_ = false;
    end_ = end;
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

const TrendFrame& TrendView::Compose(int width, int height, double scale,
                                     const TextMetrics& metrics, std::string_view decimal_point) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    width = std::max(width, 1);
    height = std::max(height, 1);
    const auto text_width = [&](std::string_view text) {
        return metrics.width ? metrics.width(text)
                             : static_cast<int>(text.size()) * metrics.line_height / 2;
    };
    const int line = std::max(1, metrics.line_height);
    const int pad = Scaled(4, scale);

    TrendFrame& f = frame_;
    f.width = width;
    f.height = height;
    f.line_width = Scaled(1, scale);
    f.highlight_width = Scaled(3, scale);
    f.grid_x.clear();
    f.time_labels.clear();
    f.note.reset();
    f.pointer_x.reset();

    // Three plots of equal height, each under its title, the time labels under the last.
    const int top = pad;
    const int bottom = height - line - 2 * pad;
    const int each = std::max(3 * (line + pad), bottom - top) / 3;
    const int right = width - Scaled(10, scale);
    const auto [t0, t1] = Window();

    // The value labels decide the left margin; they depend on the ranges, which depend on the
    // columns, which depend on the width: one build at a first guess, and another only when the
    // labels turn out wider or narrower.
    int left = text_width("-0000.0") + 2 * pad;
    std::array<std::vector<ValueTick>, 3> ticks;
    std::array<ValueRange, 3> ranges;
    for (int attempt = 0; attempt < 2; ++attempt) {
        plot_.Build(history_, t0, t1, std::max(1, right - left));
        int widest = 0;
        for (int q = 0; q < 3; ++q) {
            const auto quantity = static_cast<Quantity>(q);
            const int plot_height = each - line - pad;
            ranges[q] = plot_.Range(quantity, shown_);
            ticks[q] = ValueTicks(ranges[q], std::max(2, plot_height / (2 * line)), decimal_point);
            for (const ValueTick& tick : ticks[q])
                widest = std::max(widest, text_width(tick.label));
        }
        const int needed = widest + 2 * pad;
        if (needed == left) break;
        left = needed;
    }
    if (plot_.Width() != std::max(1, right - left))
        plot_.Build(history_, t0, t1, std::max(1, right - left));

    for (int q = 0; q < 3; ++q) {
        TracePlot& p = f.plots[static_cast<std::size_t>(q)];
        p.quantity = static_cast<Quantity>(q);
        const int title_top = top + q * each;
        p.title = {left, title_top, Align::kLeft, TitleOf(p.quantity)};
        p.area = {left, title_top + line + pad / 2, std::max(left + 1, right),
                  std::max(title_top + line + pad / 2 + 1, title_top + each - pad)};
        p.grid_y.clear();
        p.value_labels.clear();
        for (const ValueTick& tick : ticks[q]) {
            const int y = RowOf(tick.value, ranges[q], p.area);
            p.grid_y.push_back(y);
            p.value_labels.push_back({left - pad, y - line / 2, Align::kRight, tick.label});
        }

        p.lines.clear();
        auto add_channel = [&](int channel) {
            const int series = SeriesOf(p.quantity, channel);
            TraceLine* current = nullptr;
            for (int x = 0; x < plot_.Width(); ++x) {
                const ColumnValue v = plot_.At(series, x);
                if (!v.has_value) continue;
                if (current == nullptr || !v.connected_to_previous) {
                    p.lines.push_back({channel, highlighted_ == channel, {}});
                    current = &p.lines.back();
                }
                const int px = left + x;
                const int y_max = RowOf(v.max, ranges[q], p.area);
                const int y_min = RowOf(v.min, ranges[q], p.area);
                // Top then bottom of the column's span: the next column joins from its minimum.
                current->points.push_back({px, y_max});
                if (y_min != y_max) current->points.push_back({px, y_min});
            }
        };
        for (int channel = 0; channel < kChannels; ++channel) {
            if (Shown(channel) && highlighted_ != channel) add_channel(channel);
        }
        if (highlighted_ && Shown(*highlighted_)) add_channel(*highlighted_);
    }

    const PixelRect& last = f.plots[2].area;
    const int label_width = text_width("2026-12-16") + 4 * pad;
    const int max_ticks = std::max(2, (right - left) / std::max(1, label_width));
    for (const TimeTick& tick : AxisTicks(history_, t0, t1, max_ticks, utc_offset_)) {
        const std::chrono::duration<double> from = tick.time - t0;
        const std::chrono::duration<double> span = t1 - t0;
        const int x = left + static_cast<int>(std::lround(from / span * (right - left)));
        if (x < left || x >= right) continue;
        f.grid_x.push_back(x);
        // A label cut by the window's edge would read as another time: the line stays, unlabelled.
        const int half = (text_width(tick.label) + 1) / 2;
        if (x - half < 0 || x + half > width) continue;
        f.time_labels.push_back({x, last.bottom + pad, Align::kCenter, tick.label});
    }

    if (!history_.Latest()) {
        f.note = TextItem{(left + right) / 2, top + (3 * each) / 2 - line / 2, Align::kCenter,
                          "No readings yet"};
    }
    if (pointer_x_ && *pointer_x_ >= left && *pointer_x_ < right) f.pointer_x = pointer_x_;
    return f;
}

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

PixelRect PointerBand(const TrendFrame& frame, int x) {
    const int half = frame.line_width / 2 + 1;
    return {x - half, frame.plots.front().area.top - half, x + half + 1,
            frame.plots.back().area.bottom + half};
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
