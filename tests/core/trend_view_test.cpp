// SPDX-License-Identifier: MIT
// The trend window without a toolkit: what it follows and where it scrolls, the lines it lays
// out (gaps, spikes, hidden and highlighted channels), the pointer's readout, and a palette
// that colour-blind operators can still tell apart.
#include "core/trend_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using core::History;
using core::Quantity;
using core::Span;
using core::TrendView;
using namespace std::chrono_literals;

// 2026-12-16 06:00 UTC
const History::Time kStart = History::Time(std::chrono::seconds(1797400800));
constexpr auto kPoll = 500ms;
const core::UtcOffset kUtc = [](History::Time) { return std::chrono::seconds(0); };
const core::TextMetrics kMetrics{
    13, [](std::string_view text) { return static_cast<int>(text.size()) * 7; }};

Readings All(int word) {
    Readings r;
    r.currents.fill(static_cast<std::int16_t>(word));
    r.volts.fill(static_cast<std::int16_t>(word));
    r.powers.fill(static_cast<std::int16_t>(word));
    return r;
}

// `count` polls from kStart, every reading `word`.
void Feed(History& history, int count, int word = 100, History::Time from = kStart) {
    for (int i = 0; i < count; ++i) history.Add(from + i * kPoll, All(word));
}

std::vector<const core::TraceLine*> LinesOf(const core::TrendFrame& frame, Quantity quantity,
                                            int channel) {
    std::vector<const core::TraceLine*> lines;
    for (const core::TraceLine& line : frame.plots[static_cast<std::size_t>(quantity)].lines) {
        if (line.channel == channel) lines.push_back(&line);
    }
    return lines;
}

int PlotWidth(TrendView& view) {
    return view.Compose(900, 600, 1.0, kMetrics, ".").plots[0].area.Width();
}

TEST(TrendView, FollowsTheNewestReadingUntilScrolledBack) {
    History history;
    TrendView view(history, kUtc);
    Feed(history, 20);  // 10 s: shorter than the span, so the run starts at the left edge
    EXPECT_TRUE(view.Following());
    EXPECT_EQ(view.Begin(), kStart);
    EXPECT_EQ(view.End(), kStart + 1min);

    Feed(history, 400 - 20, 100, kStart + 20 * kPoll);  // 200 s
    const History::Time latest = kStart + 399 * kPoll;
    EXPECT_EQ(view.End(), latest);
    EXPECT_EQ(view.Begin(), latest - 1min);
    EXPECT_TRUE(view.ShowsNewReadings());

    view.Scroll(-0.5);
    EXPECT_FALSE(view.Following());
    EXPECT_EQ(view.End(), latest - 30s);
    history.Add(latest + kPoll, All(1));  // a new reading moves nothing while scrolled back
    EXPECT_FALSE(view.ShowsNewReadings());
    EXPECT_EQ(view.End(), latest - 30s);

    view.SetSpan(Span::kTenMinutes);  // the right edge stays
    EXPECT_EQ(view.End(), latest - 30s);
    EXPECT_EQ(view.Begin(), latest - 30s - 10min);
    view.SetSpan(Span::kMinute);

    view.Scroll(-100);  // not before the first reading's own span
    EXPECT_EQ(view.Begin(), kStart);
    EXPECT_FALSE(view.Following());

    view.Scroll(+100);  // forward past the newest reading: following again
    EXPECT_TRUE(view.Following());
    EXPECT_EQ(view.End(), latest + kPoll);

    view.Scroll(-1);
    view.Follow();
    EXPECT_TRUE(view.Following());

    view.SetSpan(Span::kWholeRun);
    EXPECT_EQ(view.Begin(), kStart);
    EXPECT_EQ(view.End(), latest + kPoll);
    view.Scroll(-1);  // the whole run has nowhere to scroll
    EXPECT_TRUE(view.Following());
    EXPECT_TRUE(view.ShowsNewReadings());
}

