// SPDX-License-Identifier: MIT
// The window's side of limits and alarms: a channel's panel coloured by its verdict (and
// nothing else), the alarm line, the unticked channel, the menu's two entries and their keys,
// and the limits dialog saving a file that reads back the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/form.h"
#include "core/limits_file.h"
#include "core/operator_texts.h"
#include "core/standard_lines.h"
#include "panel/LimitsDialog.h"
#include "tests/panel/box_watcher.h"
#include "tests/panel/panel_fixture.h"

namespace {

using namespace paneltest;
using core::AlarmLevel;
using core::Quantity;

QColor Colour(const core::form::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// What the form shows of one of its controls, as drawn on the screen.
QImage Shown(TForm1& form, const QWidget* part) {
    const QPixmap whole = form.grab();
    const qreal scale = whole.devicePixelRatio();
    const QRect at = part->geometry();
    return whole.toImage().copy(QRect(at.topLeft() * scale, at.size() * scale));
}

// Pixels of `colour`, give or take `within` on each of red, green and blue (the text's edges
// are smoothed into the face).
int PixelsOf(const QImage& image, const QColor& colour, int within = 0) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor at = image.pixelColor(x, y);
            if (std::abs(at.red() - colour.red()) <= within &&
                std::abs(at.green() - colour.green()) <= within &&
                std::abs(at.blue() - colour.blue()) <= within) {
                ++count;
            }
        }
    }
    return count;
}

class AlarmTest : public PanelTest {
protected:
    QLabel* ChannelPanel(int n) {
        return form->findChild<QLabel*>(QStringLiteral("Panel%1").arg(n));
    }
    std::vector<QImage> ValueFields(int n) {
        std::vector<QImage> shown;
        for (const char* kind : {"Current", "Volt", "Power"}) {
            shown.push_back(Shown(
                *form, form->findChild<QLabel*>(QStringLiteral("Label_%1%2").arg(kind).arg(n))));
        }
        return shown;
    }
    void Show(int channel, AlarmLevel level) {
        core::AlarmDisplay alarms;
        alarms.channels[channel - 1].level = level;
        form->ShowAlarms(alarms);
    }
};

TEST_F(AlarmTest, AChannelsPanelTakesItsLevelsColoursAndItsValueFieldsKeepTheirs) {
    const QImage normal = Shown(*form, ChannelPanel(3));
    const QImage neighbour = Shown(*form, ChannelPanel(4));
    const std::vector<QImage> fields = ValueFields(3);
    const QColor face = normal.pixelColor(5, 5);

    const QColor caption = ChannelPanel(3)->palette().color(QPalette::WindowText);
    struct Case {
        AlarmLevel level;
        core::form::Rgb face;
    };
    for (const Case& c : {Case{AlarmLevel::kWarning, core::form::kAlarmWarningColour},
                          Case{AlarmLevel::kFail, core::form::kAlarmFailColour}}) {
        SCOPED_TRACE(static_cast<int>(c.level));
        Show(3, c.level);
        const QImage alarmed = Shown(*form, ChannelPanel(3));
        const QColor want = Colour(c.face);
        ASSERT_NE(want.rgb(), face.rgb());
        // Inside the raised frame, on both sides of the caption: the panel's whole face.
        EXPECT_EQ(alarmed.pixelColor(5, 5).rgb(), want.rgb());
        EXPECT_EQ(alarmed.pixelColor(alarmed.width() - 6, alarmed.height() - 6).rgb(), want.rgb());
        EXPECT_GT(PixelsOf(alarmed, want), alarmed.width() * alarmed.height() / 2);
        // The caption is still there, in its own colour.
        EXPECT_GT(PixelsOf(alarmed, caption, 48), 20);
        EXPECT_EQ(ValueFields(3), fields) << "a value field's look changed";
        EXPECT_EQ(Shown(*form, ChannelPanel(4)), neighbour);
    }

    Show(3, AlarmLevel::kOk);
    EXPECT_EQ(Shown(*form, ChannelPanel(3)), normal);
    EXPECT_EQ(ValueFields(3), fields);
}

