// SPDX-License-Identifier: MIT
#include "win/trend.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "win/dialogs.h"
#include "win/png.h"
#include "win/trend_ids.h"
#include "win/wide.h"

namespace win {
namespace {

constexpr wchar_t kPlotsClass[] = L"TTrendPlots";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// Sizes at 96 dots per inch. The client area at first, and at least.
constexpr SIZE kClientSize{1000, 620};
constexpr SIZE kMinimumClient{700, 440};
constexpr int kMargin = 8;
constexpr int kRow = 24;          // the tool row and each legend row
constexpr int kBoxWidth = 104;    // a legend box with "Channel 12"
constexpr int kSwatchWidth = 32;  // the channel's line beside it
constexpr int kValueWidth = 72;   // a value under the pointer, "1159 to 1163" at most
constexpr int kLegendWidth = kBoxWidth + kSwatchWidth + 3 * kValueWidth;
constexpr int kLegendTop = 64;  // the first channel's row; the units above it
// Dashes of channels drawn dashed: on and off.
constexpr int kDash = 6;
constexpr int kDashGap = 4;
// The scroll bar's positions over the run's length.
constexpr int kScrollRange = 10000;
// One notch of the wheel, one step of an arrow key: this much of the span.
constexpr double kStep = 0.1;

COLORREF Colour(core::Rgb rgb) { return RGB(rgb.r, rgb.g, rgb.b); }

// A geometric pen `width` pixels wide, dashed in lengths for the screen's density.
HPEN MakePen(core::Rgb colour, int width, bool dashed, double scale) {
    const LOGBRUSH brush{BS_SOLID, Colour(colour), 0};
    const DWORD shape = PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_ROUND;
    if (!dashed)
        return ExtCreatePen(shape | PS_SOLID, static_cast<DWORD>(width), &brush, 0, nullptr);
    const DWORD dashes[] = {
        static_cast<DWORD>(std::max<double>(std::lround(kDash * scale), 3 * width)),
        static_cast<DWORD>(std::max<double>(std::lround(kDashGap * scale), 2 * width))};
    return ExtCreatePen(shape | PS_USERSTYLE, static_cast<DWORD>(width), &brush, 2, dashes);
}

void PutText(HDC dc, const core::TextItem& item) {
    const UINT align = item.align == core::Align::kLeft     ? TA_LEFT
                       : item.align == core::Align::kCenter ? TA_CENTER
                                                            : TA_RIGHT;
    SetTextAlign(dc, TA_TOP | TA_NOUPDATECP | align);
    const std::wstring text = Widen(item.text);
    TextOutW(dc, item.x, item.y, text.c_str(), static_cast<int>(text.size()));
}

RECT ToRect(const core::PixelRect& r) { return {r.left, r.top, r.right, r.bottom}; }

double Milliseconds(core::History::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

TrendWindow::TrendWindow(HINSTANCE instance, HWND owner, const core::History& history,
                         std::uint16_t mask, std::function<std::string()> decimal_point)
    : view_(history),
      history_(history),
      decimal_point_(std::move(decimal_point)),
      instance_(instance) {
    view_.ShowChannels(mask);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &TrendWindow::WindowProc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kTrendClass;
    RegisterClassExW(&window_class);  // once a process; later calls find it made
    WNDCLASSEXW plots_class = window_class;
    plots_class.lpfnWndProc = &TrendWindow::PlotsProc;
    plots_class.hIcon = nullptr;
    plots_class.hbrBackground = nullptr;  // painted whole, from the back buffer
    plots_class.lpszClassName = kPlotsClass;
    RegisterClassExW(&plots_class);

    measure_ = CreateCompatibleDC(nullptr);
    buffer_dc_ = CreateCompatibleDC(nullptr);
    metrics_.width = [this](std::string_view text) {
        const std::wstring wide = Widen(text);
        SIZE size{};
        GetTextExtentPoint32W(measure_, wide.c_str(), static_cast<int>(wide.size()), &size);
        return static_cast<int>(size.cx);
    };
    // Owned by the panel: above it, and gone with it.
    CreateWindowExW(0, kTrendClass, kTrendCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                    owner, nullptr, instance, this);
}

TrendWindow::~TrendWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    ReleaseBuffer();
    DeleteDC(buffer_dc_);
    DeleteDC(measure_);
    DeleteObject(font_);
    DeleteObject(bold_);
}

void TrendWindow::Raise() {
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd_);
}

void TrendWindow::Highlight(int channel) {
    view_.Highlight(channel);
    for (int n = 1; n <= core::kChannels; ++n) {
        const HWND box = Control(TrendShow(n));
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(n == channel + 1 ? bold_ : font_),
                     TRUE);
    }
    SendMessageW(Control(TrendShow(channel + 1)), BM_SETCHECK, BST_CHECKED, 0);
    ViewChanged();
}

