// SPDX-License-Identifier: MIT
// The trend window's controls: made, sized for the screen's density and placed by hand.
#include "win/trend.h"

#include <commctrl.h>

#include <algorithm>

#include "win/trend_ids.h"
#include "win/wide.h"

namespace win {
namespace {

// Sizes at 96 dots per inch. The client area at first, and at least.
constexpr SIZE kClientSize{1000, 620};
// Enough for the whole legend: twelve rows from 64 end at 64 + 12 * 24 = 352, within 440. The
// plots keep 700 - 8 - 352 - 12 - 8 = 320 across.
constexpr SIZE kMinimumClient{700, 440};
constexpr int kMargin = 8;
constexpr int kRow = 24;          // the tool row and each legend row
constexpr int kBoxWidth = 104;    // a legend box with "Channel #12"
constexpr int kSwatchWidth = 32;  // the channel's line beside it
constexpr int kValueWidth = 72;   // a value under the pointer, "1159 to 1163" at most
// 104 + 32 + 3 * 72 = 352; Layout takes this from the right edge and gives the plots what is left.
constexpr int kLegendWidth = kBoxWidth + kSwatchWidth + 3 * kValueWidth;
// Leaves room for the units, which Layout puts at 8 + 24 + 8 = 40 with a height of 20.
constexpr int kLegendTop = 64;  // the first channel's row; the units above it

}  // namespace

void TrendWindow::OnCreate() {
    // Comes first, because Scale, and through it the fonts and each size below, depends on dpi_.
    dpi_ = GetDpiForWindow(hwnd_);
    MakeFonts();
    // Controls start with no size, and Layout places them later. For a child window the menu
    // argument carries the control's ID, which Control() looks up.
    const auto make = [&](const wchar_t* window_class, const wchar_t* text, DWORD style, int id) {
        return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                               hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                               nullptr);
    };
    // In the order the Tab key visits them.
    const HWND span =
        make(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kTrendSpan);
    for (core::Span s : core::kSpans) {
        // The list copies the text, so the temporary string need only last for the call.
        SendMessageW(span, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(SpanLabel(s)).c_str()));
    }
    const auto at = std::find(core::kSpans.begin(), core::kSpans.end(), view_.CurrentSpan());
    SendMessageW(span, CB_SETCURSEL, static_cast<WPARAM>(at - core::kSpans.begin()), 0);
    make(WC_BUTTONW, L"Follow", BS_PUSHBUTTON | WS_TABSTOP, kTrendFollow);
    make(WC_BUTTONW, L"Save image...", BS_PUSHBUTTON | WS_TABSTOP, kTrendSave);
    // Not through `make`, since this window is given `this` as its creation parameter. Layout does
    // nothing until plots_ is set.
    plots_ = CreateWindowExW(0, kTrendPlotsClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0,
                             0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTrendPlots)),
                             instance_, this);
    make(WC_SCROLLBARW, L"", SBS_HORZ | WS_TABSTOP, kTrendScroll);
    make(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kTrendTime);
    // In the order of core::Quantity: the same q picks a column's unit here and its values below.
    const wchar_t* units[] = {L"mA", L"V", L"mW"};
    for (int q = 0; q < 3; ++q) make(WC_STATICW, units[q], SS_RIGHT, kTrendHeadings + q);
    for (int n = 1; n <= core::kChannels; ++n) {
        const std::wstring name = Widen(core::LegendText(n - 1));
        const HWND box = make(WC_BUTTONW, name.c_str(), BS_AUTOCHECKBOX | WS_TABSTOP, TrendShow(n));
        SendMessageW(box, BM_SETCHECK, view_.Shown(n - 1) ? BST_CHECKED : BST_UNCHECKED, 0);
        // Owner-drawn, so Windows asks the parent to paint it, with WM_DRAWITEM, which ends in
        // OnDrawItem.
        make(WC_STATICW, L"", SS_OWNERDRAW, TrendSwatch(n));
        for (int q = 0; q < 3; ++q) {
            make(WC_STATICW, L"", SS_RIGHT | SS_NOPREFIX,
                 TrendValue(core::SeriesOf(static_cast<core::Quantity>(q), n - 1)));
        }
    }
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }

    // The client area at its size for the density, on the panel's screen and inside it.
    RECT outer{0, 0, Scale(kClientSize.cx), Scale(kClientSize.cy)};
    // Grows the client area by the frame and caption. Left and top become negative, so the size
    // has to be taken as a difference.
    AdjustWindowRectExForDpi(&outer, kStyle, FALSE, 0, dpi_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    const HWND owner = GetWindow(hwnd_, GW_OWNER);
    GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : hwnd_, MONITOR_DEFAULTTONEAREST),
                    &monitor);
    const RECT& work = monitor.rcWork;
    // A window larger than the work area is cut to it, so that its edges and caption stay within
    // reach.
    const int width = std::min(outer.right - outer.left, work.right - work.left);
    const int height = std::min(outer.bottom - outer.top, work.bottom - work.top);
    SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // WM_SIZE comes only if the size really changed, so the controls are placed here in any case.
    Layout();
    // Last, because it sets Follow and the scroll bar, which must exist by now.
    ViewChanged();
}

// A channel's swatch: its line as the plots draw it, across the middle.
void TrendWindow::OnDrawItem(const DRAWITEMSTRUCT& item) {
    // ID 745 gives 745 - 741 = 4. An ID outside the twelve swatches is left unpainted.
    const int channel = static_cast<int>(item.CtlID) - TrendSwatch(1);
    if (channel < 0 || channel >= core::kChannels) return;
    RECT area = item.rcItem;
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    TrendPainter::PaintSample(item.hDC, area, channel, std::max(2, Scale(3)), ScaleFactor());
}

void TrendWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
    // Before anything else: MakeFonts, Layout and the painting of the swatches all read it.
    dpi_ = dpi;
    MakeFonts();
    recompose_ = true;  // the buffer holds the old font
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // Fonts are handed out anew, so the highlighted channel's box has to be given the bold one
        // again.
        const bool highlighted =
            view_.Highlighted() && GetDlgCtrlID(child) == TrendShow(*view_.Highlighted() + 1);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(highlighted ? bold_ : font_),
                     FALSE);
    }
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// Call it after dpi_ is set, and send the new fonts to the controls afterwards, as both callers
// do: a control keeps using the handle it was given.
void TrendWindow::MakeFonts() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW face{};
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi_)) {
        face = metrics.lfMessageFont;
    } else {
        // Negative means the height of the characters without the leading: 12 pixels at 96 dots
        // per inch, 18 at 144.
        face.lfHeight = -Scale(12);
        face.lfWeight = FW_NORMAL;
        lstrcpyW(face.lfFaceName, L"MS Shell Dlg 2");
    }
    DeleteObject(font_);
    DeleteObject(bold_);
    font_ = CreateFontIndirectW(&face);
    face.lfWeight = FW_BOLD;
    bold_ = CreateFontIndirectW(&face);
    // Through this context metrics_.width measures in the new font; the line height below is taken
    // from it too.
    SelectObject(measure_, font_);
    TEXTMETRICW text{};
    GetTextMetricsW(measure_, &text);
    metrics_.line_height = text.tmHeight;
}

// The tool row at the top, the legend with the values under the pointer on the right, the
// plots and their scroll bar in the rest.
void TrendWindow::Layout() {
    // WM_SIZE can arrive before OnCreate has made the plots.
    if (hwnd_ == nullptr || plots_ == nullptr) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int margin = Scale(kMargin), row = Scale(kRow);
    const auto place = [&](int id, int left, int top, int width, int height) {
        SetWindowPos(Control(id), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(kTrendSpan, margin, margin, Scale(110), row * 6);  // with its list open
    // Each button starts 8 after the one before it ends: 110 + 8 = 118, then 118 + 80 + 8 = 206.
    place(kTrendFollow, margin + Scale(118), margin, Scale(80), row);
    place(kTrendSave, margin + Scale(206), margin, Scale(110), row);

    // In a client area 1000 wide at 96 dots per inch, the legend starts at 1000 - 8 - 352 = 640
    // and its values at 640 + 136 = 776.
    const int legend = client.right - margin - Scale(kLegendWidth);
    const int values = legend + Scale(kBoxWidth + kSwatchWidth);
    place(kTrendTime, legend, margin, Scale(kLegendWidth), row);
    const int headings = margin + row + Scale(8);
    for (int q = 0; q < 3; ++q) {
        // The 6 taken off the width keeps right-aligned columns apart; the values below use the
        // same width and so line up with their unit.
        place(kTrendHeadings + q, values + q * Scale(kValueWidth), headings, Scale(kValueWidth - 6),
              Scale(20));
    }
    for (int n = 1; n <= core::kChannels; ++n) {
        const int top = Scale(kLegendTop) + (n - 1) * row;
        place(TrendShow(n), legend, top, Scale(kBoxWidth), row - Scale(2));
        place(TrendSwatch(n), legend + Scale(kBoxWidth), top, Scale(kSwatchWidth), row - Scale(2));
        for (int q = 0; q < 3; ++q) {
            place(TrendValue(core::SeriesOf(static_cast<core::Quantity>(q), n - 1)),
                  values + q * Scale(kValueWidth), top + Scale(3), Scale(kValueWidth - 6),
                  row - Scale(6));
        }
    }

    const int bar = GetSystemMetricsForDpi(SM_CYHSCROLL, dpi_);
    const int top = margin + row + Scale(8);
    // At least 1, so that a very small window never gives the plots a zero or negative size.
    const int width = std::max(1, legend - Scale(12) - margin);
    // A client area 620 high with a bar of 17 leaves 620 - 40 - 8 - 17 = 555, and the bar then
    // ends one margin above the bottom.
    const int height = std::max(1, static_cast<int>(client.bottom) - top - margin - bar);
    place(kTrendPlots, margin, top, width, height);
    place(kTrendScroll, margin, top + height, width, bar);
}

int TrendWindow::Scale(int pixels) const {
    // MulDiv rounds to the nearest pixel: 6 at 120 dots per inch is 7.5 and becomes 8.
    return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void TrendWindow::ShowText(int id, const std::string& text) {
    // Slot 0 holds the time and slots 1 to 36 the values, so ID 801 uses slot 1. Another control's
    // ID would fall outside the array.
    auto& shown = readout_[static_cast<std::size_t>(id == kTrendTime ? 0 : id - kTrendValueBase)];
    const std::wstring wide = Widen(text);
    if (shown == wide) return;  // unchanged costs nothing
    shown = wide;
    SetWindowTextW(Control(id), wide.c_str());
}

void TrendWindow::OnMinMaxInfo(MINMAXINFO& info) const {
    RECT least{0, 0, Scale(kMinimumClient.cx), Scale(kMinimumClient.cy)};
    AdjustWindowRectExForDpi(&least, kStyle, FALSE, 0, dpi_);
    // The limit is for the whole window, frame included, which is why the client size was widened
    // first.
    info.ptMinTrackSize = {least.right - least.left, least.bottom - least.top};
}

}  // namespace win
