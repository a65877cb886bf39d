// SPDX-License-Identifier: MIT
// The limits and alarms on the trend's plots: the selected channel's bands at their values, the
// axis widened only for a band near the values, and marks where the readings that raised and
// cleared an alarm are drawn, also across a clock set back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/trend_alarms.h"
#include "core/trend_view.h"

namespace {

using core::AlarmEvent;
using core::History;
using core::Quantity;
using core::TrendView;
using Entered = AlarmEvent::Entered;
using namespace std::chrono_literals;

// 2026-12-16 06:00 UTC
const History::Time kStart = History::Time(std::chrono::seconds(1797400800));
constexpr auto kPoll = 500ms;
const core::UtcOffset kUtc = [](History::Time) { return std::chrono::seconds(0); };
const core::TextMetrics kMetrics{
    13, [](std::string_view text) { return static_cast<int>(text.size()) * 7; }};

// Every series at `word`, channel 3's current at `channel3_mA`.
Readings Words(int word, int channel3_mA) {
    Readings r;
    r.currents.fill(static_cast<std::int16_t>(word));
    r.volts.fill(static_cast<std::int16_t>(word));
    r.powers.fill(static_cast<std::int16_t>(word));
    r.currents[2] = static_cast<std::int16_t>(channel3_mA);
    return r;
}

AlarmEvent Event(History::Time when, int channel, Entered entered,
                 Quantity quantity = Quantity::kCurrent) {
    AlarmEvent e;
    e.wall = when;
    e.channel = channel;
    e.quantity = quantity;
    e.entered = entered;
    return e;
}

const core::TrendFrame& Frame(TrendView& view) {
    return view.Compose(900, 600, 1.0, kMetrics, ".");
}

const core::TracePlot& PlotOf(const core::TrendFrame& frame, Quantity quantity) {
    return frame.plots[static_cast<std::size_t>(quantity)];
}

// The row of the grid line labelled `label`; -1 when there is none.
int GridRow(const core::TracePlot& plot, const std::string& label) {
    for (std::size_t i = 0; i < plot.value_labels.size(); ++i) {
        if (plot.value_labels[i].text == label) return plot.grid_y[i];
    }
    return -1;
}

// Where channel 3's current line reaches its lowest value: the column of a dip.
int DipColumn(const core::TrendFrame& frame) {
    const core::PixelPoint* lowest = nullptr;
    for (const core::TraceLine& line : PlotOf(frame, Quantity::kCurrent).lines) {
        if (line.channel != 2) continue;
        for (const core::PixelPoint& p : line.points) {
            if (lowest == nullptr || p.y > lowest->y) lowest = &p;
        }
    }
    return lowest ? lowest->x : -1;
}

TEST(TrendAlarms, DrawsTheSelectedChannelsBandsAtTheirValues) {
    History history;
    for (int i = 0; i < 20; ++i) history.Add(kStart + i * kPoll, Words(i % 2 ? 400 : 300, 300));
    core::LimitsConfig limits;
    limits.Of(3, Quantity::kCurrent).fail = {300.0, 400.0};
    limits.Of(3, Quantity::kCurrent).warning = {320.0, 380.0};
    limits.Of(5, Quantity::kVoltage).fail = {0.3, 0.4};
    TrendView view(history, kUtc);
    view.SetAlarms(&limits, nullptr);

    // Nothing selected while all twelve are shown: no bands.
    for (const core::TracePlot& plot : Frame(view).plots) EXPECT_TRUE(plot.bands.empty());

    view.Highlight(2);  // channel 3
    const core::TrendFrame& frame = Frame(view);
    const core::TracePlot& current = PlotOf(frame, Quantity::kCurrent);
    ASSERT_EQ(current.bands.size(), 4u);
    const struct {
        double value;
        const char* tick;
        core::Rgb colour;
    } expected[] = {{300, "300", core::kAlarmFailColour},
                    {400, "400", core::kAlarmFailColour},
                    {320, "320", core::kAlarmWarningColour},
                    {380, "380", core::kAlarmWarningColour}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].tick);
        const core::BandLine& band = current.bands[i];
        EXPECT_EQ(band.value, expected[i].value);
        EXPECT_EQ(band.y, GridRow(current, expected[i].tick));  // on its value's grid line
        EXPECT_EQ(band.colour, expected[i].colour);
        EXPECT_GT(band.dashes.on, 0);
    }
    // Channel 3 has no voltage or power limits; channel 5's are not its.
    EXPECT_TRUE(PlotOf(frame, Quantity::kVoltage).bands.empty());
    EXPECT_TRUE(PlotOf(frame, Quantity::kPower).bands.empty());

    // The only channel shown is the selected one too.
    view.Highlight(std::nullopt);
    view.ShowChannels(1u << 4);  // channel 5
    EXPECT_EQ(view.Selected(), 4);
    EXPECT_EQ(PlotOf(Frame(view), Quantity::kVoltage).bands.size(), 2u);
    EXPECT_TRUE(PlotOf(Frame(view), Quantity::kCurrent).bands.empty());
}

