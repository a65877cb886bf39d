// The operator panel: the window and what each of the operator's actions does.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "device/serial_port.h"
#include "ui_Unit1.h"

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    // Builds the window from its form and runs FormCreate; the device is reached through `line`.
    explicit TForm1(serial::Library& line = serial::termios_library(), QWidget* parent = nullptr);
    ~TForm1() override;

    QTimer* Timer1;  // the poll, every 500 ms while running

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void Button1Click();  // Setup
    void Button2Click();  // Start
    void Button3Click();  // Stop
    void Button4Click();  // Close
    void Timer1Timer();

    // Sends the method, then the bias; true when the device acknowledged the bias.
    bool ApplySetup();
    // Fetches the status reply into Values; false, leaving Values alone, when none came.
    bool ReadValues();

    std::uint16_t ChannelMask = 0;     // channels to drive, bit n-1 for channel n
    std::array<double, 36> Values{};   // mA of channels 1-12, then V, then mW

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int MethodIndex() const;
    std::int16_t ReadBias() const;
    void CentreOnScreen();

    serial::Library& line;
    bool shownOnce = false;
    bool closedOnce = false;
};