// Every move the operator has (keys, scroll bar arrows and pages, drag, wheel), from each place
// the view can be in: where the shown span ends, whether it follows, and where the scroll bar's
// thumb is. 200 s of readings, a span of a minute unless said.
TEST(TrendView, MovesByNameFromEachState) {
    using Move = TrendView::Move;
    const History::Time latest = kStart + 399 * kPoll;  // 199.5 s
    enum Start { kFollowing, kAtHome, kAt100s, kWholeRun, kShortRun, kEmpty };
    enum Bar { kOff, kLeftEnd, kBetween, kRightEnd };
    const auto go = [](Move m) { return [m](TrendView& v) { v.Go(m); }; };
    const struct {
        const char* what;
        Start start;
        std::function<void(TrendView&)> act;
        History::Time end;  // unused where following
        bool following;
        Bar bar;
    } cases[] = {
        {"step back", kFollowing, go(Move::kStepBack), latest - 6s, false, kBetween},
        {"step forward", kFollowing, go(Move::kStepForward), {}, true, kRightEnd},
        {"page back", kFollowing, go(Move::kPageBack), latest - 60s, false, kBetween},
        {"page forward", kFollowing, go(Move::kPageForward), {}, true, kRightEnd},
        {"home", kFollowing, go(Move::kHome), kStart + 60s, false, kLeftEnd},
        {"end", kFollowing, go(Move::kEnd), {}, true, kRightEnd},
        {"step back at home", kAtHome, go(Move::kStepBack), kStart + 60s, false, kLeftEnd},
        {"page back at home", kAtHome, go(Move::kPageBack), kStart + 60s, false, kLeftEnd},
        {"step forward at home", kAtHome, go(Move::kStepForward), kStart + 66s, false, kBetween},
        {"page forward at home", kAtHome, go(Move::kPageForward), kStart + 120s, false, kBetween},
        {"end from home", kAtHome, go(Move::kEnd), {}, true, kRightEnd},
        {"home from 100 s", kAt100s, go(Move::kHome), kStart + 60s, false, kLeftEnd},
        {"page to the newest", kAt100s, go(Move::kPageForward), kStart + 160s, false, kBetween},
        {"two pages: follows",
         kAt100s,
         [](TrendView& v) {
             v.Go(Move::kPageForward);
             v.Go(Move::kPageForward);
         },
         {},
         true,
         kRightEnd},
        {"drag right a plot's width", kFollowing, [](TrendView& v) { v.Drag(PlotWidth(v)); },
         latest - 60s, false, kBetween},
        {"drag left a plot's width", kAt100s, [](TrendView& v) { v.Drag(-PlotWidth(v)); },
         kStart + 160s, false, kBetween},
        {"drag left a little", kFollowing, [](TrendView& v) { v.Drag(-10); }, {}, true, kRightEnd},
        {"wheel away", kFollowing, [](TrendView& v) { v.Wheel(1); }, latest - 6s, false, kBetween},
        {"wheel three notches", kAt100s, [](TrendView& v) { v.Wheel(3); }, kStart + 82s, false,
         kBetween},
        {"wheel towards", kAt100s, [](TrendView& v) { v.Wheel(-1); }, kStart + 106s, false,
         kBetween},
        {"whole run: home", kWholeRun, go(Move::kHome), {}, true, kOff},
        {"whole run: page back", kWholeRun, go(Move::kPageBack), {}, true, kOff},
        {"whole run: drag", kWholeRun, [](TrendView& v) { v.Drag(300); }, {}, true, kOff},
        {"short run: home", kShortRun, go(Move::kHome), {}, true, kOff},
        {"short run: page back", kShortRun, go(Move::kPageBack), {}, true, kOff},
        {"no readings: home", kEmpty, go(Move::kHome), {}, true, kOff},
        {"no readings: wheel", kEmpty, [](TrendView& v) { v.Wheel(1); }, {}, true, kOff},
    };
    for (const auto& c : cases) {
        History history;
        if (c.start == kShortRun) Feed(history, 20);
        if (c.start != kShortRun && c.start != kEmpty) Feed(history, 400);
        TrendView view(history, kUtc);
        view.Compose(900, 600, 1.0, kMetrics, ".");
        if (c.start == kWholeRun) view.SetSpan(Span::kWholeRun);
        if (c.start == kAtHome) view.Go(TrendView::Move::kHome);
        if (c.start == kAt100s) {
            view.Scroll(-(latest - (kStart + 100s)) / 60.0s);
            ASSERT_EQ(view.End(), kStart + 100s);
        }

        c.act(view);
        EXPECT_EQ(view.Following(), c.following) << c.what;
        if (!c.following) {
            EXPECT_EQ(view.End(), c.end) << c.what;
        }
        const TrendView::ScrollBar bar = view.Scrolling();
        EXPECT_EQ(bar.enabled, c.bar != kOff) << c.what;
        if (c.bar == kOff) continue;
        EXPECT_EQ(bar.page, 3008) << c.what << ": a minute of 199.5 s";
        const int right = TrendView::kScrollPositions - bar.page;
        const Bar at = bar.position == 0 ? kLeftEnd : bar.position == right ? kRightEnd : kBetween;
        EXPECT_EQ(at, c.bar) << c.what << ": " << bar.position;
    }
}

