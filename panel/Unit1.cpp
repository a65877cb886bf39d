// SPDX-License-Identifier: MIT
#include "panel/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <string_view>

#include "core/operator_texts.h"
#include "core/standard_lines.h"
#include "panel/LimitsDialog.h"
#include "panel/form_look.h"
#include "panel/message_box.h"

namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

TForm1::TForm1(serial::Library& library, core::Panel::Consumers consumers, core::Watch watch,
               QWidget* parent)
    : QWidget(parent),
      Timer1(new QTimer(this)),
      TrendAction(new QAction(QStringLiteral("Trend..."), this)),
      AcknowledgeAction(new QAction(QStringLiteral("Acknowledge alarms"), this)),
      LimitsAction(new QAction(QStringLiteral("Limits..."), this)),
      library(library),
      consumers(std::move(consumers)),
      watch(std::move(watch)) {
    setupUi(this);
    panel::ApplyFormLook(*this);
    Timer1->setInterval(core::Panel::kPollPeriod);
    // Added to the window so that its shortcut works wherever the focus is in the panel.
    TrendAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    addAction(TrendAction);
    connect(TrendAction, &QAction::triggered, this, [this] { OpenTrend(); });
    // The same keys as the Windows panel's.
    AcknowledgeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    addAction(AcknowledgeAction);
    connect(AcknowledgeAction, &QAction::triggered, this,
            [this] { Guarded([this] { panel->AcknowledgeAlarms(); }); });
    LimitsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    addAction(LimitsAction);
    connect(LimitsAction, &QAction::triggered, this, [this] { Guarded([this] { OpenLimits(); }); });
    ChannelPanels = {Panel1, Panel2, Panel3, Panel4,  Panel5,  Panel6,
                     Panel7, Panel8, Panel9, Panel10, Panel11, Panel12};
    PanelLook = Panel1->palette();
    for (QLabel* channel : ChannelPanels) channel->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });

    FormCreate();
}

// In the program FormClose has already closed the device; a window torn down without being
// closed joins the device thread here, before the port closes. The trend window draws from the
// core's history, so it goes first.
TForm1::~TForm1() {
    delete trend;
    panel.reset();
}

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
    if (trend) trend->close();  // it belongs to the panel
    event->accept();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    if (PanelMenu == nullptr) {
        PanelMenu = new QMenu(this);
        PanelMenu->addAction(TrendAction);
        PanelMenu->addSeparator();
        PanelMenu->addAction(AcknowledgeAction);
        PanelMenu->addAction(LimitsAction);
    }
    PanelMenu->popup(event->globalPos());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (int channel = 0; channel < core::kChannels; ++channel) {
            if (watched == ChannelPanels[channel]) {
                OpenTrend(channel);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::OpenTrend(std::optional<int> highlighted) {
    if (trend) {
        if (highlighted) trend->Highlight(highlighted);
    } else {
        trend = new panel::TrendWindow(panel->History(), panel->ChannelMask, highlighted, this);
        trend->SetAlarms(&panel->Limits().config, &panel->AlarmHistory());
    }
    trend->show();
    trend->raise();
    trend->activateWindow();
}

void TForm1::OpenLimits() {
    panel::LimitsDialog dialog(panel->Limits(), DecimalPoint(), this);
    if (dialog.exec() == QDialog::Accepted) panel->SetLimits(dialog.Saved());
}

void TForm1::HistoryChanged() {
    if (trend) trend->HistoryChanged();
}

// The guard sits on each connection rather than in QApplication::notify because a throw from a
// slot would otherwise unwind through Qt's own frames (button, timer, event dispatch) first,
// which Qt does not support.
void TForm1::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        ShowError(std::current_exception());
    }
}

void TForm1::CentreOnScreen() {
    if (const QScreen* where = screen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        where->availableGeometry()));
    }
}

void TForm1::FormCreate() {
    panel = std::make_unique<core::Panel>(static_cast<core::PanelView&>(*this), library,
                                          std::move(consumers), std::move(watch));
}

void TForm1::FormShow() {
    ChannelChecks = {Select1, Select2, Select3, Select4,  Select5,  Select6,
                     Select7, Select8, Select9, Select10, Select11, Select12};
    CurrentLabels = {Label_Current1, Label_Current2,  Label_Current3,  Label_Current4,
                     Label_Current5, Label_Current6,  Label_Current7,  Label_Current8,
                     Label_Current9, Label_Current10, Label_Current11, Label_Current12};
    VoltLabels = {Label_Volt1, Label_Volt2, Label_Volt3, Label_Volt4,  Label_Volt5,  Label_Volt6,
                  Label_Volt7, Label_Volt8, Label_Volt9, Label_Volt10, Label_Volt11, Label_Volt12};
    PowerLabels = {Label_Power1, Label_Power2,  Label_Power3,  Label_Power4,
                   Label_Power5, Label_Power6,  Label_Power7,  Label_Power8,
                   Label_Power9, Label_Power10, Label_Power11, Label_Power12};
    panel->FormShow();
}

