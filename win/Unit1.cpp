// SPDX-License-Identifier: MIT
#include "win/Unit1.h"

#include <commctrl.h>
#include <windowsx.h>

#include <iterator>
#include <string_view>
#include <utility>

#include "core/form.h"
#include "win/controls.h"
#include "win/ime.h"
#include "win/limits_dialog.h"

namespace {

// Builds the operator window, turns its Windows messages into calls on the panel core, and owns
// the trend window opened from it. The constructor creates the window, and WindowProc ties the
// handle to the object before WM_CREATE makes the controls and then the core. After that OnMessage
// sorts each message; timer ticks and routed control events go through Guarded, which shows what a
// handler throws. Device answers arrive as a posted message, so Deliver runs on the window's
// thread. Teardown clears the handles at WM_NCDESTROY, and later code tests hwnd_ for null.
constexpr wchar_t kClassName[] = L"TForm1";
// Used both to create the window and to compute its outer size; with two different styles the
// client area would not fit the form.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

// The value fields' IDs are 301..312, 401..412, 501..512: ValueArray's index of one, or -1.
int ValueIndex(int id) {
    // The hundreds pick the group and the remainder the channel: 405 gives group 4 - 3 = 1 and n =
    // 5, so index 1 * 12 + 5 - 1 = 16. An ID of 300 has n = 0 and gives -1.
    const int group = id / 100 - core::form::kLabelCurrent1 / 100;
    const int n = id % 100;
    if (group < 0 || group > 2 || n < 1 || n > core::kChannels) return -1;
    return group * core::kChannels + n - 1;
}

// RGB puts red in the lowest byte: red 255 with green and blue 0 becomes 0x000000FF.
constexpr COLORREF Colour(const core::form::Rgb& rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

}  // namespace

TForm1::TForm1(HINSTANCE instance, serial::Library& library, core::Panel::Consumers consumers,
               core::Watch watch)
    : library_(library),
      consumers_(std::move(consumers)),
      watch_(std::move(watch)),
      instance_(instance) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &TForm1::WindowProc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A system colour index stands in for a brush here, and Windows expects it plus one so that
    // index 0 is not taken for no brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kClassName;
    RegisterClassExW(&window_class);
    // These share their IDs with the context menu's items, so OnCommand handles a key and a menu
    // choice in the same branch.
    ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'T', kTrendCommand},
                    {FCONTROL | FVIRTKEY, 'K', kAcknowledgeCommand},
                    {FCONTROL | FVIRTKEY, 'L', kLimitsCommand}};
    accelerators_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
    // WM_CREATE builds the controls and runs FormCreate.
    CreateWindowExW(0, kClassName, L"Form1", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr,
                    nullptr, instance, this);
}

// In the program FormClose has already closed the device; a window torn down without being
// closed joins the device thread here, before the port closes.
TForm1::~TForm1() {
    trend_.reset();  // it reads the panel's history
    panel_.reset();
    // hwnd_ is already null if the window was closed earlier. Otherwise WM_NCDESTROY arrives
    // inside this call, while the members it clears still exist.
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    // Only after the window is gone: the controls draw with these fonts but do not own them.
    for (HFONT font : fonts_) DeleteObject(font);
    DestroyAcceleratorTable(accelerators_);
}

void TForm1::Show(int how) {
    ShowWindow(hwnd_, how);
    UpdateWindow(hwnd_);
}

// Catches for itself because Guarded takes only handlers without arguments, and this one has a
// channel.
void TForm1::OpenTrend(std::optional<int> channel) {
    if (hwnd_ == nullptr || !panel_) return;
    try {
        // The object can outlive its window, so a closed trend is dropped and built afresh. An
        // open one is kept and only raised.
        if (!trend_ || !trend_->IsOpen()) {
            trend_.reset();
            trend_ = std::make_unique<win::TrendWindow>(instance_, hwnd_, panel_->History(),
                                                        panel_->ChannelMask,
                                                        [this] { return DecimalPoint(); });
            trend_->SetAlarms(&panel_->Limits().config, &panel_->AlarmHistory());
        }
        if (channel) trend_->Highlight(*channel);
        trend_->Raise();
    } catch (...) {
        ShowError(std::current_exception());
    }
}

// The accelerator first: the dialog keys would take the key press to the focused control.
bool TForm1::PreTranslate(MSG& message) {
    if (hwnd_ == nullptr) return false;
    // GA_ROOT stops at the top-level window, so the shortcuts work from any control of the panel
    // but not from another top-level window such as a dialog.
    if (GetAncestor(message.hwnd, GA_ROOT) == hwnd_ &&
        TranslateAcceleratorW(hwnd_, accelerators_, &message)) {
        return true;
    }
    if (trend_ && trend_->DialogMessage(message)) return true;
    return IsDialogMessageW(hwnd_, &message) != FALSE;
}

