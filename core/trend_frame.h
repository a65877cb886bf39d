// SPDX-License-Identifier: MIT
// The trend's frame as both windows draw it: rectangles, lines and text in pixels, with every
// drawing decision taken here (colours, widths, dashes, caps, the mark of a lone reading, the
// plots' border, the pointer's segments), and the texts both trend windows say (the legend, the
// image's default name, a failed save). A painter only executes a frame.
#pragma once

#include <array>
#include <cstdint>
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
// The plots' background, grid (and border) and text.
inline constexpr Rgb kPlotBackground{255, 255, 255};
inline constexpr Rgb kGridColour{221, 221, 221};
inline constexpr Rgb kTextColour{0, 0, 0};
inline constexpr Rgb kPointerColour{128, 128, 128};
// The limits and alarms of the selected channel: its fail band and a fail raised in red, its
// warning band and a warning raised in amber, an alarm cleared (or the device back) in grey, which
// stays apart from both in lightness for eyes that confuse red and green.
inline constexpr Rgb kAlarmFailColour{220, 0, 0};
inline constexpr Rgb kAlarmWarningColour{255, 170, 0};
inline constexpr Rgb kAlarmClearColour{96, 96, 96};

// A dashed line's pattern in pixels: `on` drawn, then `off` left out; both 0 for a solid line.
struct Dashes {
    int on = 0;
    int off = 0;
    friend bool operator==(const Dashes&, const Dashes&) = default;
};
// The dashes of a line `width` pixels wide: in proportion to the width, which grows with the
// screen's density, so that they read alike at any scale.
Dashes DashesOf(int width);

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
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

enum class Align { kLeft, kCenter, kRight };
// One line of text; y is the top of the line, x the left edge, centre or right edge.
struct TextItem {
    int x = 0;
    int y = 0;
    Align align = Align::kLeft;
    std::string text;
};

// One polyline of one channel. Joined segments of a line never cross a gap (a failed poll, a
// Stop, a value that did not arrive). A line of one point, a lone reading, is marked by a filled
// square of `mark` pixels centred on it.
struct TraceLine {
    int channel = 0;
    bool highlighted = false;  // drawn on top and wider
    std::vector<PixelPoint> points;
    Rgb colour;
    int width = 1;
    Dashes dashes;  // none for a solid line
    int mark = 3;   // the lone reading's square: its side
};

// One side of a band of the selected channel's limit, across its plot: a dashed horizontal line
// from the area's left to its right edge.
struct BandLine {
    double value = 0;  // the limit, in the quantity's unit
    int y = 0;
    Rgb colour;
    int width = 1;
    Dashes dashes;
};

// An alarm raised or cleared: a short vertical line down from the plot's top edge at the event's
// time, `width` pixels wide with flat ends, over [top, bottom).
struct AlarmMark {
    int x = 0;
    int top = 0;
    int bottom = 0;
    Rgb colour;
    int width = 1;
};

struct TracePlot {
    Quantity quantity = Quantity::kCurrent;
    PixelRect area;  // the plot's background; lines stay inside it
    TextItem title;  // "Current [mA]", "Voltage [V]", "Power [mW]"
    std::vector<int> grid_y;
    std::vector<TextItem> value_labels;  // right-aligned left of the area, one per grid line
    std::vector<BandLine> bands;         // under the lines: the selected channel's limits
    std::vector<TraceLine> lines;        // highlighted channel last
    std::vector<AlarmMark> marks;        // over the lines, oldest first
};

// How a line's ends are drawn: square caps reach half the width beyond the end point, so the
// newest reading's pixel is drawn even where a line is one segment long.
enum class LineCap { kFlat, kSquare };

struct TrendFrame {
    int width = 0;
    int height = 0;
    std::array<TracePlot, 3> plots;  // current, voltage, power, top to bottom
    std::vector<int> grid_x;         // the time ticks, across all three plots
    std::vector<TextItem> time_labels;
    std::optional<int> pointer_x;  // a vertical line in each plot (PointerSegments)
    std::optional<TextItem> note;  // e.g. "No readings yet", centred in the plots
    // Line widths in pixels for the screen's scale (the pointer's too); grid and border are one
    // device pixel.
    int line_width = 1;
    int highlight_width = 3;
    LineCap caps = LineCap::kSquare;  // of the traces; the pointer's ends are flat
    bool plot_border = true;          // a one-pixel frame in the grid's colour inside each area
};

// The pixel row of a value in an area showing `range`; the top row is the range's top. A value
// beyond the range lands on the edge row.
int RowOf(double value, ValueRange range, const PixelRect& area);

// What a pointer line at `x` covers in `frame`, with a pixel to spare on each side for the
// rounding of a pen: the part to redraw when the line comes or goes.
PixelRect PointerBand(const TrendFrame& frame, int x);

// The pointer line as drawn: one segment per plot, from its area's top to its bottom edge
// (exclusive), line_width wide with flat ends; none without a pointer.
struct VerticalSegment {
    int x = 0;
    int top = 0;
    int bottom = 0;
};
std::vector<VerticalSegment> PointerSegments(const TrendFrame& frame);

// "Channel #3": a legend box, as the panel names its channels.
std::string LegendText(int channel);  // channel 0..11
// "trend-2026-12-16-140530.png": what Save image... suggests, in local time.
std::string DefaultImageName(History::Time now, const UtcOffset& utc_offset = SystemUtcOffset);
// What a failed Save image... says: its box's title and text, and the reason as a sentence of
// its own (`why` as the system or the writer gave it, with a capital and a full stop).
struct SaveFailure {
    std::string title;
    std::string text;
    std::string reason;
};
SaveFailure ImageNotSaved(std::string_view path, std::string_view why);

}  // namespace core