TEST(TrendAlarms, ABandNearTheValuesWidensTheAxisOneFarOffIsLeftOut) {
    const auto band = [](std::optional<double> low, std::optional<double> high) {
        core::Limit limit;
        limit.fail = {low, high};
        return limit;
    };
    const struct {
        const char* name;
        core::ValueRange values;
        core::Limit limit;
        double lo, hi;  // the range shown (lo, hi within a margin)
        std::size_t lines;
    } cases[] = {
        // A flat 350 mA between 300 and 400: both sides come into view.
        {"near", {332.5, 367.5}, band(300.0, 400.0), 300, 400, 2},
        // A low of 0 under 350 mA would flatten the line: left out, the high drawn.
        {"far low", {340, 360}, band(0.0, 370.0), 340, 370, 1},
        // 50 mW under a 1500 mW high.
        {"far high", {45, 55}, band(std::nullopt, 1500.0), 45, 55, 0},
        // Inside the values: the range stays.
        {"inside", {2.8, 3.4}, band(2.9, 3.3), 2.8, 3.4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ValueRange range = core::RangeWithBands(c.values, c.limit);
        const double margin = 0.06 * (c.hi - c.lo);
        EXPECT_LE(range.lo, c.lo);
        EXPECT_GE(range.lo, c.lo - margin);
        EXPECT_GE(range.hi, c.hi);
        EXPECT_LE(range.hi, c.hi + margin);
        core::TracePlot plot;
        plot.area = {0, 0, 100, 100};
        core::AddBandLines(plot, c.limit, range, 1);
        EXPECT_EQ(plot.bands.size(), c.lines);
        for (const core::BandLine& line : plot.bands) {
            EXPECT_GT(line.y, 0);  // within, off the border
            EXPECT_LT(line.y, 99);
        }
    }
}

TEST(TrendAlarms, MarksWhereTheReadingsThatRaisedAndClearedAreDrawn) {
    History history;
    // Channel 3 dips at the reading that raises its fail; another channel, another quantity and
    // an acknowledgement are not marked on its current plot; the device's silence is, on all.
    for (int i = 0; i < 20; ++i) history.Add(kStart + i * kPoll, Words(350, i == 8 ? 250 : 350));
    const std::vector<AlarmEvent> alarms{
        Event(kStart + 8 * kPoll, 3, Entered::kFail),
        Event(kStart + 9 * kPoll, 4, Entered::kFail),
        Event(kStart + 10 * kPoll, 3, Entered::kWarning, Quantity::kVoltage),
        Event(kStart + 11 * kPoll, 3, Entered::kAcknowledged),
        Event(kStart + 12 * kPoll, 3, Entered::kClear),
        Event(kStart + 14 * kPoll, 0, Entered::kDeviceSilent),
    };
    TrendView view(history, kUtc);
    view.SetAlarms(nullptr, &alarms);
    view.Highlight(2);
    const core::TrendFrame& frame = Frame(view);
    const std::vector<core::AlarmMark>& marks = PlotOf(frame, Quantity::kCurrent).marks;
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].x, DipColumn(frame));
    EXPECT_EQ(marks[0].colour, core::kAlarmFailColour);
    EXPECT_EQ(marks[1].colour, core::kAlarmClearColour);
    // Four polls later, at 4/120 of the minute shown.
    const int width = PlotOf(frame, Quantity::kCurrent).area.Width();
    EXPECT_NEAR(marks[1].x - marks[0].x, width * 4 / 120.0, 1.0);
    EXPECT_EQ(marks[2].colour, core::kAlarmFailColour);  // the device
    EXPECT_EQ(marks[0].top, PlotOf(frame, Quantity::kCurrent).area.top);
    EXPECT_GT(marks[0].bottom, marks[0].top);

    const std::vector<core::AlarmMark>& volts = PlotOf(frame, Quantity::kVoltage).marks;
    ASSERT_EQ(volts.size(), 2u);
    EXPECT_EQ(volts[0].colour, core::kAlarmWarningColour);
    EXPECT_EQ(PlotOf(frame, Quantity::kPower).marks.size(), 1u);  // the device's alone

    // Nothing selected: the device's alone.
    view.Highlight(std::nullopt);
    EXPECT_EQ(PlotOf(Frame(view), Quantity::kCurrent).marks.size(), 1u);
}