void TrendWindow::HistoryChanged() {
    if (view_.HistoryChanged()) Recompose();
    UpdateScrollBar();
}

bool TrendWindow::DialogMessage(MSG& message) {
    if (hwnd_ == nullptr) return false;
    // Ctrl+W closes the trend as its close box does, whichever of its controls has the keyboard.
    if (message.message == WM_KEYDOWN && message.wParam == 'W' && GetKeyState(VK_CONTROL) < 0 &&
        GetAncestor(message.hwnd, GA_ROOT) == hwnd_) {
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return true;
    }
    return IsDialogMessageW(hwnd_, &message);
}

LRESULT CALLBACK TrendWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* trend =
            static_cast<TrendWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        trend->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(trend));
    }
    auto* trend = reinterpret_cast<TrendWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (trend == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        trend->hwnd_ = nullptr;
        trend->plots_ = nullptr;
        trend->frame_ = nullptr;
        trend->ReleaseBuffer();  // closed, it holds nothing the size of the screen
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return trend->OnMessage(message, wparam, lparam);
}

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

LRESULT TrendWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wparam), HIWORD(wparam));
            return 0;
        case WM_DRAWITEM:
            OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_HSCROLL:
            OnScroll(LOWORD(wparam));
            return 0;
        case WM_MOUSEWHEEL:
            OnWheel(GET_WHEEL_DELTA_WPARAM(wparam), false);
            return 0;
        case WM_MOUSEHWHEEL:
            OnWheel(GET_WHEEL_DELTA_WPARAM(wparam), true);
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_GETMINMAXINFO: {
            RECT least{0, 0, Scale(kMinimumClient.cx), Scale(kMinimumClient.cy)};
            AdjustWindowRectExForDpi(&least, kStyle, FALSE, 0, dpi_);
            auto& info = *reinterpret_cast<MINMAXINFO*>(lparam);
            info.ptMinTrackSize = {least.right - least.left, least.bottom - least.top};
            return 0;
        }
        case WM_ACTIVATE:
            // As a dialog does: the control that had the keyboard gets it back.
            if (LOWORD(wparam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus != nullptr && IsChild(hwnd_, focus)) focus_ = focus;
            } else {
                SetFocus(focus_ != nullptr && IsWindow(focus_) ? focus_ : plots_);
            }
            return 0;
        case WM_DPICHANGED:
            OnDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_CLOSE:  // the panel and the device know nothing of it
            DestroyWindow(hwnd_);
            return 0;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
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
        case WM_MOUSEMOVE: {
            const int x = GET_X_LPARAM(lparam);
            const int y = GET_Y_LPARAM(lparam);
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
            return 0;
        }
        case WM_MOUSELEAVE:
            tracking_leave_ = false;
            PointerAt(std::nullopt);
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(plots_);
            SetCapture(plots_);
            drag_x_ = GET_X_LPARAM(lparam);
            return 0;
        case WM_LBUTTONUP:
            if (drag_x_) ReleaseCapture();
            return 0;
        case WM_CAPTURECHANGED:
            drag_x_.reset();
            return 0;
        case WM_MOUSEWHEEL:
            OnWheel(GET_WHEEL_DELTA_WPARAM(wparam), false);
            return 0;
        case WM_MOUSEHWHEEL:
            OnWheel(GET_WHEEL_DELTA_WPARAM(wparam), true);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_KEYDOWN:
            switch (wparam) {
                case VK_LEFT:
                    OnScroll(SB_LINELEFT);
                    return 0;
                case VK_RIGHT:
                    OnScroll(SB_LINERIGHT);
                    return 0;
                case VK_PRIOR:
                    OnScroll(SB_PAGELEFT);
                    return 0;
                case VK_NEXT:
                    OnScroll(SB_PAGERIGHT);
                    return 0;
                case VK_HOME:
                    OnScroll(SB_LEFT);
                    return 0;
                case VK_END:
                    OnScroll(SB_RIGHT);
                    return 0;
            }
            break;
    }
    return DefWindowProcW(plots_, message, wparam, lparam);
}

