// SPDX-License-Identifier: MIT
// The trend window without a toolkit: which channels are shown, the span and whether it follows
// the newest reading, where the operator's keys, drags, wheel and scroll bar take it, and the
// frame to draw, laid out in pixels (three plots on one time axis, their grid, tick labels and
// one polyline per shown channel and quantity), plus the values under the pointer. A window
// keeps one TrendView, maps its own controls and events onto these calls and only draws what
// Compose hands back (core/trend_frame.h).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history.h"
#include "core/limits.h"
#include "core/plot_model.h"
#include "core/trend_frame.h"

namespace core {

enum class Span { kMinute, kTenMinutes, kHour, kWholeRun };
inline constexpr std::array<Span, 4> kSpans{Span::kMinute, Span::kTenMinutes, Span::kHour,
                                            Span::kWholeRun};
// "1 min", "10 min", "1 h", "Whole run": the span chooser's items.
std::string_view SpanLabel(Span span);

// What the window's font measures: the height of a line and the width of a text.
struct TextMetrics {
    int line_height = 13;
    std::function<int(std::string_view)> width;
};

// The time and the 36 values under the pointer, as text in the captions' format.
struct PointerReadout {
    std::string time;  // "14:05:30.5" for a reading; "14:05:30 to 14:05:40" for an older interval
    std::array<std::string, kSeries> values;  // "" where there is none; "a to b" for an interval
};

class TrendView {
public:
    // `history` outlives the view (the panel's). `utc_offset` gives local time for the labels.
    explicit TrendView(const History& history, UtcOffset utc_offset = SystemUtcOffset);

    // The channels shown at first: those in `mask` (bit n-1 for channel n), all when none.
    void ShowChannels(std::uint16_t mask);
    void SetShown(int channel, bool shown);  // channel 0..11
    bool Shown(int channel) const;
    std::bitset<kChannels> ShownChannels() const { return shown_; }
    void Highlight(std::optional<int> channel);
    std::optional<int> Highlighted() const { return highlighted_; }

    // The limits whose bands and the alarms whose marks the plots draw (the panel's, which
    // outlive the view, the alarms oldest first); null: none.
    void SetAlarms(const LimitsConfig* limits, const std::vector<AlarmEvent>* alarms);
    // The channel whose bands and alarms the plots draw: the highlighted one, else the only one
    // shown; none otherwise (the device's silence is marked all the same).
    std::optional<int> Selected() const;
    // The bands or marks of the last frame are out of date: the selected channel's limits or the
    // alarms changed since (a window redraws then, even scrolled back).
    bool AlarmsChanged() const;

    void SetSpan(Span span);  // keeps following, or keeps the right edge where it is
    Span CurrentSpan() const { return span_; }
    bool Following() const { return following_; }
    void Follow();  // back to following the newest reading
    // Back (negative) or forward by a fraction of the span; reaching the newest reading follows
    // again. Nothing happens for the whole run, or with no readings.
    void Scroll(double spans);

    // The operator's moves along the time axis, as both windows map them: the arrow keys and a
    // scroll bar's arrows step a tenth of the span, Page Up/Down and a click beside the thumb a
    // span, Home goes to the first reading and End follows the newest.
    enum class Move { kStepBack, kStepForward, kPageBack, kPageForward, kHome, kEnd };
    void Go(Move move);
    // The plots dragged `pixels` (device pixels) to the right: earlier readings come into view,
    // as if moving paper.
    void Drag(int pixels);
    // The wheel turned `notches` away from the operator (or a swipe to the left): back in time,
    // a step a notch.
    void Wheel(double notches);

    // What a scroll bar shows: positions 0..kScrollPositions-1 over the run (or the shown span
    // where it reaches beyond), the thumb the shown span; disabled while all of it is shown.
    static constexpr int kScrollPositions = 10000;
    struct ScrollBar {
        bool enabled = false;
        int page = kScrollPositions;  // the thumb's length
        int position = 0;             // its left end, 0..kScrollPositions - page
        friend bool operator==(const ScrollBar&, const ScrollBar&) = default;
    };
    ScrollBar Scrolling() const;
    // The thumb dragged to `position`: the shown span starts there.
    void ScrollTo(int position);

    // The time the view covers now.
    History::Time Begin() const;
    History::Time End() const;

    // Whether the frame shows the newest reading, so that a reading or a gap going into the
    // history changes it (a window redraws only then); scrolled back, it does not.
    bool ShowsNewReadings() const { return following_ || span_ == Span::kWholeRun; }

    // The frame for a client area of `width` x `height` device pixels at `scale` (device pixels
    // per pixel at 96 DPI). The reference stays valid until the next Compose.
    const TrendFrame& Compose(int width, int height, double scale, const TextMetrics& metrics,
                              std::string_view decimal_point);

    // The pointer at x (device pixels of the last Compose); none when it left the plots.
    // Moves the last frame's pointer line without composing it again: a window keeps the frame
    // drawn without the line and redraws only the bands PointerBand gives for the line's old and
    // new place. Returns true when the line moved (redraw those).
    bool SetPointer(std::optional<int> x);
    // The values at the pointer; none without a pointer or where no reading lies near it.
    std::optional<PointerReadout> Readout(std::string_view decimal_point) const;

private:
    struct Layout;
    std::pair<History::Time, History::Time> Window() const;
    void MoveEndTo(History::Time end);
    std::pair<History::Time, double> ScrollRange() const;
    // Compose's steps.
    Layout PlaceFrame(int width, int height, double scale, const TextMetrics& metrics);
    void FitValueLabels(Layout& layout, const TextMetrics& metrics, std::string_view decimal_point);
    void LayOutPlot(int q, const Layout& layout);
    void AddTrace(TracePlot& plot, int channel, const Layout& layout);
    void AddAlarms(TracePlot& plot, const Layout& layout);
    const Limit* SelectedLimit(Quantity quantity) const;
    // What AlarmsChanged compares: the selected channel's bands and the newest alarm.
    struct AlarmsDrawn {
        std::array<std::optional<double>, 12> bands{};
        std::size_t count = 0;
        std::optional<AlarmEvent> newest;
        bool operator==(const AlarmsDrawn& other) const;
    };
    AlarmsDrawn DrawnNow() const;
    void LayOutTimeAxis(const Layout& layout, const TextMetrics& metrics);

    const History& history_;
    UtcOffset utc_offset_;
    std::bitset<kChannels> shown_;
    std::optional<int> highlighted_;
    Span span_ = Span::kMinute;
    bool following_ = true;
    History::Time end_{};  // the right edge while not following
    std::optional<int> pointer_x_;
    Plot plot_;
    TrendFrame frame_;
    const LimitsConfig* limits_ = nullptr;
    const std::vector<AlarmEvent>* alarms_ = nullptr;
    std::vector<History::Time> alarm_times_;  // the alarms' axis times, kept between frames
    AlarmsDrawn drawn_;
};

}  // namespace core