// The thumb dragged: the shown span starts where it is, at the right end the view follows, and
// the thumb stays where it was put.
TEST(TrendView, TheScrollBarsThumbMovesTheSpan) {
    History history;
    Feed(history, 400);  // 199.5 s
    TrendView view(history, kUtc);
    const TrendView::ScrollBar following = view.Scrolling();
    ASSERT_TRUE(following.enabled);
    EXPECT_EQ(following.position, TrendView::kScrollPositions - following.page);

    view.ScrollTo(0);
    EXPECT_FALSE(view.Following());
    EXPECT_EQ(view.Begin(), kStart);
    view.ScrollTo(5000);  // half of 199.5 s
    EXPECT_EQ(view.Begin(), kStart + 99750ms);
    EXPECT_EQ(view.Scrolling().position, 5000);
    EXPECT_EQ(view.Scrolling().page, following.page);
    view.ScrollTo(TrendView::kScrollPositions - following.page);
    EXPECT_TRUE(view.Following());

    view.SetSpan(Span::kTenMinutes);  // longer than the run: nothing to scroll
    EXPECT_FALSE(view.Scrolling().enabled);
    view.ScrollTo(0);
    EXPECT_TRUE(view.Following());
}

TEST(TrendView, ShowsTheMaskedChannelsOrAllAndHighlightsOne) {
    History history;
    TrendView view(history, kUtc);
    const struct {
        std::uint16_t mask;
        std::uint16_t shown;
    } cases[] = {{0x0000, 0x0FFF}, {0x0005, 0x0005}, {0x0800, 0x0800}, {0xF001, 0x0001}};
    for (const auto& c : cases) {
        view.ShowChannels(c.mask);
        EXPECT_EQ(view.ShownChannels().to_ulong(), c.shown) << c.mask;
    }
    view.ShowChannels(0x0001);
    view.Highlight(2);  // a hidden channel highlighted is shown too
    EXPECT_TRUE(view.Shown(2));
    view.Highlight(12);  // no such channel
    EXPECT_FALSE(view.Highlighted());
}

