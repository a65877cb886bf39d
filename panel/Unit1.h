// SPDX-License-Identifier: MIT
// The operator panel: the window and what each of the operator's actions does.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "device/serial_port.h"
#include "panel/device_thread.h"
#include "ui_Unit1.h"

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    // The serial port the panel talks to the device on.
    static constexpr std::uint16_t kPort = 2;

    // Builds the window from its form and runs FormCreate; the device is reached through `line`,
    // and every accepted status reply is written to `log` when there is one.
    explicit TForm1(serial::Library& line = serial::system_library(),
                    std::unique_ptr<ReadingsLog> log = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    QTimer* Timer1;  // the poll, every 500 ms while running

    // Event handlers. Each queues its exchanges with the device thread and returns at once.
    void FormCreate();
    void FormShow();
    void FormClose();
    void Button1Click();  // Setup
    void Button2Click();  // Start
    void Button3Click();  // Stop
    void Button4Click();  // Close
    void Timer1Timer();

    // Queues the method, then the bias; `acknowledged` hears whether the device acknowledged
    // the bias.
    void ApplySetup(std::function<void(bool)> acknowledged);
    // Takes the readings of an accepted status reply into Values.
    void ReadValues(const Readings& readings);

    // The device thread: exchanges queued and not yet answered (tests wait on it).
    const DeviceThread& Device() const { return *LedDriver; }

    std::uint16_t ChannelMask = 0;     // channels to drive, bit n-1 for channel n
    std::array<double, 36> Values{};   // mA of channels 1-12, then V, then mW

signals:
    // A handler let an error escape (a bias text that does not convert): the panel carries on,
    // and whoever runs the window shows the error.
    void HandlerFailed(std::exception_ptr error);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int MethodIndex() const;
    std::int16_t ReadBias() const;
    void ShowValues();
    void LogFailed(const QString& reason);
    // Runs an event handler so that nothing it throws unwinds into Qt's event loop.
    void Guarded(const std::function<void()>& handler);
    void CentreOnScreen();

    serial::Library& line;
    std::unique_ptr<ReadingsLog> log;  // handed to the device thread by FormCreate
    // The one device, behind the thread that talks to it: created by FormCreate, closed by
    // FormClose.
    std::unique_ptr<DeviceThread> LedDriver;

    std::array<QCheckBox*, 12> ChannelChecks{};
    std::array<TRxLabel*, 12> CurrentLabels{};
    std::array<TRxLabel*, 12> VoltLabels{};
    std::array<TRxLabel*, 12> PowerLabels{};

    bool shownOnce = false;
    bool closedOnce = false;
};
