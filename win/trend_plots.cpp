// SPDX-License-Identifier: MIT
// The trend window's plots: a child window drawn from a back buffer that holds the frame
// without the pointer line, the pointer over it, and the mouse and keys over the plots.
#include "win/trend.h"

#include <windowsx.h>

#include <algorithm>
#include <optional>

namespace win {
namespace {

RECT ToRect(const core::PixelRect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

LRESULT CALLBACK TrendWindow::PlotsProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* trend = reinterpret_cast<TrendWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (trend == nullptr || trend->plots_ != hwnd || message == WM_NCDESTROY)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    return trend->OnPlotsMessage(message, wparam, lparam);
}

LRESULT TrendWindow::OnPlotsMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            const HDC dc = BeginPaint(plots_, &paint);
            PaintPlots(dc, paint.rcPaint);
            EndPaint(plots_, &paint);
            return 0;
        }
        case WM_PRINTCLIENT: {
            RECT client{};
            GetClientRect(plots_, &client);
            PaintPlots(reinterpret_cast<HDC>(wparam), client);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the back buffer covers all of it
        case WM_SIZE:
            Recompose();
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_KEYDOWN:
            if (OnPlotsKey(wparam)) return 0;
            break;
        default:
            if (OnPlotsMouse(message, wparam, lparam)) return 0;
    }
    return DefWindowProcW(plots_, message, wparam, lparam);
}

// The pointer's readout, dragging the plots and the wheel; false for any other message.
bool TrendWindow::OnPlotsMouse(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_MOUSEMOVE:
            OnPlotsMouseMove(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            return true;
        case WM_MOUSELEAVE:
            tracking_leave_ = false;
            PointerAt(std::nullopt);
            return true;
        case WM_LBUTTONDOWN:
            SetFocus(plots_);
            SetCapture(plots_);
            drag_x_ = GET_X_LPARAM(lparam);
            return true;
        case WM_LBUTTONUP:
            if (drag_x_) ReleaseCapture();
            return true;
        case WM_CAPTURECHANGED:
            drag_x_.reset();
            return true;
        case WM_MOUSEWHEEL:
            OnWheel(GET_WHEEL_DELTA_WPARAM(wparam), false);
            return true;
        case WM_MOUSEHWHEEL:
            OnWheel(GET_WHEEL_DELTA_WPARAM(wparam), true);
            return true;
    }
    return false;
}

void TrendWindow::OnPlotsMouseMove(int x, int y) {
    if (drag_x_) {
        DragTo(x);
    } else {
        const bool inside =
            frame_ != nullptr &&
            std::any_of(frame_->plots.begin(), frame_->plots.end(),
                        [&](const core::TracePlot& p) { return p.area.Contains(x, y); });
        PointerAt(inside ? std::optional<int>(x) : std::nullopt);
    }
    if (!tracking_leave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, plots_, 0};
        tracking_leave_ = TrackMouseEvent(&track) != FALSE;
    }
}

// The keys move the view as the scroll bar's parts do; false for any other key.
bool TrendWindow::OnPlotsKey(WPARAM key) {
    using Move = core::TrendView::Move;
    std::optional<Move> move;
    switch (key) {
        case VK_LEFT:
            move = Move::kStepBack;
            break;
        case VK_RIGHT:
            move = Move::kStepForward;
            break;
        case VK_PRIOR:
            move = Move::kPageBack;
            break;
        case VK_NEXT:
            move = Move::kPageForward;
            break;
        case VK_HOME:
            move = Move::kHome;
            break;
        case VK_END:
            move = Move::kEnd;
            break;
    }
    if (!move) return false;
    view_.Go(*move);
    ViewChanged();
    return true;
}

void TrendWindow::PaintPlots(HDC target, const RECT& area) {
    RECT client{};
    GetClientRect(plots_, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return;
    if (buffer_ == nullptr || buffer_size_.cx != width || buffer_size_.cy != height) {
        ReleaseBuffer();
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        buffer_ = CreateDIBSection(buffer_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (buffer_ == nullptr) return;
        buffer_old_ = SelectObject(buffer_dc_, buffer_);
        buffer_size_ = {width, height};
        recompose_ = true;
    }
    if (recompose_ || frame_ == nullptr) {
        frame_ = &view_.Compose(width, height, ScaleFactor(), metrics_, decimal_point_());
        painter_.PaintBelowPointer(buffer_dc_, *frame_, font_, GetSysColorBrush(COLOR_BTNFACE));
        recompose_ = false;
        ShowReadout();  // the same place may hold another reading now
    }
    BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, buffer_dc_,
           area.left, area.top, SRCCOPY);
    TrendPainter::PaintPointer(target, *frame_);
}

void TrendWindow::ReleaseBuffer() {
    if (buffer_ == nullptr) return;
    SelectObject(buffer_dc_, buffer_old_);
    DeleteObject(buffer_);
    buffer_ = nullptr;
    buffer_size_ = {};
}

void TrendWindow::Recompose() {
    recompose_ = true;
    InvalidateRect(plots_, nullptr, FALSE);
}

// A move of the pointer composes nothing: the band the line leaves is copied back from the
// buffer, and the line drawn where it is now.
void TrendWindow::PointerAt(std::optional<int> x) {
    const std::optional<int> before = frame_ != nullptr ? frame_->pointer_x : std::nullopt;
    if (view_.SetPointer(x) && frame_ != nullptr) {
        InvalidatePointer(before);
        InvalidatePointer(frame_->pointer_x);
    }
    ShowReadout();
}

void TrendWindow::InvalidatePointer(std::optional<int> x) {
    if (!x) return;
    const core::PixelRect band = core::PointerBand(*frame_, *x);
    const RECT rect = ToRect(band);
    InvalidateRect(plots_, &rect, FALSE);
}

// Dragging the plots to the right brings earlier readings into view, as if moving paper.
void TrendWindow::DragTo(int x) {
    const int moved = x - *drag_x_;
    if (moved == 0) return;
    drag_x_ = x;
    view_.Drag(moved);
    ViewChanged();
}
}  // namespace win