TEST_F(AlarmTest, AnAlarmIsSaidOnStandardErrorAndASwitchedOffChannelIsUntickedQuietly) {
    const std::string said = "channel 3 current 0 mA below 300 mA: fail";
    testing::internal::CaptureStderr();
    form->TellAlarm(said, false);
    core::StandardError().Flush(std::chrono::seconds(30));  // said from a thread of its own
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        core::texts::StandardErrorLine(QCoreApplication::applicationName().toStdString(), said));

    form->Select3->setChecked(true);
    form->Select5->setChecked(true);
    form->UntickChannel(2);
    Settle();
    EXPECT_FALSE(form->Select3->isChecked());
    EXPECT_TRUE(form->Select5->isChecked());
    EXPECT_TRUE(line().writes().empty());  // the core has told the device already
}

// What the operator should know and need not answer goes to the status line and standard error,
// never to a box: Start leaving a switched-off channel off, and a device that came back.
TEST_F(AlarmTest, NoticesGoToTheStatusLineAndStandardErrorNeverToABox) {
    form.reset();
    core::Watch watch;
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        watch.limits.config.Of(channel, Quantity::kCurrent).fail = {300.0, 400.0};
        watch.limits.config.channels[static_cast<std::size_t>(channel - 1)].switch_off = true;
    }
    form = std::make_unique<TForm1>(line(), core::Panel::Consumers{}, std::move(watch));
    form->show();
    Settle();
    BoxWatcher watcher;
    form->Select3->setChecked(true);
    form->Button2->click();
    Settle();        // Start's mask has gone out: the reply is a poll's
    QueueStatus(1);  // channel 3 reads 0 mA: it fails and is switched off
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Select3->isChecked(); }, 30000));
    Settle();

    const std::string program = QCoreApplication::applicationName().toStdString();
    struct Case {
        const char* name;
        std::function<void()> act;
        std::string said;
    };
    const Case cases[] = {
        {"Start with the channel ticked again",
         [&] {
             form->Select3->setChecked(true);
             form->Button2->click();
         },
         "channel 3 is switched off by its limits until its alarm is acknowledged"},
        {"the port reopened",
         [&] {
             line().port_status = {serial::State::kHungUp, serial::kHangup, "/dev/led"};
             form->Timer1Timer();
             Settle();
             line().port_status = {};
             QueueStatus(1);
             form->Timer1Timer();
         },
         "the device may have restarted (its port was reopened): Setup and Start are needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::StandardError().Flush(std::chrono::seconds(30));  // the alarms said before it
        testing::internal::CaptureStderr();
        c.act();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return form->StatusLine->text() == QString::fromStdString(c.said); }, 30000))
            << form->StatusLine->text().toStdString();
        Settle();
        core::StandardError().Flush(std::chrono::seconds(30));  // said from a thread of its own
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  core::texts::StandardErrorLine(program, c.said));
        EXPECT_FALSE(form->Select3->isChecked());
        EXPECT_TRUE(watcher.boxes.empty());
    }
    QueueAcks(3);
    form->Button1->click();  // Setup: what the line said is over
    EXPECT_TRUE(form->StatusLine->text().isEmpty());
}

QMenu* RightClickMenu(TForm1& form) {
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form.Panel7->mapToGlobal(at));
    QApplication::sendEvent(form.Panel7, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Runs `act`, which should open the limits dialog, modal; says what its channel 2 current low
// cell showed, and cancels it, or types `typed` there and saves. Empty when no dialog came.
QString LimitsDialogOpenedBy(const std::function<void()>& act, const QString& typed = {}) {
    QString seen_low;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<panel::LimitsDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isModal() && dialog->isVisible()) {
            seen_low = dialog->Table->item(1, 0)->text();
            if (typed.isEmpty()) {
                dialog->Cancel->click();
            } else {
                dialog->Table->item(1, 0)->setText(typed);
                dialog->Save->click();
            }
        }
    });
    look.start(5);
    act();
    return seen_low;
}