// Lines break at a failed poll and at a Stop, a spike between columns keeps its column's
// extent, hidden channels draw nothing, and the highlighted one comes last and marked.
TEST(TrendView, LaysOutLinesWithTheirGapsSpikesAndChannels) {
    History history;
    Feed(history, 40);                            // 0 .. 19.5 s at 100
    history.AddGap(kStart + 40 * kPoll);          // a failed poll at 20 s
    Feed(history, 20, 100, kStart + 41 * kPoll);  // 20.5 .. 30 s
    history.Pause(kStart + 61 * kPoll);           // Stop at 30.5 s
    Readings spike = All(100);
    spike.currents[4] = 3000;
    history.Add(kStart + 80 * kPoll, All(100));  // resumed at 40 s
    history.Add(kStart + 81 * kPoll, spike);
    history.Add(kStart + 82 * kPoll, All(100));

    TrendView view(history, kUtc);
    view.ShowChannels(0x0013);  // channels 1, 2 and 5
    view.Highlight(1);
    const core::TrendFrame& frame = view.Compose(900, 600, 1.0, kMetrics, ".");

    for (const core::TracePlot& plot : frame.plots) {
        for (const core::TraceLine& line : plot.lines) {
            EXPECT_TRUE(view.Shown(line.channel)) << line.channel;
            for (const core::PixelPoint& p : line.points) {
                EXPECT_TRUE(plot.area.Contains(p.x, p.y)) << p.x << "," << p.y;
            }
        }
        ASSERT_FALSE(plot.lines.empty());
        EXPECT_EQ(plot.lines.back().channel, 1);
        EXPECT_TRUE(plot.lines.back().highlighted);
        EXPECT_EQ(LinesOf(frame, plot.quantity, 1).size(), 3u);
    }
    EXPECT_TRUE(LinesOf(frame, Quantity::kCurrent, 3).empty());

    // Channel 1's current: three pieces split where the failed poll and the Stop were.
    const auto pieces = LinesOf(frame, Quantity::kCurrent, 0);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_LT(pieces[0]->points.back().x, pieces[1]->points.front().x);
    EXPECT_FALSE(pieces[0]->highlighted);

    // Channel 5's spike reaches the top of the current plot in the last piece; the steady lines
    // sit at the bottom of it.
    const core::PixelRect& area = frame.plots[0].area;
    const auto five = LinesOf(frame, Quantity::kCurrent, 4);
    ASSERT_EQ(five.size(), 3u);
    const auto& last = five.back()->points;
    const auto top =
        std::min_element(last.begin(), last.end(), [](auto& a, auto& b) { return a.y < b.y; });
    EXPECT_LT(top->y, area.top + area.Height() / 10);
    EXPECT_GT(pieces[0]->points.front().y, area.bottom - area.Height() / 10);

    // Every plot has round value labels beside its grid lines and the time axis has labels.
    for (const core::TracePlot& plot : frame.plots) {
        EXPECT_EQ(plot.grid_y.size(), plot.value_labels.size());
        EXPECT_GE(plot.grid_y.size(), 2u);
    }
    EXPECT_FALSE(frame.time_labels.empty());
    EXPECT_FALSE(frame.note);
}

TEST(TrendView, ScalesItsLinesAndSaysWhenThereIsNothingYet) {
    History history;
    TrendView view(history, kUtc);
    const core::TrendFrame& empty = view.Compose(600, 400, 1.0, kMetrics, ".");
    ASSERT_TRUE(empty.note);
    EXPECT_EQ(empty.note->text, "No readings yet");
    EXPECT_TRUE(empty.plots[0].lines.empty());

    Feed(history, 100);
    const core::TrendFrame& crisp = view.Compose(1200, 800, 2.0, kMetrics, ".");
    EXPECT_FALSE(crisp.note);
    EXPECT_EQ(crisp.line_width, 2);
    EXPECT_EQ(crisp.highlight_width, 6);
    EXPECT_EQ(crisp.plots[2].area.right, 1200 - 20);

    // The whole run to 60.5 s: the grid line at 06:01:00 sits by the right edge, where its label
    // would be cut; it stays unlabelled.
    Feed(history, 22, 100, kStart + 100 * kPoll);
    view.SetSpan(Span::kWholeRun);
    const core::TrendFrame& whole = view.Compose(900, 600, 1.0, kMetrics, ".");
    ASSERT_FALSE(whole.grid_x.empty());
    EXPECT_GT(whole.grid_x.back() + kMetrics.width("06:01:00") / 2, whole.width);
    ASSERT_FALSE(whole.time_labels.empty());
    EXPECT_EQ(whole.time_labels.back().text, "06:00:50");
    for (const core::TextItem& label : whole.time_labels) {
        const int half = kMetrics.width(label.text) / 2;
        EXPECT_TRUE(label.x - half >= 0 && label.x + half <= whole.width) << label.text;
    }
}

