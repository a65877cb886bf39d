// SPDX-License-Identifier: MIT
// The trend window: its messages, and the operator's controls mapped onto the view.
#include "win/trend.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "win/dialogs.h"
#include "win/trend_ids.h"
#include "win/trend_snapshot.h"
#include "win/wide.h"

namespace win {

// Operator input arrives as window messages, becomes calls on view_, and comes back to the screen
// through ViewChanged, which asks for a new frame and brings Follow and the scroll bar into step.
// The static procedure ties the object to its window at WM_NCCREATE, and OnMessage then hands each
// message to its handler. WM_CREATE runs inside CreateWindowExW, so the channel mask, the classes,
// the device contexts and the text measure are ready before that call. Closing destroys the window
// but not the object, which keeps its fonts and device contexts until the destructor.
TrendWindow::TrendWindow(HINSTANCE instance, HWND owner, const core::History& history,
                         std::uint16_t mask, std::function<std::string()> decimal_point)
    : view_(history), decimal_point_(std::move(decimal_point)), instance_(instance) {
    view_.ShowChannels(mask);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &TrendWindow::WindowProc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A class brush given as a system colour is its index plus one, so that index 0 is not taken
    // for no brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kTrendClass;
    RegisterClassExW(&window_class);  // once a process; later calls find it made
    WNDCLASSEXW plots_class = window_class;
    plots_class.lpfnWndProc = &TrendWindow::PlotsProc;
    plots_class.hIcon = nullptr;
    plots_class.hbrBackground = nullptr;  // painted whole, from the back buffer
    plots_class.lpszClassName = kTrendPlotsClass;
    RegisterClassExW(&plots_class);

    measure_ = CreateCompatibleDC(nullptr);
    buffer_dc_ = CreateCompatibleDC(nullptr);
    // Captures `this`, which holds because the class cannot be copied. It measures with whatever
    // font measure_ has selected, so a new density needs only MakeFonts, not a new function.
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
    // The window goes first, while the members its last messages use still exist. After the
    // operator's close, or when the owner took the window with it, hwnd_ is already null and only
    // the drawing objects remain.
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    ReleaseBuffer();
    DeleteDC(buffer_dc_);
    // Before the fonts: font_ is selected into this context, and a GDI object should be deleted
    // only when no context holds it.
    DeleteDC(measure_);
    DeleteObject(font_);
    DeleteObject(bold_);
}

void TrendWindow::Raise() {
    // SW_SHOW would leave a minimized window minimized, so that case needs SW_RESTORE.
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd_);
}

void TrendWindow::Highlight(int channel) {
    view_.Highlight(channel);
    // Sets the font of every box, so the one highlighted before goes back to normal without being
    // remembered. Channels count from 0 and boxes from 1: channel 4 makes box TrendShow(5), ID
    // 725, bold.
    for (int n = 1; n <= core::kChannels; ++n) {
        const HWND box = Control(TrendShow(n));
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(n == channel + 1 ? bold_ : font_),
                     TRUE);
    }
    // BM_SETCHECK sends no BN_CLICKED, so OnCommand does not run for this tick and ViewChanged has
    // to be called here.
    SendMessageW(Control(TrendShow(channel + 1)), BM_SETCHECK, BST_CHECKED, 0);
    ViewChanged();
}

void TrendWindow::HistoryChanged() {
    // A view that shows none of the new readings keeps its frame. The scroll bar is updated
    // regardless, because the run it stands for may have grown.
    if (view_.ShowsNewReadings() || view_.AlarmsChanged()) Recompose();
    UpdateScrollBar();
}

void TrendWindow::SetAlarms(const core::LimitsConfig* limits,
                            const std::vector<core::AlarmEvent>* alarms) {
    view_.SetAlarms(limits, alarms);
    Recompose();
}

bool TrendWindow::DialogMessage(MSG& message) {
    if (hwnd_ == nullptr) return false;
    // Ctrl+W closes the trend as its close box does, whichever of its controls has the keyboard.
    if (message.message == WM_KEYDOWN && message.wParam == 'W' && GetKeyState(VK_CONTROL) < 0 &&
        GetAncestor(message.hwnd, GA_ROOT) == hwnd_) {
        // Posted rather than sent, so that the window is destroyed from the message loop and not
        // while this key is still being handled.
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return true;
    }
    // When this returns true the message has already been translated and dispatched, so the caller
    // must not dispatch it again.
    return IsDialogMessageW(hwnd_, &message);
}