TEST_F(AlarmTest, TheMenuAndItsKeysAcknowledgeTheAlarmsAndOpenTheLimitsWhereverTheFocusIs) {
    // Channel 2 driven; its current of -5 mA fails a low of 0 mA at the next reading.
    QTemporaryDir dir;
    core::LimitsSetting limits;
    limits.config.Of(2, Quantity::kCurrent).fail.low = 0;
    limits.path = (dir.path() + "/limits.toml").toStdString();
    form->Core().SetLimits(limits);
    form->Select2->setChecked(true);
    QueueAcks(1);
    form->Button2->click();
    Settle();
    QueueStatus(1);
    form->Timer1Timer();
    Settle();
    ASSERT_EQ(form->Core().Alarms().channels[1].level, AlarmLevel::kFail);
    ASSERT_FALSE(form->Core().Alarms().channels[1].acknowledged);
    const QImage panel = Shown(*form, form->Panel2);
    EXPECT_EQ(panel.pixelColor(5, 5).rgb(), Colour(core::form::kAlarmFailColour).rgb());

    // Ctrl+K in the bias box acknowledges, and leaves the text alone.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    form->Edit1->setFocus();
    form->Edit1->setCursorPosition(0);
    QTest::keyClick(form->Edit1, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(form->Core().Alarms().channels[1].acknowledged);
    EXPECT_EQ(form->Edit1->text(), "100");

    // Ctrl+L in the method box opens the dialog on the limits in force; Cancel changes nothing.
    EXPECT_EQ(LimitsDialogOpenedBy(
                  [&] { QTest::keyClick(form->ComboBox2, Qt::Key_L, Qt::ControlModifier); }),
              "0");
    EXPECT_EQ(form->Core().Limits().config.Of(2, Quantity::kCurrent).fail.low, 0.0);

    // The right-click menu has both, with their keys; its "Limits..." opens the dialog too, and
    // what is saved there is what the panel judges by.
    QMenu* menu = RightClickMenu(*form);
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    QAction* limits_entry = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        entries << action->text() + " " + action->shortcut().toString(QKeySequence::PortableText);
        if (action->text() == "Limits...") limits_entry = action;
    }
    EXPECT_EQ(entries,
              QStringList({"Trend... Ctrl+T", "Acknowledge alarms Ctrl+K", "Limits... Ctrl+L"}));
    ASSERT_NE(limits_entry, nullptr);
    EXPECT_EQ(LimitsDialogOpenedBy(
                  [&] {
                      QTest::mouseClick(menu, Qt::LeftButton, {},
                                        menu->actionGeometry(limits_entry).center());
                  },
                  "-10"),
              "0");
    EXPECT_EQ(form->Core().Limits().config.Of(2, Quantity::kCurrent).fail.low, -10.0);
    EXPECT_EQ(form->Core().Limits().path, limits.path);
    EXPECT_TRUE(QFile::exists(dir.path() + "/limits.toml"));
}

class LimitsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setting.path = (dir.path() + "/limits.toml").toStdString();
    }
    void Type(panel::LimitsDialog& dialog, int channel, int column, const char* text) {
        dialog.Table->item(channel - 1, column)->setText(QString::fromUtf8(text));
    }
    QTemporaryDir dir;
    core::LimitsSetting setting;
};

