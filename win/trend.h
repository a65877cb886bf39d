// SPDX-License-Identifier: MIT
// The trend window on Windows: a top-level window owned by the panel that draws the frame
// core::TrendView composes (three plots on one time axis) and maps its own controls onto the
// view: a legend box per channel in the channel's colour, the span, Follow, Save image..., a
// scroll bar, and the time and the 36 values under the pointer. It reads the panel's history
// and never touches the panel or the device.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/history.h"
#include "core/trend_view.h"
#include "win/trend_painter.h"

namespace win {

class TrendWindow {
public:
    // Creates the window, hidden, owned by `owner`, showing the channels in `mask` (all when
    // none). `history` outlives the window; `decimal_point` is the panel's.
    TrendWindow(HINSTANCE instance, HWND owner, const core::History& history, std::uint16_t mask,
                std::function<std::string()> decimal_point);
    ~TrendWindow();
    TrendWindow(const TrendWindow&) = delete;
    TrendWindow& operator=(const TrendWindow&) = delete;

    // Until the operator closes it.
    bool IsOpen() const { return hwnd_ != nullptr; }
    // Shows the window, or raises it when it is already shown.
    void Raise();
    // Draws `channel` (0..11) on top and wider, and shows it.
    void Highlight(int channel);
    // A reading or a gap went into the history (or the limits changed).
    void HistoryChanged();
    // The limits whose bands and the alarms whose marks the selected channel's plots draw (the
    // panel's, which outlive the window); null: none.
    void SetAlarms(const core::LimitsConfig* limits, const std::vector<core::AlarmEvent>* alarms);
    // The keyboard as in a dialog (Tab between the controls, Esc and Ctrl+W close); true when
    // taken.
    bool DialogMessage(MSG& message);
    // The plots' frame last drawn (tests find its lines there); null before the first paint.
    const core::TrendFrame* Frame() const { return frame_; }
    // The client area as it is drawn, controls included, as a PNG; false with `error` set.
    bool SaveImage(const std::wstring& path, std::string& error);

private:
    static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK PlotsProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT OnPlotsMessage(UINT message, WPARAM wparam, LPARAM lparam);
    bool OnPlotsMouse(UINT message, WPARAM wparam, LPARAM lparam);
    void OnPlotsMouseMove(int x, int y);
    bool OnPlotsKey(WPARAM key);
    void OnCreate();
    void OnCommand(int id, int code);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnScroll(int request, int position);
    void OnWheel(int delta, bool horizontal);
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    void OnMinMaxInfo(MINMAXINFO& info) const;
    void OnSaveImage();

    // The plots: drawn into a bitmap of their own without the pointer line and copied, so that
    // they never flicker; the line is drawn over the copy. `area` is what needs drawing.
    void PaintPlots(HDC target, const RECT& area);
    void ReleaseBuffer();
    // The next paint composes a new frame.
    void Recompose();
    void PointerAt(std::optional<int> x);
    void InvalidatePointer(std::optional<int> x);  // the band a pointer line at x covers
    void DragTo(int x);

    // The view changed by the operator's hand: the plots, Follow and the scroll bar follow.
    void ViewChanged();
    void ShowReadout();
    void UpdateScrollBar();

    void MakeFonts();
    void Layout();
    int Scale(int pixels) const;
    double ScaleFactor() const { return static_cast<double>(dpi_) / USER_DEFAULT_SCREEN_DPI; }
    HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
    void ShowText(int id, const std::string& text);  // a readout field

    core::TrendView view_;
    std::function<std::string()> decimal_point_;
    HINSTANCE instance_;
    HWND hwnd_ = nullptr;
    HWND plots_ = nullptr;
    HWND focus_ = nullptr;  // the control with the keyboard when the window was left
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HFONT font_ = nullptr;
    HFONT bold_ = nullptr;   // the highlighted channel's legend box
    HDC measure_ = nullptr;  // a DC with font_ selected, for TextMetrics
    core::TextMetrics metrics_;

    // The plots' back buffer.
    HDC buffer_dc_ = nullptr;
    HBITMAP buffer_ = nullptr;
    HGDIOBJ buffer_old_ = nullptr;
    SIZE buffer_size_{};
    const core::TrendFrame* frame_ = nullptr;  // the last one composed, the view's
    bool recompose_ = true;  // the history or the view changed since: the buffer is stale
    TrendPainter painter_;

    bool tracking_leave_ = false;
    std::optional<int> drag_x_;  // the pointer's x while the plots are dragged
    std::array<std::wstring, core::kSeries + 1> readout_;  // what the readout fields show
};

}  // namespace win