LRESULT CALLBACK TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the `this` given to CreateWindowExW. hwnd_ is set here because the
    // handlers run before that call returns. Messages that come even earlier find no form and get
    // default handling.
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        form->hwnd_ = hwnd;
        form->wake_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // WM_NCDESTROY is the window's last message. Clearing the user data cuts the link to the
        // form, and clearing wake_ makes WakeFromDevice post nothing from then on.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        form->wake_ = nullptr;
        form->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return form->OnMessage(message, wparam, lparam);
}

LRESULT TForm1::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return 0;
        // Breaks instead of returning, so the default procedure still sees the message after the
        // first-show work.
        case WM_SHOWWINDOW:
            OnShowWindow(wparam != 0);
            break;
        case WM_COMMAND:
            OnCommand(LOWORD(wparam), HIWORD(wparam));
            return 0;
        case WM_TIMER:
            OnTimer(wparam);
            return 0;
        case kWakeMessage:
            Deliver();
            return 0;
        case WM_CTLCOLORSTATIC:
            return OnCtlColorStatic(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
        case WM_DRAWITEM:
            OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_DPICHANGED:
            OnDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_CONTEXTMENU:
            // The GET_ macros keep the sign: a point on a monitor left of or above the primary one
            // has negative coordinates.
            OnContextMenu({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

// The order matters: the density sets the fonts, both are needed to make the controls, and the
// core comes last so that any call it makes on the view finds the controls in place.
void TForm1::OnCreate() {
    dpi_ = GetDpiForWindow(hwnd_);
    fonts_ = MakeFonts();
    // Created in the form's order, which is the order the Tab key visits them in.
    for (const core::form::Control& c : core::form::Controls())
        win::MakeControl(hwnd_, instance_, c, dpi_, fonts_);
    const SIZE outer = OuterSize();
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    FormCreate();
}

void TForm1::OnShowWindow(bool shown) {
    if (!shown || shown_once_) return;  // FormShow belongs to the first showing
    // Set before FormShow runs, so a FormShow that throws is reported once and not tried again at
    // the next showing.
    shown_once_ = true;
    CentreOnScreen();
    Guarded(&TForm1::FormShow);
}

TForm1::Handler TForm1::Route(int id, int code) {
    static constexpr struct {
        int id;
        int code;
        Handler handler;
    } kRoutes[] = {
        {core::form::kButton1, BN_CLICKED, &TForm1::Button1Click},
        {core::form::kButton2, BN_CLICKED, &TForm1::Button2Click},
        {core::form::kButton3, BN_CLICKED, &TForm1::Button3Click},
        {core::form::kButton4, BN_CLICKED, &TForm1::Button4Click},
        {core::form::kComboBox1, CBN_SETFOCUS, &TForm1::InputFocused},
        {core::form::kComboBox2, CBN_SETFOCUS, &TForm1::InputFocused},
        {core::form::kEdit1, EN_SETFOCUS, &TForm1::InputFocused},
    };
    for (const auto& route : kRoutes) {
        if (route.id == id && route.code == code) return route.handler;
    }
    return nullptr;
}

void TForm1::OnCommand(int id, int code) {
    const bool chosen = code == 0 || code == 1;  // the menu, the accelerator
    if (id == kTrendCommand && chosen) {
        OpenTrend();
    } else if (id == kAcknowledgeCommand && chosen) {
        Guarded(&TForm1::AcknowledgeAlarms);
    } else if (id == kLimitsCommand && chosen) {
        // Panel IDs run from Panel(1) to Panel(12); Panel(0) is only the base. A double-click on
        // Panel(3) opens the trend with channel index 2.
        Guarded(&TForm1::EditLimits);
    } else if (id > core::form::Panel(0) && id <= core::form::Panel(core::kChannels) &&
               code == STN_DBLCLK) {
        OpenTrend(id - core::form::Panel(1));  // "Channel #n"
    } else if (const Handler handler = Route(id, code)) {
        Guarded(handler);
    }
}

void TForm1::OnTimer(UINT_PTR id) {
    if (id == kTimer1) Guarded(&TForm1::Timer1Timer);
}

LRESULT TForm1::OnCtlColorStatic(HDC dc, HWND control) {
    const int at = ValueIndex(GetDlgCtrlID(control));
    if (at < 0)
        return DefWindowProcW(hwnd_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(control));
    // Index 16 is a voltage, as 16 / 12 = 1 picks the second text colour; a stale field takes the
    // dimmed colour whatever its group.
    SetTextColor(dc, Colour(stale_[at] ? core::form::kStaleText
                                       : core::form::kValueText[at / core::kChannels]));
    SetBkColor(dc, GetSysColor(COLOR_BTNTEXT));
    // The same colour as the text background, so no box shows around the digits. The system owns
    // this brush, so it must not be deleted.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNTEXT));
}

// A "Channel #n" panel takes its channel's alarm colour; nothing else is owner-drawn.
void TForm1::OnDrawItem(const DRAWITEMSTRUCT& item) {
    const int n = static_cast<int>(item.CtlID) - core::form::Panel(0);
    const core::AlarmLevel level =
        n >= 1 && n <= core::kChannels ? alarm_levels_[n - 1] : core::AlarmLevel::kOk;
    win::DrawPanel(item, level == core::AlarmLevel::kFail      ? &core::form::kAlarmFailColour
                         : level == core::AlarmLevel::kWarning ? &core::form::kAlarmWarningColour
                                                               : nullptr);
}

void TForm1::OnDpiChanged(UINT dpi, const RECT& suggested) {
    // Stored first, because Layout scales the fonts and positions from dpi_.
    dpi_ = dpi;
    Layout();
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Anywhere on the panel but its text boxes, which have menus of their own; from the keyboard
// (Shift+F10) at the window's corner.
void TForm1::OnContextMenu(POINT at) {
    if (at.x == -1 && at.y == -1) {
        at = {0, 0};
        ClientToScreen(hwnd_, &at);
    }
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kTrendCommand, L"&Trend...\tCtrl+T");
    AppendMenuW(menu, MF_STRING, kAcknowledgeCommand, L"&Acknowledge alarms\tCtrl+K");
    AppendMenuW(menu, MF_STRING, kLimitsCommand, L"&Limits...\tCtrl+L");
    // Returns once the menu has closed; the choice comes separately as WM_COMMAND with code 0, so
    // the menu can be destroyed straight away.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
    DestroyMenu(menu);
}

void TForm1::OnClose() {
    if (!closed_once_) {
        // Set before the call, so FormClose runs at most once. If it throws, Guarded shows the
        // error and the window is still destroyed.
        closed_once_ = true;
        Guarded(&TForm1::FormClose);
    }
    DestroyWindow(hwnd_);
}

// An exception must not unwind through the system's call into WindowProc, so it stops here.
void TForm1::Guarded(Handler handler) {
    try {
        (this->*handler)();
    } catch (...) {
        ShowError(std::current_exception());
    }
}

void TForm1::InputFocused() { win::ActivateKoreanIme(); }

int TForm1::Scale(int pixels) const { return win::Scale(pixels, dpi_); }

std::array<HFONT, 4> TForm1::MakeFonts() const { return win::MakeFonts(dpi_); }

void TForm1::Layout() {
    // The new fonts are made and handed to every control before the old ones are deleted;
    // otherwise a control could draw with a deleted font.
    const std::array<HFONT, 4> fonts = MakeFonts();
    for (const core::form::Control& c : core::form::Controls()) {
        const HWND control = Control(c.id);
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(fonts[static_cast<std::size_t>(c.font)]), FALSE);
        // A combo box is placed by FitDropDown and skips the plain scaled rectangle below.
        if (c.kind == core::form::Kind::kComboBox) {
            FitDropDown(c, control);
            continue;
        }
        SetWindowPos(control, nullptr, Scale(c.left), Scale(c.top), Scale(c.width), Scale(c.height),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (HFONT font : fonts_) DeleteObject(font);
    fonts_ = fonts;
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void TForm1::FitDropDown(const core::form::Control& c, HWND box) const {
    win::FitDropDown(c, box, dpi_);
}

SIZE TForm1::OuterSize() const { return win::OuterSize(kStyle, dpi_); }

void TForm1::CentreOnScreen() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT window{};
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor) ||
        !GetWindowRect(hwnd_, &window)) {
        return;
    }
    const RECT& work = monitor.rcWork;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    // Half the spare space is added to the work area's own origin, which need not be 0: an
    // 800-pixel-wide window in a work area from 1920 to 3840 goes to 1920 + (1920 - 800) / 2 =
    // 2480.
    SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moves consumers_ and watch_ into the core, so it is meant to run once, from OnCreate. The
// handlers below use panel_ without a check and rely on this having run.
void TForm1::FormCreate() {
    panel_ = std::make_unique<core::Panel>(static_cast<core::PanelView&>(*this), library_,
                                           std::move(consumers_), std::move(watch_));
}

void TForm1::FormShow() { panel_->FormShow(); }
void TForm1::FormClose() { panel_->FormClose(); }
// Setup and Start clear the status line: what it said was about the device before them.
void TForm1::Button1Click() {
    SetWindowTextW(Control(core::form::kStatusLine), L"");
    panel_->ApplySetup();
}
void TForm1::Button2Click() {
    SetWindowTextW(Control(core::form::kStatusLine), L"");
    panel_->Start();
}
void TForm1::Button3Click() { panel_->Stop(); }
// Sent, not posted, so OnClose has finished by the time this returns.
void TForm1::Button4Click() { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }  // as the close box does
void TForm1::Timer1Timer() { panel_->PollTick(); }
void TForm1::AcknowledgeAlarms() { panel_->AcknowledgeAlarms(); }

void TForm1::EditLimits() {
    // An empty result leaves the limits in force untouched.
    if (std::optional<core::LimitsSetting> saved =
            win::EditLimits(instance_, hwnd_, panel_->Limits(), DecimalPoint())) {
        panel_->SetLimits(std::move(*saved));
    }
}

void TForm1::HistoryChanged() {
    // trend_ stays set after its window is closed, so IsOpen is asked as well.
    if (trend_ && trend_->IsOpen()) trend_->HistoryChanged();
}