TEST_F(LimitsDialogTest, SavesWhatWasTypedInTheLocalesNumbersAndTheFileReadsBackTheSame) {
    // A comma for a decimal point, as a German desktop types it.
    panel::LimitsDialog dialog(setting, ",");
    dialog.show();
    EXPECT_TRUE(dialog.Where->text().contains(QString::fromStdString(setting.path)));
    EXPECT_TRUE(dialog.Where->text().contains("comments"));
    ASSERT_EQ(dialog.Table->columnCount(), 14);
    Type(dialog, 1, 0, "300");   // current low
    Type(dialog, 1, 1, "400");   // current high
    Type(dialog, 1, 2, "330");   // warn low
    Type(dialog, 1, 3, "370");   // warn high
    Type(dialog, 1, 4, "2,5");   // voltage low
    Type(dialog, 1, 12, "1,5");  // delay
    dialog.Table->item(0, 13)->setCheckState(Qt::Checked);
    dialog.Table->setCurrentCell(0, 0);
    dialog.ApplyAll->click();
    Type(dialog, 5, 0, "100");
    dialog.Beep->setChecked(true);
    BoxWatcher watcher;
    dialog.Save->click();
    EXPECT_TRUE(watcher.boxes.empty()) << watcher.boxes[0].detail.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    const core::LimitsRead read = core::ReadLimitsFile(setting.path);
    ASSERT_TRUE(std::holds_alternative<core::LimitsSetting>(read))
        << std::get<core::LimitsFileError>(read).Text();
    const core::LimitsSetting& back = std::get<core::LimitsSetting>(read);
    EXPECT_TRUE(back.beep);
    EXPECT_EQ(dialog.Saved().path, setting.path);
    for (int channel = 1; channel <= 12; ++channel) {
        SCOPED_TRACE(channel);
        const core::Limit& current = back.config.Of(channel, Quantity::kCurrent);
        EXPECT_EQ(current.fail.low, channel == 5 ? 100.0 : 300.0);
        EXPECT_EQ(current.fail.high, 400.0);
        EXPECT_EQ(current.warning.low, 330.0);
        EXPECT_EQ(current.warning.high, 370.0);
        EXPECT_EQ(current.delay, std::chrono::milliseconds(1500));
        EXPECT_EQ(back.config.Of(channel, Quantity::kVoltage).fail.low, 2.5);
        EXPECT_FALSE(back.config.Of(channel, Quantity::kVoltage).fail.high.has_value());
        EXPECT_FALSE(back.config.Of(channel, Quantity::kPower).Set());
        EXPECT_TRUE(back.config.channels[channel - 1].switch_off);
        // What the panel is given is what the file says.
        EXPECT_EQ(dialog.Saved().config.Of(channel, Quantity::kCurrent).fail.low, current.fail.low);
    }
    // Shown again, the table is as typed.
    panel::LimitsDialog again(back, ",");
    EXPECT_EQ(again.Table->item(4, 0)->text(), "100");
    EXPECT_EQ(again.Table->item(11, 4)->text(), "2,5");
}

TEST_F(LimitsDialogTest, AMistakeOrAFileThatCannotBeWrittenIsShownAndTheDialogStays) {
    panel::LimitsDialog dialog(setting, ".");
    dialog.show();
    Type(dialog, 3, 0, "abc");
    {
        BoxWatcher watcher;
        dialog.Save->click();
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_TRUE(watcher.boxes[0].plain);
        EXPECT_TRUE(watcher.boxes[0].detail.contains("channel 3"))
            << watcher.boxes[0].detail.toStdString();
        EXPECT_TRUE(watcher.boxes[0].detail.contains("abc"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(setting.path)));
    }

    // A folder where the file would be is a plain file: nothing can be made under it.
    QFile blocker(dir.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setting.path = (dir.path() + "/not-a-folder/limits.toml").toStdString();
    panel::LimitsDialog unwritable(setting, ".");
    unwritable.show();
    Type(unwritable, 3, 0, "300");
    BoxWatcher watcher;
    unwritable.Save->click();
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_TRUE(watcher.boxes[0].text.contains(QString::fromStdString(setting.path)));
    EXPECT_FALSE(watcher.boxes[0].detail.isEmpty()) << "the system's reason";
    EXPECT_TRUE(unwritable.isVisible());
    EXPECT_NE(unwritable.result(), QDialog::Accepted);
}

}  // namespace
