// SPDX-License-Identifier: MIT
// The Windows trend window's scroll bar, keys and wheel, in the window itself under Wine: each
// part of the bar moves the shown span as the core says, the thumb shows where the span is, and
// Follow is offered exactly while the view has left the newest reading.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/history.h"
#include "core/limits.h"
#include "win/trend.h"
#include "win/trend_ids.h"

namespace {

using core::History;
using namespace std::chrono_literals;

// An hour's start, so that the readout's minutes and seconds are the same in any time zone of
// whole hours.
const History::Time kStart = History::Time(std::chrono::seconds(1797400800));
// The thumb's place with the shown span starting `seconds` into the run of 199.5 s.
int At(double seconds) {
    return static_cast<int>(std::lround(seconds / 199.5 * core::TrendView::kScrollPositions));
}
const int kRight = At(199.5 - 60);

class WinTrendTest : public ::testing::Test {
protected:
    void SetUp() override {
        Readings r;
        r.currents.fill(100);
        r.volts.fill(3000);
        r.powers.fill(300);
        for (int i = 0; i < 400; ++i) history_.Add(kStart + i * 500ms, r);  // 199.5 s
        trend_.emplace(GetModuleHandleW(nullptr), nullptr, history_, 0,
                       [] { return std::string("."); });
        window_ = FindWindowW(win::kTrendClass, win::kTrendCaption);
        ASSERT_NE(window_, nullptr);
        trend_->Raise();
        trend_->HistoryChanged();
        bar_ = GetDlgItem(window_, win::kTrendScroll);
        plots_ = GetDlgItem(window_, win::kTrendPlots);
    }

    void Scroll(int request, int position = 0) {
        SendMessageW(window_, WM_HSCROLL, MAKEWPARAM(request, position),
                     reinterpret_cast<LPARAM>(bar_));
    }
    void Key(WPARAM key) { SendMessageW(plots_, WM_KEYDOWN, key, 0); }
    int Thumb() const {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(bar_, SB_CTL, &info);
        return info.nPos;
    }
    bool FollowOffered() const { return IsWindowEnabled(GetDlgItem(window_, win::kTrendFollow)); }
    // The time of the reading at the plots' left edge: the pointer is moved in from the left
    // until the readout shows a time.
    std::string LeftEdge() {
        UpdateWindow(plots_);  // the frame is composed when it is painted
        RECT client{};
        GetClientRect(plots_, &client);
        const HWND time = GetDlgItem(window_, win::kTrendTime);
        for (int x = 0; x < client.right; ++x) {
            SendMessageW(plots_, WM_MOUSEMOVE, 0, MAKELPARAM(x, client.bottom / 4));
            wchar_t text[64] = {};
            GetWindowTextW(time, text, 64);
            if (text[0] != L'\0') return std::string(text, text + lstrlenW(text));
        }
        return "none";
    }

    History history_;
    std::optional<win::TrendWindow> trend_;
    HWND window_ = nullptr;
    HWND bar_ = nullptr;
    HWND plots_ = nullptr;
};

TEST_F(WinTrendTest, TheScrollBarsPartsMoveTheSpanAndTheThumbShowsIt) {
    EXPECT_TRUE(IsWindowEnabled(bar_));
    EXPECT_FALSE(FollowOffered());
    EXPECT_EQ(Thumb(), kRight) << "following: the thumb at the right end";

    Scroll(SB_LINELEFT);  // a tenth of the span back
    EXPECT_TRUE(FollowOffered());
    EXPECT_EQ(Thumb(), At(199.5 - 66));
    Scroll(SB_LINERIGHT);
    EXPECT_FALSE(FollowOffered()) << "back at the newest reading: following again";

    Scroll(SB_PAGELEFT);
    EXPECT_TRUE(FollowOffered());
    EXPECT_EQ(Thumb(), At(199.5 - 120));

    Scroll(SB_LEFT);  // the first reading at the left edge
    EXPECT_EQ(Thumb(), 0);
    EXPECT_EQ(LeftEdge().substr(2), ":00:00.0");
    Scroll(SB_LINELEFT);  // nothing before it
    EXPECT_EQ(Thumb(), 0);
    Scroll(SB_PAGERIGHT);
    EXPECT_EQ(Thumb(), At(60));
    EXPECT_EQ(LeftEdge().substr(2), ":01:00.0");

    Scroll(SB_THUMBTRACK, 5000);  // the thumb dragged to the middle
    EXPECT_EQ(Thumb(), 5000);
    EXPECT_TRUE(FollowOffered());
    Scroll(SB_THUMBPOSITION, kRight);  // and let go at the right end
    EXPECT_FALSE(FollowOffered());
    EXPECT_EQ(Thumb(), kRight);

    Scroll(SB_PAGELEFT);
    Scroll(SB_RIGHT);
    EXPECT_FALSE(FollowOffered());

    // The whole run shows all of it: nothing to scroll.
    SendMessageW(GetDlgItem(window_, win::kTrendSpan), CB_SETCURSEL, 3, 0);
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(win::kTrendSpan, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(window_, win::kTrendSpan)));
    EXPECT_FALSE(IsWindowEnabled(bar_));
    Scroll(SB_PAGELEFT);
    EXPECT_FALSE(FollowOffered());
}

