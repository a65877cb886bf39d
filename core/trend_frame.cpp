// SPDX-License-Identifier: MIT
#include "core/trend_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace core {
namespace {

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

// Dashes in line widths: on and off.
constexpr int kDashOn = 4;
constexpr int kDashOff = 3;

}  // namespace

ChannelStyle StyleOf(int channel) {
    // Channels outside 0..11 take the nearest end's colour instead of reading past the palette.
    const auto index = static_cast<std::size_t>(std::clamp(channel, 0, kChannels - 1));
    return {kPalette[index], channel >= 6};
}

Dashes DashesOf(int width) {
    // A width below 1 counts as 1, since a pattern of 0 and 0 would mean a solid line; width 2
    // gives 8 on, 6 off.
    width = std::max(width, 1);
    return {kDashOn * width, kDashOff * width};
}

int RowOf(double value, ValueRange range, const PixelRect& area) {
    // Steps between the first and last row, one fewer than the rows; at least 1.
    const double height = std::max(1, area.Height() - 1);
    // An empty or reversed range would divide by zero or flip the plot, so its values go to the
    // middle.
    const double fraction = range.hi > range.lo ? (value - range.lo) / (range.hi - range.lo) : 0.5;
    // Rows grow downwards, so the fraction is taken off the bottom row: with top 10, bottom 111
    // and range 0 to 50, the value 25 gives 110 - 0.5 * 100 = row 60.
    const double row = static_cast<double>(area.bottom - 1) - fraction * height;
    // Clamped while still a double, so a value far out of range cannot overflow the int; the area
    // needs at least one row for the clamp's bounds to be in order.
    return static_cast<int>(
        std::lround(std::clamp(row, static_cast<double>(area.top), area.bottom - 1.0)));
}

PixelRect PointerBand(const TrendFrame& frame, int x) {
    // Width 3 gives 2, so the band covers x - 2 to x + 2; the right edge is exclusive, hence the +
    // 1 below.
    const int half = frame.line_width / 2 + 1;
    return {x - half, frame.plots.front().area.top - half, x + half + 1,
            frame.plots.back().area.bottom + half};
}

std::vector<VerticalSegment> PointerSegments(const TrendFrame& frame) {
    std::vector<VerticalSegment> segments;
    if (!frame.pointer_x) return segments;
    for (const TracePlot& plot : frame.plots) {
        segments.push_back({*frame.pointer_x, plot.area.top, plot.area.bottom});
    }
    return segments;
}

std::string LegendText(int channel) { return "Channel #" + std::to_string(channel + 1); }

std::string DefaultImageName(History::Time now, const UtcOffset& utc_offset) {
    // The offset is added to the time point itself, so the calendar split below yields local date
    // and time.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now) + utc_offset(now);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss<std::chrono::seconds> time(seconds - day);
    char name[40];
    std::snprintf(name, sizeof name, "trend-%04d-%02u-%02u-%02d%02d%02d.png",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return name;
}

SaveFailure ImageNotSaved(std::string_view path, std::string_view why) {
    SaveFailure failure{"Save image",
                        "The image could not be saved as '" + std::string(path) + "'.",
                        std::string(why)};
    std::string& reason = failure.reason;
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\n')) reason.pop_back();
    // Blank reasons end here, because front() and back() need a non-empty string.
    if (reason.empty()) return failure;
    // Only ASCII letters change; "disk full\n" ends up as "Disk full."
    if (reason.front() >= 'a' && reason.front() <= 'z') reason.front() -= 'a' - 'A';
    if (reason.back() != '.') reason += '.';
    return failure;
}

}  // namespace core