TEST(TrendView, ReadsOutTheValuesUnderThePointer) {
    History history;
    Feed(history, 40, 1234);  // 0 .. 19.5 s
    history.AddGap(kStart + 40 * kPoll);
    Feed(history, 20, 1234, kStart + 50 * kPoll);  // from 25 s
    TrendView view(history, kUtc);
    const core::TrendFrame& frame = view.Compose(900, 600, 1.0, kMetrics, ",");
    const core::PixelRect& area = frame.plots[0].area;
    const auto x_of = [&](std::chrono::milliseconds t) {
        const std::chrono::duration<double> at = t;
        return area.left + static_cast<int>(at / 60s * area.Width());
    };

    EXPECT_TRUE(view.SetPointer(x_of(5000ms)));
    EXPECT_EQ(frame.pointer_x, x_of(5000ms)) << "the line moves in the frame drawn";
    const auto readout = view.Readout(",");
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->time.substr(0, 7), "06:00:0");
    EXPECT_EQ(readout->values[0], "1234");
    EXPECT_EQ(readout->values[12], "1,234");  // volts, the locale's separator
    EXPECT_EQ(readout->values[35], "1234");

    view.SetPointer(x_of(22000ms));  // inside the gap after the failed poll
    EXPECT_FALSE(view.Readout(","));
    EXPECT_TRUE(view.SetPointer(area.left - 5));  // off the plots: the line goes
    EXPECT_FALSE(frame.pointer_x);
    EXPECT_FALSE(view.Readout(","));
    EXPECT_FALSE(view.SetPointer(std::nullopt));
    EXPECT_FALSE(view.Compose(900, 600, 1.0, kMetrics, ",").pointer_x);
}

// A clock set back an hour mid-run: the labels and the readout give the readings' own times (as
// their log rows do), and the plot goes on to the right of what was drawn before.
TEST(TrendView, AClockSetBackShowsTheReadingsOwnTimesWithoutOverlap) {
    History history;
    Feed(history, 40, 100);               // 06:00:00 .. 06:00:19.5
    Feed(history, 40, 200, kStart - 1h);  // 05:00:00 .. 05:00:19.5
    TrendView view(history, kUtc);
    view.SetSpan(Span::kWholeRun);
    const core::TrendFrame& frame = view.Compose(1200, 600, 1.0, kMetrics, ".");
    std::vector<std::string> labels;
    for (const core::TextItem& label : frame.time_labels) labels.push_back(label.text);
    ASSERT_GE(labels.size(), 4u);
    EXPECT_EQ(labels.front().substr(0, 5), "06:00") << labels.front();
    EXPECT_EQ(labels.back().substr(0, 5), "05:00") << labels.back();
    for (std::size_t i = 1; i < frame.time_labels.size(); ++i) {
        EXPECT_GT(frame.time_labels[i].x, frame.time_labels[i - 1].x) << "labels overlap";
    }
    const auto lines = LinesOf(frame, Quantity::kCurrent, 0);
    ASSERT_EQ(lines.size(), 2u) << "one line each side of the step";
    EXPECT_LT(lines[0]->points.back().x, lines[1]->points.front().x);

    const core::PixelRect& area = frame.plots[0].area;
    view.SetPointer(area.right - 2);  // the newest reading: 05:00:19.5 on its own clock
    const auto readout = view.Readout(".");
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->time, "05:00:19.5");
    EXPECT_EQ(readout->values[0], "200");
}

