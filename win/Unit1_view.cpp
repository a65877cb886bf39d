// SPDX-License-Identifier: MIT
// What the panel core asks of the Win32 window (core::PanelView): the controls' state read, the
// captions and boxes shown, the poll's timer, and the device thread's wake-up. The window's own
// messages are in Unit1.cpp.
#include <string>

#include "core/form.h"
#include "core/operator_texts.h"
#include "win/Unit1.h"
#include "win/console.h"
#include "win/dialogs.h"
#include "win/wide.h"

namespace {

// The value fields: ValueArray's order is the 12 currents, the 12 voltages, the 12 powers, and
// their IDs are 301..312, 401..412, 501..512.
int ValueId(int at) {
    return core::form::kLabelCurrent1 + 100 * (at / core::kChannels) + at % core::kChannels + 1;
}
std::wstring WindowText(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

bool TForm1::ChannelChecked(int index) const {
    return SendMessageW(Control(core::form::Select(index + 1)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The item the method box's text names exactly, case included; -1 when it names none: typed
// text counts only through the item it matches.
int TForm1::MethodIndex() const {
    const HWND box = Control(core::form::kComboBox2);
    const std::wstring typed = WindowText(box);
    const int count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::wstring item(static_cast<std::size_t>(SendMessageW(box, CB_GETLBTEXTLEN, i, 0)) + 1,
                          L'\0');
        item.resize(static_cast<std::size_t>(
            SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        if (item == typed) return i;
    }
    return -1;
}

std::string TForm1::BiasText() const {
    return win::Narrow(WindowText(Control(core::form::kEdit1)));
}

std::string TForm1::DecimalPoint() const {
    wchar_t point[8] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, point, 8) <= 1) return ".";
    return win::Narrow(point);
}

void TForm1::ShowCaptions(const core::Captions& captions) {
    for (int at = 0; at < core::kValueCount; ++at) {
        const HWND field = Control(ValueId(at));
        const std::wstring text = win::Widen(captions.text[at]);
        if (WindowText(field) != text)
            SetWindowTextW(field, text.c_str());  // unchanged costs nothing
        if (stale_[at] != captions.stale[at]) {
            stale_[at] = captions.stale[at];
            InvalidateRect(field, nullptr, TRUE);
        }
    }
}

void TForm1::SetPolling(bool on) {
    on ? SetTimer(hwnd_, kTimer1, static_cast<UINT>(core::Panel::kPollPeriod.count()), nullptr)
       : KillTimer(hwnd_, kTimer1);
    polling_ = on;
}

bool TForm1::Polling() const { return polling_; }

void TForm1::ShowSetupWarning(const std::string& cause) {
    win::ShowBox(hwnd_, win::Icon::kWarning, core::texts::kSetupWarningTitle,
                 core::texts::kSetupWarningText, cause);
}

// Said once, on standard error and in a box: logging has stopped by then (or rows were lost),
// and the panel goes on polling.
void TForm1::ShowLogReport(const core::LogReport& report) {
    ShowClosingReport(report);
    win::ShowBox(hwnd_, win::Icon::kWarning, core::texts::kLogReportTitle, report.text);
}

void TForm1::ShowClosingReport(const core::LogReport& report) {
    win::SayOnStandardError(core::texts::StandardErrorLine(win::kTitle, report.line));
}

void TForm1::ShowError(std::exception_ptr error) { win::ShowException(hwnd_, error); }

// Only the panels whose colour changes are drawn again; the value fields keep theirs.
void TForm1::ShowAlarms(const core::AlarmDisplay& alarms) {
    for (int n = 1; n <= core::kChannels; ++n) {
        const core::AlarmLevel level = alarms.channels[n - 1].level;
        if (alarm_levels_[n - 1] == level) continue;
        alarm_levels_[n - 1] = level;
        InvalidateRect(Control(core::form::Panel(n)), nullptr, FALSE);
    }
}

// Said on standard error as the program's other lines are; the taskbar button flashes until
// the operator comes to the window, which is left where it is.
void TForm1::TellAlarm(const std::string& line, bool beep) {
    win::SayOnStandardError(core::texts::StandardErrorLine(win::kTitle, line));
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = hwnd_;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
    if (beep) MessageBeep(MB_ICONWARNING);
}

// BM_SETCHECK alone: no click, so no handler runs.
void TForm1::UntickChannel(int index) {
    SendMessageW(Control(core::form::Select(index + 1)), BM_SETCHECK, BST_UNCHECKED, 0);
}

void TForm1::ShowNotice(const std::string& line) {
    win::SayOnStandardError(core::texts::StandardErrorLine(win::kTitle, line));
    SetWindowTextW(Control(core::form::kStatusLine), win::Widen(line).c_str());
}

// On the device thread. With no window a posted message would go to this thread's own queue.
void TForm1::WakeFromDevice() {
    if (const HWND window = wake_.load()) PostMessageW(window, kWakeMessage, 0, 0);
}

void TForm1::Deliver() {
    if (panel_) panel_->Deliver();
}