void TrendWindow::OnCreate() {
    dpi_ = GetDpiForWindow(hwnd_);
    MakeFonts();
    const auto make = [&](const wchar_t* window_class, const wchar_t* text, DWORD style, int id) {
        return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                               hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                               nullptr);
    };
    // In the order the Tab key visits them.
    const HWND span =
        make(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kTrendSpan);
    for (core::Span s : core::kSpans) {
        SendMessageW(span, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(SpanLabel(s)).c_str()));
    }
    const auto at = std::find(core::kSpans.begin(), core::kSpans.end(), view_.CurrentSpan());
    SendMessageW(span, CB_SETCURSEL, static_cast<WPARAM>(at - core::kSpans.begin()), 0);
    make(WC_BUTTONW, L"Follow", BS_PUSHBUTTON | WS_TABSTOP, kTrendFollow);
    make(WC_BUTTONW, L"Save image...", BS_PUSHBUTTON | WS_TABSTOP, kTrendSave);
    plots_ = CreateWindowExW(0, kPlotsClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0,
                             hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTrendPlots)),
                             instance_, this);
    make(WC_SCROLLBARW, L"", SBS_HORZ | WS_TABSTOP, kTrendScroll);
    make(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kTrendTime);
    const wchar_t* units[] = {L"mA", L"V", L"mW"};
    for (int q = 0; q < 3; ++q) make(WC_STATICW, units[q], SS_RIGHT, kTrendHeadings + q);
    for (int n = 1; n <= core::kChannels; ++n) {
        const std::wstring name = L"Channel " + std::to_wstring(n);
        const HWND box = make(WC_BUTTONW, name.c_str(), BS_AUTOCHECKBOX | WS_TABSTOP, TrendShow(n));
        SendMessageW(box, BM_SETCHECK, view_.Shown(n - 1) ? BST_CHECKED : BST_UNCHECKED, 0);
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
    AdjustWindowRectExForDpi(&outer, kStyle, FALSE, 0, dpi_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    const HWND owner = GetWindow(hwnd_, GW_OWNER);
    GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : hwnd_, MONITOR_DEFAULTTONEAREST),
                    &monitor);
    const RECT& work = monitor.rcWork;
    const int width = std::min(outer.right - outer.left, work.right - work.left);
    const int height = std::min(outer.bottom - outer.top, work.bottom - work.top);
    SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
    ViewChanged();
}