LRESULT CALLBACK TrendWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* trend =
            static_cast<TrendWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        // Set here because WM_CREATE arrives before CreateWindowExW returns, and OnCreate already
        // needs hwnd_ as the parent of its controls.
        trend->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(trend));
    }
    auto* trend = reinterpret_cast<TrendWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE, when no object is
    // attached yet.
    if (trend == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    // The last message a window gets. Clearing the pointers makes IsOpen() false and DialogMessage
    // decline, while the object itself lives on.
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
            OnScroll(LOWORD(wparam), HIWORD(wparam));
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
        case WM_GETMINMAXINFO:
            OnMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_ACTIVATE:
            // As a dialog does: the control that had the keyboard gets it back.
            if (LOWORD(wparam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                // Kept only when it is one of this window's controls; otherwise the earlier choice
                // stands. The first activation finds none and goes to the plots.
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

void TrendWindow::OnCommand(int id, int code) {
    if (id == kTrendSpan && code == CBN_SELCHANGE) {
        const auto chosen = SendMessageW(Control(kTrendSpan), CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is selected. Otherwise the index is the place in
        // core::kSpans, because OnCreate fills the list in that order.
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
        // An automatic check box has changed its mark before it sends BN_CLICKED, so this reads
        // the new state. ID 725 then gives channel 725 - 721 = 4.
        const bool shown = SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
        view_.SetShown(id - TrendShow(1), shown);
        ViewChanged();
    } else if (id == IDCANCEL) {  // Esc
        // IsDialogMessageW turns Esc into this command; it takes the same way out as the close
        // box.
        SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
}

// The scroll bar's parts move the view as the keys do; its thumb places the shown span.
void TrendWindow::OnScroll(int request, int position) {
    using Move = core::TrendView::Move;
    switch (request) {
        case SB_LINELEFT:
            view_.Go(Move::kStepBack);
            break;
        case SB_LINERIGHT:
            view_.Go(Move::kStepForward);
            break;
        case SB_PAGELEFT:
            view_.Go(Move::kPageBack);
            break;
        case SB_PAGERIGHT:
            view_.Go(Move::kPageForward);
            break;
        case SB_LEFT:
            view_.Go(Move::kHome);
            break;
        case SB_RIGHT:
            view_.Go(Move::kEnd);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:  // the thumb's place fits the message: 10000 positions
            view_.ScrollTo(position);
            break;
        default:
            // SB_ENDSCROLL, which follows every scroll, ends here: the view has not moved, so
            // nothing is drawn again.
            return;
    }
    ViewChanged();
}

// Away from the operator (or to the left) goes back in time.
void TrendWindow::OnWheel(int delta, bool horizontal) {
    // Kept as a fraction, so that a fine wheel sending 60 at a time moves half a notch. A
    // horizontal delta is positive to the right, hence the change of sign: 120 becomes -1.
    const double notches = static_cast<double>(delta) / WHEEL_DELTA;
    view_.Wheel(horizontal ? -notches : notches);
    ViewChanged();
}

void TrendWindow::OnSaveImage() {
    // Filled with zeros, so the suggested name copied in below is already terminated. The dialog
    // reads that name from this buffer and writes the chosen path over it.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring suggested = Widen(core::DefaultImageName(std::chrono::system_clock::now()));
    std::copy(suggested.begin(), suggested.end(), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = hwnd_;
    // Pairs of a label and a pattern, ended by an empty string: the literal's own terminator
    // supplies the second zero.
    dialog.lpstrFilter = L"PNG image (*.png)\0*.png\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = L"Save image";
    dialog.lpstrDefExt = L"png";
    // OFN_NOCHANGEDIR keeps the process's current folder, which browsing in the dialog would
    // otherwise change and with it the meaning of relative paths.
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // Also false when the operator cancels, so nothing is said.
    if (!GetSaveFileNameW(&dialog)) return;
    const std::wstring path(file.data());
    std::string error;
    if (!SaveImage(path, error)) {
        const core::SaveFailure failure = core::ImageNotSaved(Narrow(path), error);
        ShowBox(hwnd_, Icon::kWarning, failure.title, failure.text, failure.reason);
    }
}

bool TrendWindow::SaveImage(const std::wstring& path, std::string& error) {
    return SaveSnapshot(hwnd_, path, error);
}

void TrendWindow::ViewChanged() {
    Recompose();
    const HWND follow = Control(kTrendFollow);
    // Must come before Follow is disabled: a disabled control that still has the focus would leave
    // the keyboard without a target.
    if (view_.Following() && GetFocus() == follow) SetFocus(plots_);
    EnableWindow(follow, !view_.Following());
    UpdateScrollBar();
}

void TrendWindow::ShowReadout() {
    const std::optional<core::PointerReadout> readout = view_.Readout(decimal_point_());
    // Without a readout, every field is set to empty text, so no value stays behind from the last
    // place pointed at.
    ShowText(kTrendTime, readout ? readout->time : std::string());
    for (int series = 0; series < core::kSeries; ++series) {
        ShowText(TrendValue(series),
                 readout ? readout->values[static_cast<std::size_t>(series)] : std::string());
    }
}

// The thumb is the shown span within the run; while it all fits, there is nothing to scroll.
void TrendWindow::UpdateScrollBar() {
    const HWND bar = Control(kTrendScroll);
    const core::TrendView::ScrollBar scrolling = view_.Scrolling();
    SCROLLINFO info{sizeof info,
                    SIF_ALL,
                    0,
                    core::TrendView::kScrollPositions - 1,
                    static_cast<UINT>(scrolling.page),
                    scrolling.position,
                    0};
    // Positions run from 0 to 9999, and Windows stops the thumb at the maximum less the page plus
    // one: with a page of 2500, at 7500.
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    EnableWindow(bar, scrolling.enabled);
}
}  // namespace win
