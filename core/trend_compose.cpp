// SPDX-License-Identifier: MIT
// TrendView::Compose: the frame laid out in pixels, step by step.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "core/trend_alarms.h"
#include "core/trend_view.h"
#include "text/error.h"

namespace core {

namespace {

using std::chrono::milliseconds;

// "Current [mA]", "Voltage [V]", "Power [mW]".
std::string TitleOf(Quantity quantity) {
    return text::Capitalized(NameOf(quantity)) + " [" + UnitOf(quantity) + "]";
}

int Scaled(double pixels, double scale) {
    return std::max(1, static_cast<int>(std::lround(pixels * scale)));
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

int TextWidth(const TextMetrics& metrics, std::string_view text) {
    return metrics.width ? metrics.width(text)
                         : static_cast<int>(text.size()) * metrics.line_height / 2;
}

}  // namespace

// Where the frame's parts go: three plots of equal height, each under its title, the time
// labels under the last, the value labels in the left margin.
struct TrendView::Layout {
    int line = 1;  // a line of text
    int pad = 1;
    int top = 0;
    int each = 0;  // a plot with its title
    int left = 0;
    int right = 0;
    History::Time t0, t1;
    std::array<std::vector<ValueTick>, 3> ticks;
    std::array<ValueRange, 3> ranges;
};

const TrendFrame& TrendView::Compose(int width, int height, double scale,
                                     const TextMetrics& metrics, std::string_view decimal_point) {
    Layout layout = PlaceFrame(width, height, scale, metrics);
    FitValueLabels(layout, metrics, decimal_point);
    if (alarms_) AlarmAxisTimes(history_, *alarms_, alarm_times_);
    for (int q = 0; q < 3; ++q) LayOutPlot(q, layout);
    drawn_ = DrawnNow();
    LayOutTimeAxis(layout, metrics);
    if (!history_.Latest()) {
        frame_.note = TextItem{(layout.left + layout.right) / 2,
                               layout.top + (3 * layout.each) / 2 - layout.line / 2, Align::kCenter,
                               "No readings yet"};
    }
    if (pointer_x_ && *pointer_x_ >= layout.left && *pointer_x_ < layout.right)
        frame_.pointer_x = pointer_x_;
    return frame_;
}

TrendView::Layout TrendView::PlaceFrame(int width, int height, double scale,
                                        const TextMetrics& metrics) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    TrendFrame& f = frame_;
    f.width = std::max(width, 1);
    f.height = std::max(height, 1);
    f.line_width = Scaled(1, scale);
    f.highlight_width = Scaled(3, scale);
    f.grid_x.clear();
    f.time_labels.clear();
    f.note.reset();
    f.pointer_x.reset();