TEST(TrendAlarms, MarksFollowTheReadingsAcrossAClockSetBackAndLeaveTheWindow) {
    History history;
    // Ten polls, the clock set back an hour, ten more; channel 3 dips in the second stretch at an
    // own time the first stretch's readings never had.
    const History::Time back = kStart - 1h + 5s;
    for (int i = 0; i < 10; ++i) history.Add(kStart + i * kPoll, Words(350, 350));
    for (int i = 0; i < 10; ++i) history.Add(back + i * kPoll, Words(350, i == 3 ? 250 : 350));
    const std::vector<AlarmEvent> alarms{
        Event(kStart + 2 * kPoll, 3, Entered::kWarning),
        Event(back + 3 * kPoll, 3, Entered::kFail),
    };
    TrendView view(history, kUtc);
    view.SetAlarms(nullptr, &alarms);
    view.Highlight(2);
    const core::TrendFrame& frame = Frame(view);
    const std::vector<core::AlarmMark>& marks = PlotOf(frame, Quantity::kCurrent).marks;
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].x, DipColumn(frame));
    EXPECT_LT(marks[0].x, marks[1].x);

    // Scrolled to a minute that ends before the alarms: none drawn.
    for (int i = 10; i < 400; ++i) history.Add(back + i * kPoll, Words(350, 350));
    view.Go(TrendView::Move::kEnd);
    for (const core::TracePlot& plot : Frame(view).plots) EXPECT_TRUE(plot.marks.empty());
}

TEST(TrendAlarms, TellsWhenTheBandsOrTheAlarmsDrawnAreOutOfDate) {
    History history;
    for (int i = 0; i < 4; ++i) history.Add(kStart + i * kPoll, Words(350, 350));
    core::LimitsConfig limits;
    std::vector<AlarmEvent> alarms;
    TrendView view(history, kUtc);
    view.SetAlarms(&limits, &alarms);
    view.Highlight(2);
    Frame(view);
    EXPECT_FALSE(view.AlarmsChanged());

    limits.Of(4, Quantity::kCurrent).fail.high = 400.0;  // not the selected channel's
    EXPECT_FALSE(view.AlarmsChanged());
    limits.Of(3, Quantity::kPower).warning.low = 100.0;
    EXPECT_TRUE(view.AlarmsChanged());
    Frame(view);
    EXPECT_FALSE(view.AlarmsChanged());

    alarms.push_back(Event(kStart + kPoll, 7, Entered::kWarning));  // any alarm: cheap to redraw
    EXPECT_TRUE(view.AlarmsChanged());
    Frame(view);
    EXPECT_FALSE(view.AlarmsChanged());
    alarms.front() = Event(kStart + 2 * kPoll, 7, Entered::kClear);  // the bounded list moved on
    EXPECT_TRUE(view.AlarmsChanged());
}

}  // namespace