// Both windows draw what the frame says: each line's colour, width and dashes, the square of a
// lone reading, the caps, the border, one pointer segment per plot; and say the same things.
TEST(TrendView, TheFrameCarriesHowItIsDrawnAndTheTrendsTexts) {
    History history;
    history.Add(kStart, All(100));  // a lone reading
    TrendView view(history, kUtc);
    view.Highlight(7);
    const core::TrendFrame& frame = view.Compose(900, 600, 2.0, kMetrics, ".");
    EXPECT_EQ(frame.caps, core::LineCap::kSquare);
    EXPECT_TRUE(frame.plot_border);
    for (const int channel : {0, 6, 7}) {
        const auto lines = LinesOf(frame, Quantity::kPower, channel);
        ASSERT_EQ(lines.size(), 1u) << channel;
        const core::TraceLine& line = *lines.front();
        EXPECT_EQ(line.points.size(), 1u);
        EXPECT_EQ(line.colour, core::StyleOf(channel).colour);
        EXPECT_EQ(line.width, channel == 7 ? 6 : 2) << channel;
        EXPECT_EQ(line.mark, line.width + 2) << "a square that stands out of the line";
        const core::Dashes dashes = line.dashes;
        if (channel < 6) {
            EXPECT_EQ(dashes, core::Dashes{}) << channel;
        } else {
            EXPECT_EQ(dashes, channel == 7 ? (core::Dashes{24, 18}) : (core::Dashes{8, 6}));
        }
    }
    EXPECT_TRUE(core::PointerSegments(frame).empty());
    view.SetPointer(frame.plots[0].area.left + 5);
    const auto segments = core::PointerSegments(frame);
    ASSERT_EQ(segments.size(), 3u);
    for (std::size_t q = 0; q < 3; ++q) {
        EXPECT_EQ(segments[q].x, frame.plots[0].area.left + 5);
        EXPECT_EQ(segments[q].top, frame.plots[q].area.top) << "not across the titles";
        EXPECT_EQ(segments[q].bottom, frame.plots[q].area.bottom);
    }

    EXPECT_EQ(core::LegendText(2), "Channel #3");
    EXPECT_EQ(core::LegendText(11), "Channel #12");
    EXPECT_EQ(core::DefaultImageName(kStart + 5h + 4min + 3s + 900ms, kUtc),
              "trend-2026-12-16-110403.png");
    const core::SaveFailure failure = core::ImageNotSaved("C:\\a.png", "it is a folder");
    EXPECT_EQ(failure.title, "Save image");
    EXPECT_EQ(failure.text, "The image could not be saved as 'C:\\a.png'.");
    EXPECT_EQ(failure.reason, "It is a folder.");
    EXPECT_EQ(core::ImageNotSaved("a", "No space left on device\n").reason,
              "No space left on device.");
    EXPECT_EQ(core::ImageNotSaved("a", "It is a device.").reason, "It is a device.");
}

// Linear-light colour seen with protanopia or deuteranopia (Viénot, Brettel and Mollon, 1999),
// then CIE L*a*b*: two channels drawn the same way must stay apart by a visible difference.
TEST(TrendView, PaletteStaysApartForColourBlindEyes) {
    using Matrix = std::array<std::array<double, 3>, 3>;
    const Matrix kNormal{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Matrix kProtan{{{0.11238, 0.88762, 0}, {0.11238, 0.88762, 0}, {0.00401, -0.00401, 1}}};
    const Matrix kDeutan{{{0.29275, 0.70725, 0}, {0.29275, 0.70725, 0}, {-0.02234, 0.02234, 1}}};
    const auto lab = [](const Matrix& m, core::Rgb c) {
        const auto linear = [](std::uint8_t v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        const std::array<double, 3> in{linear(c.r), linear(c.g), linear(c.b)};
        std::array<double, 3> rgb{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) rgb[i] += m[i][j] * in[j];
            rgb[i] = std::clamp(rgb[i], 0.0, 1.0);
        }
        const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
        const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
        const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
        const auto f = [](double t) {
            return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116;
        };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    for (const Matrix* eye : {&kNormal, &kProtan, &kDeutan}) {
        for (int a = 0; a < core::kChannels; ++a) {
            for (int b = a + 1; b < core::kChannels; ++b) {
                const core::ChannelStyle sa = core::StyleOf(a);
                const core::ChannelStyle sb = core::StyleOf(b);
                EXPECT_FALSE(sa.colour == sb.colour) << a << " " << b;
                if (sa.dashed != sb.dashed) continue;
                const auto la = lab(*eye, sa.colour);
                const auto lb = lab(*eye, sb.colour);
                const double distance = std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
                EXPECT_GT(distance, 15.0) << "channels " << a + 1 << " and " << b + 1;
            }
        }
    }
}

}  // namespace