void TrendWindow::OnCommand(int id, int code) {
    if (id == kTrendSpan && code == CBN_SELCHANGE) {
        const auto chosen = SendMessageW(Control(kTrendSpan), CB_GETCURSEL, 0, 0);
        if (chosen >= 0 && chosen < static_cast<LRESULT>(core::kSpans.size())) {
            view_.SetSpan(core::kSpans[static_cast<std::size_t>(chosen)]);
            ViewChanged();
        }
    } else if (id == kTrendFollow && code == BN_CLICKED) {
        view_.Follow();
        ViewChanged();
    } else if (id == kTrendSave && code == BN_CLICKED) {
        OnSaveImage();
    } else if (id > TrendShow(0) && id <= TrendShow(core::kChannels) && code == BN_CLICKED) {
        const bool shown = SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
        view_.SetShown(id - TrendShow(1), shown);
        ViewChanged();
    } else if (id == IDCANCEL) {  // Esc
        SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
}

// A channel's swatch: its line as the plots draw it, across the middle.
void TrendWindow::OnDrawItem(const DRAWITEMSTRUCT& item) {
    const int channel = static_cast<int>(item.CtlID) - TrendSwatch(1);
    if (channel < 0 || channel >= core::kChannels) return;
    RECT area = item.rcItem;
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    const core::ChannelStyle style = core::StyleOf(channel);
    const int width = std::max(2, Scale(3));
    const HPEN pen = MakePen(style.colour, width, style.dashed, ScaleFactor());
    const HGDIOBJ previous = SelectObject(item.hDC, pen);
    const int y = (area.top + area.bottom) / 2;
    MoveToEx(item.hDC, area.left + Scale(4), y, nullptr);
    LineTo(item.hDC, area.right - Scale(4), y);
    SelectObject(item.hDC, previous);
    DeleteObject(pen);
}

void TrendWindow::OnScroll(int request) {
    const double shown = Milliseconds(view_.End() - view_.Begin());
    switch (request) {
        case SB_LINELEFT:
            view_.Scroll(-kStep);
            break;
        case SB_LINERIGHT:
            view_.Scroll(kStep);
            break;
        case SB_PAGELEFT:
            view_.Scroll(-1);
            break;
        case SB_PAGERIGHT:
            view_.Scroll(1);
            break;
        case SB_LEFT:
            if (shown > 0) view_.Scroll(Milliseconds(scroll_first_ - view_.Begin()) / shown);
            break;
        case SB_RIGHT:
            view_.Follow();
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_TRACKPOS;
            GetScrollInfo(Control(kTrendScroll), SB_CTL, &info);
            const double begin = scroll_total_ * info.nTrackPos / kScrollRange;
            if (shown > 0)
                view_.Scroll((begin - Milliseconds(view_.Begin() - scroll_first_)) / shown);
            break;
        }
        default:
            return;
    }
    ViewChanged();
}

// Away from the operator (or to the left) goes back in time.
void TrendWindow::OnWheel(int delta, bool horizontal) {
    const double notches = static_cast<double>(delta) / WHEEL_DELTA;
    view_.Scroll((horizontal ? notches : -notches) * kStep);
    ViewChanged();
}

void TrendWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
    dpi_ = dpi;
    MakeFonts();
    recompose_ = true;  // the buffer holds the old font
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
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

void TrendWindow::OnSaveImage() {
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring suggested = L"trend.png";
    std::copy(suggested.begin(), suggested.end(), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = hwnd_;
    dialog.lpstrFilter = L"PNG image (*.png)\0*.png\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = L"Save image";
    dialog.lpstrDefExt = L"png";
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return;
    const std::wstring path(file.data());
    std::string error;
    if (!SaveImage(path, error)) {
        ShowBox(hwnd_, Icon::kWarning, "Save image",
                "The image could not be saved as '" + Narrow(path) + "'.", error);
    }
}

bool TrendWindow::SaveImage(const std::wstring& path, std::string& error) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) {
        error = "The window has no area to save.";
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        DeleteDC(dc);
        error = "There is not enough memory for the image.";
        return false;
    }
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // Each control draws itself, the lowest first, as the window shows them: into a bitmap of
    // its own size that is then copied to its place, since some controls clip their drawing to
    // their own rectangle in device coordinates and would miss a shifted origin.
    const HDC part = CreateCompatibleDC(dc);
    for (HWND child = GetWindow(GetWindow(hwnd_, GW_CHILD), GW_HWNDLAST); child != nullptr;
         child = GetWindow(child, GW_HWNDPREV)) {
        if (!IsWindowVisible(child)) continue;
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&place), 2);
        const int w = place.right - place.left, h = place.bottom - place.top;
        const HBITMAP picture = CreateCompatibleBitmap(dc, w, h);
        if (picture == nullptr) continue;
        const HGDIOBJ before = SelectObject(part, picture);
        BitBlt(part, 0, 0, w, h, dc, place.left, place.top, SRCCOPY);  // what lies beneath
        SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(part),
                     PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
        BitBlt(dc, place.left, place.top, w, h, part, 0, 0, SRCCOPY);
        SelectObject(part, before);
        DeleteObject(picture);
    }
    DeleteDC(part);
    GdiFlush();
    const bool written =
        WritePng(path, width, height, static_cast<const std::uint32_t*>(bits), error);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return written;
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
        plot_width_ = std::max(1, frame_->plots[0].area.Width());
        DrawFrame(buffer_dc_, *frame_);
        recompose_ = false;
        ShowReadout();  // the same place may hold another reading now
    }
    BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, buffer_dc_,
           area.left, area.top, SRCCOPY);
    DrawPointer(target, *frame_);
}

