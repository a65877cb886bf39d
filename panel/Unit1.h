// SPDX-License-Identifier: MIT
// The operator panel's Qt window: the form, and each control and event mapped onto the panel
// core, which decides what every action does.
#pragma once

#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/panel.h"
#include "device/serial_port.h"
#include "panel/TrendWindow.h"
#include "ui_Unit1.h"

class QAction;
class QMenu;

class TForm1 : public QWidget, public Ui::TForm1, private core::PanelView {
    Q_OBJECT

public:
    static constexpr std::uint16_t kPort = core::Panel::kPort;

    // Builds the window from its form and runs FormCreate; the device is reached through
    // `library`, and every accepted status reply goes to `consumers` (the readings log among
    // them when there is one) besides the window's own captions and trend; `watch` holds the
    // limits the readings are judged against and the events file.
    explicit TForm1(serial::Library& library = serial::system_library(),
                    core::Panel::Consumers consumers = {}, core::Watch watch = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    QTimer* Timer1;        // the poll, every 500 ms while running
    QAction* TrendAction;  // "Trend...", Ctrl+T, also in the panel's right-click menu
    // "Acknowledge alarms", Ctrl+K, and "Limits...", Ctrl+L: in the menu and window-wide.
    QAction* AcknowledgeAction;
    QAction* LimitsAction;

    // Event handlers. Each hands the action to the panel core and returns at once.
    void FormCreate();
    void FormShow();
    void FormClose();
    void Button1Click();  // Setup
    void Button2Click();  // Start
    void Button3Click();  // Stop
    void Button4Click();  // Close
    void Timer1Timer();
    // Opens the trend window, or raises it when it is open; `highlighted` (0..11) is drawn on
    // top and wider. It shows the ticked channels of the mask at first.
    void OpenTrend(std::optional<int> highlighted = std::nullopt);
    // The limits dialog, modal; saved limits are judged from the next reading.
    void OpenLimits();
    // The trend window while it is open, nullptr otherwise.
    panel::TrendWindow* Trend() const { return trend; }

    // The panel core: the mask, the values, the device thread.
    core::Panel& Core() { return *panel; }
    const core::Panel& Core() const { return *panel; }

signals:
    // A handler let an error escape (a bias text that does not convert): the panel carries on,
    // and whoever runs the window shows the error.
    void HandlerFailed(std::exception_ptr error);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A double-click on a "Channel #n" panel opens the trend with that channel highlighted.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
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
    void WakeFromDevice() override;

public:
    // What the core asks of the window about alarms; public so a test can show a verdict
    // without a run that raises it.
    void ShowAlarms(const core::AlarmDisplay& alarms) override;
    void TellAlarm(const std::string& line, bool beep) override;
    void UntickChannel(int index) override;
    // On standard error and in the status line, until the next Setup or Start.
    void ShowNotice(const std::string& line) override;

private:
    // Runs the core's answers on this thread. Invoked by name from the device thread: the call
    // itself carries nothing, the answers wait in the core under its lock.
    Q_INVOKABLE void Deliver();

    // Runs an event handler so that nothing it throws unwinds into Qt's event loop.
    void Guarded(const std::function<void()>& handler);
    void CentreOnScreen();

    serial::Library& library;
    core::Panel::Consumers consumers;  // handed to the core by FormCreate, and
    core::Watch watch;                 // with them
    std::unique_ptr<core::Panel> panel;

    std::array<QCheckBox*, 12> ChannelChecks{};
    std::array<TRxLabel*, 12> CurrentLabels{};
    std::array<TRxLabel*, 12> VoltLabels{};
    std::array<TRxLabel*, 12> PowerLabels{};
    std::array<QLabel*, 12> ChannelPanels{};
    QPalette PanelLook;  // a "Channel #n" panel's own look, for a channel with no alarm

    QMenu* PanelMenu = nullptr;          // the right-click menu, made when first asked for
    QPointer<panel::TrendWindow> trend;  // deletes itself when closed

    bool shownOnce = false;
    bool closedOnce = false;
};
