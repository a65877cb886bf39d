// SPDX-License-Identifier: MIT
// The trend window without a toolkit: which channels are shown, the span and whether it follows
// the newest reading, and the frame to draw, laid out in pixels (three plots on one time axis,
// their grid, tick labels and one polyline per shown channel and quantity), plus the values under
// the pointer. A window keeps one TrendView, maps its own controls onto these calls and only
// draws what Compose hands back: rectangles, lines and text.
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
#include "core/plot_model.h"

namespace core {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// How channel n+1 is drawn: twelve colours that stay apart for the common colour-vision
// deficiencies (blue-orange based, no red-green pairs alone), channels 7-12 dashed as well.
struct ChannelStyle {
    Rgb colour;
    bool dashed = false;
};
ChannelStyle StyleOf(int channel);  // channel 0..11
// The plots' background, grid and text.
inline constexpr Rgb kPlotBackground{255, 255, 255};
inline constexpr Rgb kGridColour{221, 221, 221};
inline constexpr Rgb kTextColour{0, 0, 0};
inline constexpr Rgb kPointerColour{128, 128, 128};

enum class Span { kMinute, kTenMinutes, kHour, kWholeRun };
inline constexpr std::array<Span, 4> kSpans{Span::kMinute, Span::kTenMinutes, Span::kHour,
                                            Span::kWholeRun};
// "1 min", "10 min", "1 h", "Whole run": the span chooser's items.
std::string_view SpanLabel(Span span);

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};
// [left, right) x [top, bottom)
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

enum class Align { kLeft, kCenter, kRight };
// One line of text; y is the top of the line, x the left edge, centre or right edge.
struct TextItem {
    int x = 0;
    int y = 0;
    Align align = Align::kLeft;
    std::string text;
};

// One polyline of one channel; a single point is drawn as a dot. Joined segments of a line
// never cross a gap (a failed poll, a Stop, a value that did not arrive).
struct TraceLine {
    int channel = 0;
    bool highlighted = false;  // drawn on top and wider
    std::vector<PixelPoint> points;
};

struct TracePlot {
    Quantity quantity = Quantity::kCurrent;
    PixelRect area;  // the plot's background; lines stay inside it
    TextItem title;  // "Current [mA]", "Voltage [V]", "Power [mW]"
    std::vector<int> grid_y;
    std::vector<TextItem> value_labels;  // right-aligned left of the area, one per grid line
    std::vector<TraceLine> lines;        // highlighted channel last
};

struct TrendFrame {
    int width = 0;
    int height = 0;
    std::array<TracePlot, 3> plots;  // current, voltage, power, top to bottom
    std::vector<int> grid_x;         // the time ticks, across all three plots
    std::vector<TextItem> time_labels;
    std::optional<int> pointer_x;  // a vertical line across the plots
    std::optional<TextItem> note;  // e.g. "No readings yet", centred in the plots
    // Line widths in pixels for the screen's scale.
    int line_width = 1;
    int highlight_width = 3;
};

// What a pointer line at `x` covers in `frame`, with a pixel to spare on each side for the
// rounding of a pen: the part to redraw when the line comes or goes.
PixelRect PointerBand(const TrendFrame& frame, int x);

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

    void SetSpan(Span span);  // keeps following, or keeps the right edge where it is
    Span CurrentSpan() const { return span_; }
    bool Following() const { return following_; }
    void Follow();  // back to following the newest reading
    // Back (negative) or forward by a fraction of the span; reaching the newest reading follows
    // again. Nothing happens for the whole run, or with no readings.
    void Scroll(double spans);

    // The time the view covers now.
    History::Time Begin() const;
    History::Time End() const;

    // A reading or a gap went into the history: true when the frame changes (so the window
    // redraws only then).
    bool HistoryChanged() const { return following_ || span_ == Span::kWholeRun; }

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
    std::pair<History::Time, History::Time> Window() const;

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
};

}  // namespace core