// The keys over the plots and the wheel move the view as the bar's parts do.
TEST_F(WinTrendTest, KeysAndTheWheelMoveTheSpanAsTheBarDoes) {
    Key(VK_HOME);
    EXPECT_EQ(Thumb(), 0);
    EXPECT_TRUE(FollowOffered());
    Key(VK_NEXT);
    EXPECT_EQ(Thumb(), At(60));
    Key(VK_RIGHT);
    EXPECT_EQ(Thumb(), At(66));
    Key(VK_LEFT);
    EXPECT_EQ(Thumb(), At(60));
    Key(VK_PRIOR);
    EXPECT_EQ(Thumb(), 0);
    Key(VK_END);
    EXPECT_FALSE(FollowOffered());
    EXPECT_EQ(Thumb(), kRight);

    SendMessageW(plots_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // away: back in time
    EXPECT_EQ(Thumb(), At(199.5 - 66));
    SendMessageW(plots_, WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // to the right
    EXPECT_FALSE(FollowOffered());
}

// What the plots show, 0xRRGGBB top row first.
std::vector<std::uint32_t> PlotPixels(HWND plots, int& width, int& height) {
    RECT client{};
    GetClientRect(plots, &client);
    width = client.right;
    height = client.bottom;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    const HDC dc = GetDC(plots);
    const HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    const auto* grabbed = static_cast<const std::uint32_t*>(bits);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = grabbed[i] & 0xFFFFFF;
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(plots, dc);
    return pixels;
}

// The selected channel's fail band: dashed lines in the fail colour on the rows of its limits;
// its alarm a mark in the warning colour.
TEST_F(WinTrendTest, DrawsTheSelectedChannelsBandLinesInTheirColour) {
    core::LimitsConfig limits;
    limits.Of(3, core::Quantity::kCurrent).fail = {90.0, 110.0};  // about the 100 mA shown
    std::vector<core::AlarmEvent> alarms(1);  // a warning raised in the minute shown
    alarms[0].wall = kStart + 150s;
    alarms[0].channel = 3;
    alarms[0].entered = core::AlarmEvent::Entered::kWarning;
    trend_->SetAlarms(&limits, &alarms);
    trend_->Highlight(2);
    UpdateWindow(plots_);
    const core::TrendFrame* frame = trend_->Frame();
    ASSERT_NE(frame, nullptr);
    const core::TracePlot& plot = frame->plots[0];
    ASSERT_EQ(plot.bands.size(), 2u);

    int width = 0, height = 0;
    const std::vector<std::uint32_t> pixels = PlotPixels(plots_, width, height);
    ASSERT_EQ(width, frame->width);
    const auto rgb = [](core::Rgb c) -> std::uint32_t { return (c.r << 16) | (c.g << 8) | c.b; };
    const std::uint32_t red = rgb(core::kAlarmFailColour);
    const auto count = [&](int y) {
        int n = 0;
        for (int x = plot.area.left; x < plot.area.right; ++x)
            n += pixels[static_cast<std::size_t>(y) * width + x] == red;
        return n;
    };
    for (const core::BandLine& band : plot.bands) {
        EXPECT_GT(count(band.y), plot.area.Width() / 3) << band.value;  // dashed
        EXPECT_LT(count(band.y), plot.area.Width()) << band.value;
        EXPECT_EQ(count(band.y + 3), 0) << band.value;
    }
    ASSERT_EQ(plot.marks.size(), 1u);
    const core::AlarmMark& mark = plot.marks[0];
    EXPECT_EQ(pixels[static_cast<std::size_t>(mark.top + 2) * width + mark.x],
              rgb(core::kAlarmWarningColour));
}

}  // namespace