    Layout layout;
    layout.line = std::max(1, metrics.line_height);
    layout.pad = Scaled(4, scale);
    layout.top = layout.pad;
    const int bottom = f.height - layout.line - 2 * layout.pad;
    layout.each = std::max(3 * (layout.line + layout.pad), bottom - layout.top) / 3;
    layout.right = f.width - Scaled(10, scale);
    std::tie(layout.t0, layout.t1) = Window();
    return layout;
}

// The value labels decide the left margin; they depend on the ranges, which depend on the
// columns, which depend on the width: one build at a first guess, and another only when the
// labels turn out wider or narrower.
void TrendView::FitValueLabels(Layout& layout, const TextMetrics& metrics,
                               std::string_view decimal_point) {
    layout.left = TextWidth(metrics, "-0000.0") + 2 * layout.pad;
    const auto columns = [&] { return std::max(1, layout.right - layout.left); };
    for (int attempt = 0; attempt < 2; ++attempt) {
        plot_.Build(history_, layout.t0, layout.t1, columns());
        int widest = 0;
        for (int q = 0; q < 3; ++q) {
            const int plot_height = layout.each - layout.line - layout.pad;
            layout.ranges[q] = plot_.Range(static_cast<Quantity>(q), shown_);
            if (const Limit* limit = SelectedLimit(static_cast<Quantity>(q)))
                layout.ranges[q] = RangeWithBands(layout.ranges[q], *limit);
            layout.ticks[q] = ValueTicks(
                layout.ranges[q], std::max(2, plot_height / (2 * layout.line)), decimal_point);
            for (const ValueTick& tick : layout.ticks[q])
                widest = std::max(widest, TextWidth(metrics, tick.label));
        }
        const int needed = widest + 2 * layout.pad;
        if (needed == layout.left) break;
        layout.left = needed;
    }
    if (plot_.Width() != columns()) plot_.Build(history_, layout.t0, layout.t1, columns());
}

void TrendView::LayOutPlot(int q, const Layout& layout) {
    TracePlot& p = frame_.plots[static_cast<std::size_t>(q)];
    const int left = layout.left, line = layout.line, pad = layout.pad;
    p.quantity = static_cast<Quantity>(q);
    const int title_top = layout.top + q * layout.each;
    p.title = {left, title_top, Align::kLeft, TitleOf(p.quantity)};
    p.area = {left, title_top + line + pad / 2, std::max(left + 1, layout.right),
              std::max(title_top + line + pad / 2 + 1, title_top + layout.each - pad)};
    p.grid_y.clear();
    p.value_labels.clear();
    for (const ValueTick& tick : layout.ticks[q]) {
        const int y = RowOf(tick.value, layout.ranges[q], p.area);
        p.grid_y.push_back(y);
        p.value_labels.push_back({left - pad, y - line / 2, Align::kRight, tick.label});
    }
    p.lines.clear();
    for (int channel = 0; channel < kChannels; ++channel) {
        if (Shown(channel) && highlighted_ != channel) AddTrace(p, channel, layout);
    }
    if (highlighted_ && Shown(*highlighted_)) AddTrace(p, *highlighted_, layout);
    AddAlarms(p, layout);
}

// The selected channel's bands, and the marks of its alarms and the device's.
void TrendView::AddAlarms(TracePlot& plot, const Layout& layout) {
    plot.bands.clear();
    plot.marks.clear();
    if (const Limit* limit = SelectedLimit(plot.quantity)) {
        AddBandLines(plot, *limit, layout.ranges[static_cast<std::size_t>(plot.quantity)],
                     frame_.line_width);
    }
    if (alarms_ == nullptr) return;
    const TimeAxis time{layout.t0, layout.t1, layout.left, layout.left + plot_.Width()};
    AddAlarmMarks(plot, *alarms_, alarm_times_, Selected(), time, layout.line,
                  frame_.highlight_width);
}

// One channel's columns as lines, broken where the columns are not joined.
void TrendView::AddTrace(TracePlot& plot, int channel, const Layout& layout) {
    const int series = SeriesOf(plot.quantity, channel);
    const ValueRange range = layout.ranges[static_cast<std::size_t>(plot.quantity)];
    const ChannelStyle style = StyleOf(channel);
    const bool highlighted = highlighted_ == channel;
    const int width = highlighted ? frame_.highlight_width : frame_.line_width;
    const Dashes dashes = style.dashed ? DashesOf(width) : Dashes{};
    TraceLine* current = nullptr;
    for (int x = 0; x < plot_.Width(); ++x) {
        const ColumnValue v = plot_.At(series, x);
        if (!v.has_value) continue;
        if (current == nullptr || !v.connected_to_previous) {
            plot.lines.push_back(
                {channel, highlighted, {}, style.colour, width, dashes, width + 2});
            current = &plot.lines.back();
        }
        const int px = layout.left + x;
        const int y_max = RowOf(v.max, range, plot.area);
        const int y_min = RowOf(v.min, range, plot.area);
        // Top then bottom of the column's span: the next column joins from its minimum.
        current->points.push_back({px, y_max});
        if (y_min != y_max) current->points.push_back({px, y_min});
    }
}

void TrendView::LayOutTimeAxis(const Layout& layout, const TextMetrics& metrics) {
    const int left = layout.left, right = layout.right;
    const History::Time t0 = layout.t0, t1 = layout.t1;
    const PixelRect& last = frame_.plots[2].area;
    const int label_width = TextWidth(metrics, "2026-12-16") + 4 * layout.pad;
    const int max_ticks = std::max(2, (right - left) / std::max(1, label_width));
    for (const TimeTick& tick : AxisTicks(history_, t0, t1, max_ticks, utc_offset_)) {
        const std::chrono::duration<double> from = tick.time - t0;
        const std::chrono::duration<double> span = t1 - t0;
        const int x = left + static_cast<int>(std::lround(from / span * (right - left)));
        if (x < left || x >= right) continue;
        frame_.grid_x.push_back(x);
        // A label cut by the window's edge would read as another time: the line stays, unlabelled.
        const int half = (TextWidth(metrics, tick.label) + 1) / 2;
        if (x - half < 0 || x + half > frame_.width) continue;
        frame_.time_labels.push_back({x, last.bottom + layout.pad, Align::kCenter, tick.label});
    }
}

}  // namespace core