void TrendWindow::ReleaseBuffer() {
    if (buffer_ == nullptr) return;
    SelectObject(buffer_dc_, buffer_old_);
    DeleteObject(buffer_);
    buffer_ = nullptr;
    buffer_size_ = {};
}

void TrendWindow::DrawFrame(HDC dc, const core::TrendFrame& frame) {
    const RECT all{0, 0, frame.width, frame.height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ old_font = SelectObject(dc, font_);
    const HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Colour(core::kTextColour));
    const HBRUSH background = CreateSolidBrush(Colour(core::kPlotBackground));
    const HPEN grid = MakePen(core::kGridColour, frame.line_width, false, ScaleFactor());
    for (const core::TracePlot& plot : frame.plots) {
        const RECT area = ToRect(plot.area);
        FillRect(dc, &area, background);
        SelectObject(dc, grid);
        for (int y : plot.grid_y) {
            MoveToEx(dc, area.left, y, nullptr);
            LineTo(dc, area.right, y);
        }
        for (int x : frame.grid_x) {
            MoveToEx(dc, x, area.top, nullptr);
            LineTo(dc, x, area.bottom);
        }
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        for (const core::TraceLine& line : plot.lines) {
            const core::ChannelStyle style = core::StyleOf(line.channel);
            const int width = line.highlighted ? frame.highlight_width : frame.line_width;
            const HPEN pen = MakePen(style.colour, width, style.dashed, ScaleFactor());
            SelectObject(dc, pen);
            if (line.points.size() == 1) {  // a lone reading: a dot
                const HBRUSH dot = CreateSolidBrush(Colour(style.colour));
                const HGDIOBJ old_brush = SelectObject(dc, dot);
                SelectObject(dc, GetStockObject(NULL_PEN));
                const core::PixelPoint p = line.points.front();
                Ellipse(dc, p.x - width, p.y - width, p.x + width + 2, p.y + width + 2);
                SelectObject(dc, old_brush);
                DeleteObject(dot);
            } else {
                points_.clear();
                for (const core::PixelPoint& p : line.points) points_.push_back({p.x, p.y});
                Polyline(dc, points_.data(), static_cast<int>(points_.size()));
            }
            SelectObject(dc, grid);
            DeleteObject(pen);
        }
        RestoreDC(dc, saved);
        PutText(dc, plot.title);
        for (const core::TextItem& label : plot.value_labels) PutText(dc, label);
    }
    for (const core::TextItem& label : frame.time_labels) PutText(dc, label);
    if (frame.note) PutText(dc, *frame.note);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_font);
    DeleteObject(grid);
    DeleteObject(background);
}

void TrendWindow::DrawPointer(HDC dc, const core::TrendFrame& frame) {
    if (!frame.pointer_x) return;
    const HPEN pointer = MakePen(core::kPointerColour, frame.line_width, false, ScaleFactor());
    const HGDIOBJ old_pen = SelectObject(dc, pointer);
    MoveToEx(dc, *frame.pointer_x, frame.plots.front().area.top, nullptr);
    LineTo(dc, *frame.pointer_x, frame.plots.back().area.bottom);
    SelectObject(dc, old_pen);
    DeleteObject(pointer);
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
    view_.Scroll(-static_cast<double>(moved) / plot_width_);
    ViewChanged();
}

void TrendWindow::ViewChanged() {
    Recompose();
    const HWND follow = Control(kTrendFollow);
    if (view_.Following() && GetFocus() == follow) SetFocus(plots_);
    EnableWindow(follow, !view_.Following());
    UpdateScrollBar();
}

