// SPDX-License-Identifier: MIT
// The operator panel's Win32 window: the form built from its table (core/form.h), each control
// and event mapped onto the panel core, which decides what every action does.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/panel.h"
#include "device/serial_port.h"
#include "win/trend.h"

namespace core::form {
struct Control;
}

class TForm1 final : private core::PanelView {
public:
    static constexpr std::uint16_t kPort = core::Panel::kPort;
    // Posted by the device thread: an answer is waiting for Deliver.
    static constexpr UINT kWakeMessage = WM_APP + 1;
    // Timer1's ID: the poll, every 500 ms while running.
    static constexpr UINT_PTR kTimer1 = 1;
    // The command that opens the trend window: Ctrl+T and the right-click menu's "Trend...".
    static constexpr int kTrendCommand = 900;
    // The right-click menu's "Acknowledge alarms" (Ctrl+K) and "Limits..." (Ctrl+L).
    static constexpr int kAcknowledgeCommand = 901;
    static constexpr int kLimitsCommand = 902;

    // Creates the window, hidden, with its controls, and runs FormCreate; the device is reached
    // through `library`, and every accepted status reply goes to `consumers` (the readings log
    // among them when there is one) besides the window's own captions and trend; `watch` holds
    // the limits the readings are judged by and the events file.
    TForm1(HINSTANCE instance, serial::Library& library, core::Panel::Consumers consumers = {},
           core::Watch watch = {});
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Shows the window; the first showing centres it on its screen and runs FormShow.
    void Show(int how);
    HWND Handle() const { return hwnd_; }
    // Opens the trend window, or raises it when it is open; with `channel` (0..11) that
    // channel is highlighted.
    void OpenTrend(std::optional<int> channel = std::nullopt);
    // The message loop's keyboard before dispatch: Ctrl+T, Ctrl+K and Ctrl+L anywhere in the
    // panel, and Tab between the controls of the panel and of the trend as in a dialog. True
    // when taken.
    bool PreTranslate(MSG& message);

    // Event handlers. Each hands the action to the panel core and returns at once.
    void FormCreate();
    void FormShow();
    void FormClose();
    void Button1Click();  // Setup
    void Button2Click();  // Start
    void Button3Click();  // Stop
    void Button4Click();  // Close
    void Timer1Timer();
    void AcknowledgeAlarms();  // the menu's "Acknowledge alarms", Ctrl+K
    // "Limits...", Ctrl+L: the dialog that edits the limits; saved, they are in force.
    void EditLimits();

private:
    using Handler = void (TForm1::*)();

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
    void OnCreate();
    void OnShowWindow(bool shown);
    void OnCommand(int id, int code);
    void OnTimer(UINT_PTR id);
    LRESULT OnCtlColorStatic(HDC dc, HWND control);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    void OnContextMenu(POINT at);
    void OnClose();

    // The handler for a control's notification; nullptr for those the panel ignores.
    static Handler Route(int id, int code);
    // Runs an event handler so that what it throws reaches the error display, not the loop.
    void Guarded(Handler handler);
    // The text boxes type with the Korean input method where it is installed.
    void InputFocused();

    // The controls' places and fonts, and the window's size, for the current density: OnCreate
    // makes each control in place, Layout moves them all when the density changes.
    std::array<HFONT, 4> MakeFonts() const;  // by core::form::Font
    void Layout();
    void FitDropDown(const core::form::Control& c, HWND box) const;
    SIZE OuterSize() const;
    void CentreOnScreen();
    int Scale(int pixels) const;
    HWND Control(int id) const { return GetDlgItem(hwnd_, id); }

    // What the core asks of the window.
    bool ChannelChecked(int index) const override;
    int MethodIndex() const override;
    std::string BiasText() const override;
    std::string DecimalPoint() const override;
    void ShowCaptions(const core::Captions& captions) override;
    void SetPolling(bool on) override;
    bool Polling() const override;
    void ShowSetupWarning(const std::string& cause) override;
    void ShowLogReport(const core::LogReport& report) override;
    void ShowClosingReport(const core::LogReport& report) override;
    void ShowError(std::exception_ptr error) override;
    void HistoryChanged() override;
    void ShowAlarms(const core::AlarmDisplay& alarms) override;
    void TellAlarm(const std::string& line, bool beep) override;
    void UntickChannel(int index) override;
    // On standard error and in the status line, until the next Setup or Start.
    void ShowNotice(const std::string& line) override;
    void WakeFromDevice() override;
    void Deliver();

    serial::Library& library_;
    core::Panel::Consumers consumers_;  // handed to the core by FormCreate
    core::Watch watch_;                 // likewise
    std::unique_ptr<core::Panel> panel_;
    std::unique_ptr<win::TrendWindow> trend_;  // once opened; its window may be closed since

    HINSTANCE instance_;
    HWND hwnd_ = nullptr;
    std::atomic<HWND> wake_{nullptr};  // hwnd_ for the device thread, while the window lives
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    std::array<HFONT, 4> fonts_{};                                  // by core::form::Font, at dpi_
    HACCEL accelerators_ = nullptr;                                 // Ctrl+T, Ctrl+K, Ctrl+L
    std::array<bool, core::kValueCount> stale_{};                   // the value fields drawn dimmed
    std::array<core::AlarmLevel, core::kChannels> alarm_levels_{};  // the panels' colours
    bool polling_ = false;
    bool shown_once_ = false;
    bool closed_once_ = false;
};
