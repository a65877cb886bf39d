// SPDX-License-Identifier: MIT
#include "panel/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <chrono>
#include <cstdio>
#include <memory>

#include "device/frame.h"
#include "panel/form_look.h"
#include "text/bias_text.h"
#include "text/number_text.h"

namespace {

constexpr std::chrono::milliseconds kPollPeriod{500};
constexpr std::int16_t kAcc = 0;
constexpr std::int16_t kApc = 1;
constexpr std::int16_t kShown = 1;  // the value that goes with the command sent on show

// Entry i is the mask bit of channel i+1.
constexpr std::array<std::uint16_t, frame::kChannelCount> ChannelBits = {
    1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};

// Captions cost nothing when the reading has not changed.
void SetCaption(QLabel* label, double value, const QString& decimalPoint) {
    const QString text =
        QString::fromStdString(text::FloatToText(value, decimalPoint.toStdString()));
    if (label->text() != text) {
        label->setText(text);
    }
}

}  // namespace

TForm1::TForm1(serial::Library& line, std::unique_ptr<ReadingsLog> log, QWidget* parent)
    : QWidget(parent), Timer1(new QTimer(this)), line(line), log(std::move(log)) {
    setupUi(this);
    panel::ApplyFormLook(*this);
    Timer1->setInterval(kPollPeriod);

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });

    FormCreate();
}

// In the program FormClose has already closed the device; a window torn down without being
// closed joins the device thread here, before the port closes.
TForm1::~TForm1() { LedDriver.reset(); }

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce) {
        return;  // Qt shows the window again on every restore; FormShow belongs to the first
    }
    shownOnce = true;
    CentreOnScreen();
    Guarded([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!closedOnce) {
        closedOnce = true;
        Guarded([this] { FormClose(); });
    }
    event->accept();
}

// The guard sits on each connection rather than in QApplication::notify because a throw from a
// slot would otherwise unwind through Qt's own frames (button, timer, event dispatch) first,
// which Qt does not support.
void TForm1::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        emit HandlerFailed(std::current_exception());
    }
}

void TForm1::CentreOnScreen() {
    if (const QScreen* where = screen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        where->availableGeometry()));
    }
}

void TForm1::FormCreate() {
    LedDriver = std::make_unique<DeviceThread>(kPort, line, std::move(log));
    connect(LedDriver.get(), &DeviceThread::LogFailed, this, &TForm1::LogFailed);
}

void TForm1::FormShow() {
    ChannelChecks = {Select1, Select2, Select3, Select4,  Select5,  Select6,
                     Select7, Select8, Select9, Select10, Select11, Select12};
    CurrentLabels = {Label_Current1, Label_Current2, Label_Current3,  Label_Current4,
                     Label_Current5, Label_Current6, Label_Current7,  Label_Current8,
                     Label_Current9, Label_Current10, Label_Current11, Label_Current12};
    VoltLabels = {Label_Volt1, Label_Volt2, Label_Volt3,  Label_Volt4,  Label_Volt5,  Label_Volt6,
                  Label_Volt7, Label_Volt8, Label_Volt9, Label_Volt10, Label_Volt11, Label_Volt12};
    PowerLabels = {Label_Power1, Label_Power2, Label_Power3,  Label_Power4,
                   Label_Power5, Label_Power6, Label_Power7,  Label_Power8,
                   Label_Power9, Label_Power10, Label_Power11, Label_Power12};
    LedDriver->Command(frame::kInit, kShown);  // answered after the window has painted
    ChannelMask = 0;
}

void TForm1::FormClose() {
    Timer1->stop();      // no tick may reach the device once it is closed
    LedDriver->Close();  // drops what is queued, closes the port; the device keeps what it last heard
}

void TForm1::Button1Click() {
    ApplySetup([](bool acknowledged) {
        if (!acknowledged) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("LED Driver Failed"),
                            QStringLiteral("LED Driver 의 연결상태를 확인해 주십시요."), QMessageBox::Ok);
            box.exec();
        }
    });
}

// A bias that does not convert throws once the method is queued: the method goes out alone.
void TForm1::ApplySetup(std::function<void(bool)> acknowledged) {
    if (MethodIndex() == 0) {  // "ACC"
        LedDriver->Command(frame::kMethod, kAcc);
        LedDriver->Command(frame::kAccBias, ReadBias(), std::move(acknowledged));
        return;
    }
    LedDriver->Command(frame::kMethod, kApc);  // "APC", or no item named at all
    LedDriver->Command(frame::kApcBias, ReadBias(), std::move(acknowledged));
}

void TForm1::Button2Click() {
    for (int i = 0; i < frame::kChannelCount; ++i) {
        if (ChannelChecks[i]->isChecked()) {
            ChannelMask |= ChannelBits[i];
        }
    }
    LedDriver->Command(frame::kChannels, static_cast<std::int16_t>(ChannelMask));
    if (!Timer1->isActive()) {
        Timer1->start();  // QTimer::start would restart a running poll's period
    }
}

void TForm1::Button3Click() {
    LedDriver->Command(frame::kChannels, 0);
    Timer1->stop();
}

void TForm1::Button4Click() { close(); }

// Only an accepted reply comes back: after a failed one the captions keep what they show.
void TForm1::Timer1Timer() {
    LedDriver->ReadStatus([this](const Readings& readings) {
        ReadValues(readings);
        ShowValues();
    });
}

void TForm1::ReadValues(const Readings& readings) {
    for (int i = 0; i < frame::kChannelCount; ++i) {
        Values[i] = readings.currents[i];
        Values[12 + i] = text::VoltsFromWord(readings.volts[i]);
        Values[24 + i] = readings.powers[i];
    }
}

void TForm1::ShowValues() {
    const QString decimalPoint = QLocale().decimalPoint();
    for (int i = 0; i < frame::kChannelCount; ++i) {
        SetCaption(CurrentLabels[i], Values[i], decimalPoint);
        SetCaption(VoltLabels[i], Values[12 + i], decimalPoint);
        SetCaption(PowerLabels[i], Values[24 + i], decimalPoint);
    }
}

// Said once: the device thread has stopped logging by then, and the panel goes on polling.
void TForm1::LogFailed(const QString& reason) {
    std::fprintf(stderr, "%s: %s; logging has stopped\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(reason));
    QString text = reason;
    text[0] = text[0].toUpper();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Readings log"),
                    text + QStringLiteral(".\nLogging has stopped; the panel goes on polling."), QMessageBox::Ok);
    box.exec();
}

// The item the method box's text names, -1 when it names none: typed text counts only
// through the item it matches.
int TForm1::MethodIndex() const {
    return ComboBox2->findText(ComboBox2->currentText(),
                               Qt::MatchExactly | Qt::MatchCaseSensitive);
}

std::int16_t TForm1::ReadBias() const { return text::BiasFromText(Edit1->text().toStdString()); }