void TForm1::FormClose() { panel->FormClose(); }
// Setup and Start clear the status line: what it said was about the device before them.
void TForm1::Button1Click() {
    StatusLine->clear();
    panel->ApplySetup();
}
void TForm1::Button2Click() {
    StatusLine->clear();
    panel->Start();
}
void TForm1::Button3Click() { panel->Stop(); }
void TForm1::Button4Click() { close(); }
void TForm1::Timer1Timer() { panel->PollTick(); }

bool TForm1::ChannelChecked(int index) const { return ChannelChecks[index]->isChecked(); }

// The item the method box's text names, -1 when it names none: typed text counts only
// through the item it matches.
int TForm1::MethodIndex() const {
    return ComboBox2->findText(ComboBox2->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

std::string TForm1::BiasText() const { return Edit1->text().toStdString(); }

std::string TForm1::DecimalPoint() const { return QLocale().decimalPoint().toStdString(); }

void TForm1::ShowCaptions(const core::Captions& captions) {
    for (int i = 0; i < core::kChannels; ++i) {
        const std::array<TRxLabel*, 3> row = {CurrentLabels[i], VoltLabels[i], PowerLabels[i]};
        for (int q = 0; q < 3; ++q) {
            const int at = q * core::kChannels + i;
            const QString text = QString::fromStdString(captions.text[at]);
            if (row[q]->text() != text) {  // an unchanged caption costs nothing
                row[q]->setText(text);
            }
            row[q]->SetStale(captions.stale[at]);
        }
    }
}

void TForm1::SetPolling(bool on) {
    if (on) {
        Timer1->start();
    } else {
        Timer1->stop();
    }
}

bool TForm1::Polling() const { return Timer1->isActive(); }

void TForm1::ShowSetupWarning(const std::string& cause) {
    panel::ShowPlainBox(this, QMessageBox::Warning, Text(core::texts::kSetupWarningTitle),
                        Text(core::texts::kSetupWarningText), QString::fromStdString(cause));
}

// Said once, on standard error and in a box: logging has stopped by then (or rows were lost),
// and the panel goes on polling.
void TForm1::ShowLogReport(const core::LogReport& report) {
    ShowClosingReport(report);
    panel::ShowPlainBox(this, QMessageBox::Warning, Text(core::texts::kLogReportTitle),
                        QString::fromStdString(report.text));
}

void TForm1::ShowClosingReport(const core::LogReport& report) {
    const std::string line = core::texts::StandardErrorLine(
        QCoreApplication::applicationName().toStdString(), report.line);
    core::StandardError().Write(line);
}

void TForm1::ShowError(std::exception_ptr error) { emit HandlerFailed(error); }

// The panel's face and caption colour say the channel's level; the value fields are not
// touched, so their three colours keep meaning current, voltage and power.
void TForm1::ShowAlarms(const core::AlarmDisplay& alarms) {
    for (int i = 0; i < core::kChannels; ++i) {
        QLabel* channel = ChannelPanels[i];
        const core::form::Rgb* face = nullptr;
        switch (alarms.channels[i].level) {
            case core::AlarmLevel::kWarning:
                face = &core::form::kAlarmWarningColour;
                break;
            case core::AlarmLevel::kFail:
                face = &core::form::kAlarmFailColour;
                break;
            case core::AlarmLevel::kOk:
                break;
        }
        // The caption keeps its own dark text, which reads on both faces.
        QPalette palette = PanelLook;
        if (face != nullptr) palette.setColor(QPalette::Window, panel::Colour(*face));
        if (channel->palette() != palette) channel->setPalette(palette);
        channel->setAutoFillBackground(face != nullptr);
    }
}

void TForm1::TellAlarm(const std::string& line, bool beep) {
    const std::string said =
        core::texts::StandardErrorLine(QCoreApplication::applicationName().toStdString(), line);
    core::StandardError().Write(said);
    QApplication::alert(this);  // the taskbar entry flashes until the window is activated
    if (beep) QApplication::beep();
}

// Only the box: unticking it sends nothing, the core has already taken the channel out of the
// mask.
void TForm1::UntickChannel(int index) {
    if (index < 0 || index >= core::kChannels) return;
    QCheckBox* box = findChild<QCheckBox*>(QStringLiteral("Select%1").arg(index + 1));
    if (box == nullptr) return;
    const QSignalBlocker quiet(box);
    box->setChecked(false);
}

void TForm1::ShowNotice(const std::string& line) {
    core::StandardError().Write(
        core::texts::StandardErrorLine(QCoreApplication::applicationName().toStdString(), line));
    StatusLine->setText(QString::fromStdString(line));
}

void TForm1::WakeFromDevice() { QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection); }

void TForm1::Deliver() { panel->Deliver(); }