void TrendWindow::ShowReadout() {
    const std::optional<core::PointerReadout> readout = view_.Readout(decimal_point_());
    ShowText(kTrendTime, readout ? readout->time : std::string());
    for (int series = 0; series < core::kSeries; ++series) {
        ShowText(TrendValue(series),
                 readout ? readout->values[static_cast<std::size_t>(series)] : std::string());
    }
}

// The thumb is the shown span within the whole run; while it all fits, there is nothing to
// scroll.
void TrendWindow::UpdateScrollBar() {
    const HWND bar = Control(kTrendScroll);
    const std::optional<core::History::Time> earliest = history_.Earliest();
    const std::optional<core::History::Time> latest = history_.Latest();
    const core::History::Time begin = view_.Begin(), end = view_.End();
    bool scrollable = false;
    SCROLLINFO info{sizeof info, SIF_ALL, 0, kScrollRange - 1, 0, 0, 0};
    if (earliest && latest && view_.CurrentSpan() != core::Span::kWholeRun) {
        scroll_first_ = std::min(*earliest, begin);
        scroll_total_ = Milliseconds(std::max(*latest, end) - scroll_first_);
        const double shown = Milliseconds(end - begin);
        if (scroll_total_ > shown && shown > 0) {
            scrollable = true;
            info.nPage =
                static_cast<UINT>(std::max(1.0, std::round(shown / scroll_total_ * kScrollRange)));
            info.nPos = static_cast<int>(
                std::round(Milliseconds(begin - scroll_first_) / scroll_total_ * kScrollRange));
        }
    }
    if (!scrollable) info.nPage = kScrollRange;
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    EnableWindow(bar, scrollable);
}

void TrendWindow::MakeFonts() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW face{};
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi_)) {
        face = metrics.lfMessageFont;
    } else {
        face.lfHeight = -Scale(12);
        face.lfWeight = FW_NORMAL;
        lstrcpyW(face.lfFaceName, L"MS Shell Dlg 2");
    }
    DeleteObject(font_);
    DeleteObject(bold_);
    font_ = CreateFontIndirectW(&face);
    face.lfWeight = FW_BOLD;
    bold_ = CreateFontIndirectW(&face);
    SelectObject(measure_, font_);
    TEXTMETRICW text{};
    GetTextMetricsW(measure_, &text);
    metrics_.line_height = text.tmHeight;
}

// The tool row at the top, the legend with the values under the pointer on the right, the
// plots and their scroll bar in the rest.
void TrendWindow::Layout() {
    if (hwnd_ == nullptr || plots_ == nullptr) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int margin = Scale(kMargin), row = Scale(kRow);
    const auto place = [&](int id, int left, int top, int width, int height) {
        SetWindowPos(Control(id), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(kTrendSpan, margin, margin, Scale(110), row * 6);  // with its list open
    place(kTrendFollow, margin + Scale(118), margin, Scale(80), row);
    place(kTrendSave, margin + Scale(206), margin, Scale(110), row);

    const int legend = client.right - margin - Scale(kLegendWidth);
    const int values = legend + Scale(kBoxWidth + kSwatchWidth);
    place(kTrendTime, legend, margin, Scale(kLegendWidth), row);
    const int headings = margin + row + Scale(8);
    for (int q = 0; q < 3; ++q) {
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
    const int width = std::max(1, legend - Scale(12) - margin);
    const int height = std::max(1, static_cast<int>(client.bottom) - top - margin - bar);
    place(kTrendPlots, margin, top, width, height);
    place(kTrendScroll, margin, top + height, width, bar);
}

int TrendWindow::Scale(int pixels) const {
    return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void TrendWindow::ShowText(int id, const std::string& text) {
    auto& shown = readout_[static_cast<std::size_t>(id == kTrendTime ? 0 : id - kTrendValueBase)];
    const std::wstring wide = Widen(text);
    if (shown == wide) return;  // unchanged costs nothing
    shown = wide;
    SetWindowTextW(Control(id), wide.c_str());
}

}  // namespace win
