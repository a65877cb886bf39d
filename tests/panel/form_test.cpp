// SPDX-License-Identifier: MIT
// The panel against the recording serial line: what each action sends, what the operator sees.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLocale>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/Unit1.h"
#include "tests/panel/box_watcher.h"
#include "tests/panel/panel_fixture.h"

namespace {

using namespace paneltest;

// Puts the panel on a recording serial line and checks two things: the frames an action sends and
// what the operator then sees. A test queues the replies, works a control or calls the poll
// handler, waits in Settle until the device thread is idle, then reads the recorded writes,
// captions and boxes. A BoxWatcher has to be alive before an action that may open a box, because
// the box runs its own event loop until OK is pressed. The fixture has already shown the form and
// cleared the recorded calls, so the Init frame is found only in shown_writes.
TEST_F(PanelTest, StartsIdleWithTheShowCommandSentOnce) {
    EXPECT_EQ(shown_writes, std::vector<Bytes>{Frame(0x07, 0x01, 0x00)});
    EXPECT_EQ(form->Core().ChannelMask, 0);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 500);
    EXPECT_EQ(form->windowTitle(), "Form1");
    EXPECT_EQ(form->ComboBox2->currentText(), "ACC");
    EXPECT_EQ(form->ComboBox2->currentIndex(), 0);
    EXPECT_EQ(form->ComboBox1->currentText(), "Fixture #1");
    EXPECT_EQ(form->Edit1->text(), "100");
    EXPECT_EQ(Captions(), QStringList(36, "21.4"));

    // Qt shows the window again on every restore; FormShow belongs to the first show only.
    form->hide();
    form->show();
    form->showMinimized();
    form->showNormal();
    QTest::qWait(20);
    EXPECT_TRUE(line().calls.empty());
}

// One row: `act` works the controls, `frames` is the whole traffic expected in order, and
// `polling` is whether Timer1 runs afterwards.
struct FrameCase {
    const char* name;
    std::function<void(TForm1&)> act;
    std::vector<Bytes> frames;
    bool polling;
};

class Frames : public PanelTest, public ::testing::WithParamInterface<FrameCase> {};

// The bias goes through fromUtf8 because one error case types a Korean character.
void SetupWith(TForm1& f, int method, const char* bias) {
    f.ComboBox2->setCurrentIndex(method);
    f.Edit1->setText(QString::fromUtf8(bias));
    f.Button1->click();
}
// setEditText changes the text but not the current index, so the two can disagree. That is how the
// typed cases show which of them Setup goes by.
void TypeMethodAndSetup(TForm1& f, const char* typed) {
    f.ComboBox2->setEditText(QString::fromUtf8(typed));
    f.Edit1->setText("250");
    f.Button1->click();
}

TEST_P(Frames, EachActionSendsItsFramesInOrder) {
    // More than a case uses: Setup sends two frames and Start one. Without an acknowledgement for
    // the bias, Setup would open the warning box and fail the last check.
    QueueAcks(4);
    BoxWatcher watcher;
    GetParam().act(*form);
    Settle();
    EXPECT_EQ(line().writes(), GetParam().frames);
    EXPECT_EQ(form->Timer1->isActive(), GetParam().polling);
    // The streamed message is evaluated only when the check fails, so boxes[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(watcher.boxes.empty()) << "unexpected box: " << watcher.boxes[0].text.toStdString();
}

// The method travels in the low byte: 02 01 00 00 03 for ACC, 02 01 01 00 03 for APC.
const Bytes kAcc = Frame(0x01, 0x00, 0x00);
const Bytes kApc = Frame(0x01, 0x01, 0x00);

// Values go out low byte first: a bias of 250 is 0x00FA, sent as FA 00. The bias code follows the
// method, 0x03 for ACC and 0x05 for APC. The method text must match "ACC" exactly, so "acc" and an
// empty field both end up as APC.
INSTANTIATE_TEST_SUITE_P(
    Panel, Frames,
    ::testing::Values(FrameCase{"StartWithChannels1And3",
                                [](TForm1& f) {
                                    // Channel n is bit n - 1 of the mask: channels 1 and 3 give
                                    // 0x01 + 0x04 = 0x05, all in the low byte.
                                    f.Select1->setChecked(true);
                                    f.Select3->setChecked(true);
                                    f.Button2->click();
                                },
                                {Frame(0x06, 0x05, 0x00)},
                                true},
                      FrameCase{"StartWithChannel12",
                                [](TForm1& f) {
                                    // Channel 12 is bit 11, 0x0800, so the low byte is 00 and the
                                    // high byte 08.
                                    f.Select12->setChecked(true);
                                    f.Button2->click();
                                },
                                {Frame(0x06, 0x00, 0x08)},
                                true},
                      FrameCase{"SetupApc250",
                                [](TForm1& f) { SetupWith(f, 1, "250"); },
                                {kApc, Frame(0x05, 0xFA, 0x00)},
                                false},
                      FrameCase{"TypedApcSelectsApc",
                                [](TForm1& f) { TypeMethodAndSetup(f, "APC"); },
                                {kApc, Frame(0x05, 0xFA, 0x00)},
                                false},
                      FrameCase{"TypedAccSelectsAcc",
                                [](TForm1& f) {
                                    // Index 1 is APC while the text typed next says ACC; the
                                    // expected frames show that the text wins.
                                    f.ComboBox2->setCurrentIndex(1);
                                    TypeMethodAndSetup(f, "ACC");
                                },
                                {kAcc, Frame(0x03, 0xFA, 0x00)},
                                false},
                      FrameCase{"TypedTextNamingNoItemIsApc",
                                [](TForm1& f) { TypeMethodAndSetup(f, "acc"); },
                                {kApc, Frame(0x05, 0xFA, 0x00)},
                                false},
                      FrameCase{"EmptyMethodIsApc",
                                [](TForm1& f) { TypeMethodAndSetup(f, ""); },
                                {kApc, Frame(0x05, 0xFA, 0x00)},
                                false}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    const char* bias;
    const char* shown;
};

class ErrorDisplay : public PanelTest, public ::testing::WithParamInterface<ErrorCase> {};

// Setup queues the method before it converts the bias, so a bad bias still leaves the method frame
// on the line. The second Setup shows that the failure left nothing behind that blocks the next
// one.
TEST_P(ErrorDisplay, ShowsTheErrorAfterTheMethodAndCarriesOn) {
    QueueAcks(4);
    BoxWatcher watcher;
    SetupWith(*form, 0, GetParam().bias);
    // The box runs inside the click, so it has been recorded and answered by the time SetupWith
    // returns. The assertion also guards boxes[0] below.
    ASSERT_EQ(watcher.boxes.size(), 1u);  // at once, from the click
    Settle();

    const paneltest::SeenBox& box = watcher.boxes[0];
    EXPECT_EQ(box.text, QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(box.title, QCoreApplication::applicationName());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_TRUE(box.plain) << "the box would render what was typed as markup";
    EXPECT_EQ(line().writes(), std::vector<Bytes>{kAcc});  // the bias command never went out

    // The panel carries on.
    SetupWith(*form, 0, "250");
    Settle();
    // The calls are not cleared between the two Setups: the first kAcc is from the failed one, the
    // other two frames from the good one.
    EXPECT_EQ(line().writes(), (std::vector<Bytes>{kAcc, kAcc, Frame(0x03, 0xFA, 0x00)}));
    EXPECT_EQ(watcher.boxes.size(), 1u);
    EXPECT_TRUE(form->isVisible());
}

// The accepted range joins signed and unsigned 16-bit values, -32768 to 65535, so -32769 is the
// first value below it. Text is not trimmed: "100 " is refused and quoted with its blank.
INSTANTIATE_TEST_SUITE_P(
    Panel, ErrorDisplay,
    ::testing::Values(
        ErrorCase{"NotANumber", "abc", "'abc' is not a valid integer value."},
        ErrorCase{"TrailingBlank", "100 ", "'100 ' is not a valid integer value."},
        ErrorCase{"Empty", "", "'' is not a valid integer value."},
        ErrorCase{"Korean", "백", "'백' is not a valid integer value."},
        ErrorCase{"Markup", "<h1>BIG</h1><i>x</i>",
                  "'<h1>BIG</h1><i>x</i>' is not a valid integer value."},
        ErrorCase{"AboveTheBiasRange", "70000",
                  "'70000' is not a valid bias: it must lie between -32768 and 65535."},
        ErrorCase{"BelowTheBiasRange", "-32769",
                  "'-32769' is not a valid bias: it must lie between -32768 and 65535."}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The bias reply alone decides: a missing, refused or too short one brings the warning, while a
// refused method with an acknowledged bias does not.
TEST_F(PanelTest, WarnsWhenTheBiasIsNotAcknowledged) {
    const struct {
        const char* name;
        std::vector<Bytes> replies;
    } cases[] = {
        {"silent line", {}},
        {"method acknowledged, bias refused", {fake::ack(1), fake::nak(3)}},
        {"reply too short to carry byte 1", {fake::ack(1), Bytes{0x02}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces whatever the previous row left, so the replies line up with this row's method
        // and bias frames.
        line().replies.assign(c.replies.begin(), c.replies.end());
        BoxWatcher watcher;
        SetupWith(*form, 0, "100");
        Settle();
        // Exactly one box, even on the silent line where both commands go unanswered.
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title, "LED Driver Failed");
        EXPECT_EQ(watcher.boxes[0].text, kWarning);
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(watcher.boxes[0].buttons, QMessageBox::Ok);
        EXPECT_TRUE(watcher.boxes[0].detail.isEmpty()) << "the port is open: nothing to add";
    }
    // The method alone does not decide: its refusal with the bias acknowledged is no failure.
    line().replies = {fake::nak(1), fake::ack(3)};
    BoxWatcher watcher;
    SetupWith(*form, 0, "100");
    Settle();
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST(PanelOnAPortNotOpen, TheWarningSaysWhyBeneathItsText) {
    fake::SerialLine line;
    // The refusal has to be in place before the form is built on the line. PanelTest builds its
    // form in SetUp, which is too early for that, so this test makes its own.
    line.open_result = serial::kNoAccess;
    line.port_status.path = "/dev/ttyS1";
    TForm1 form(line);
    form.show();
    BoxWatcher watcher;
    form.Button1->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !watcher.boxes.empty() && !form.Core().Busy(); }, 30000));
    const SeenBox& box = watcher.boxes[0];
    EXPECT_EQ(box.title, "LED Driver Failed");
    EXPECT_EQ(box.text, kWarning);
    // The expected text comes from the same serial function, so this checks that the path and the
    // error reach the box, not the wording.
    EXPECT_EQ(box.detail.toStdString(),
              serial::report_cannot_open("/dev/ttyS1", serial::kNoAccess));
    EXPECT_TRUE(box.plain);
    form.close();
}

TEST_F(PanelTest, CaptionsDimAfterAFailedPollAndLightUpAtTheNextReading) {
    const auto colour = [&] { return form->Label_Current1->palette().color(QPalette::WindowText); };
    const QColor lit = colour();
    // Start's frame uses up this one, so a poll below is answered only if a status was queued just
    // before it.
    QueueAcks(1);
    form->Button2->click();  // polling
    Settle();
    QueueStatus(1);
    form->Timer1Timer();
    Settle();
    EXPECT_EQ(colour(), lit);
    form->Timer1Timer();  // nobody answers
    Settle();
    EXPECT_EQ(colour(), QColor(0x80, 0x80, 0x80));
    // The last channel and another kind of value, so dimming only the first row would not pass.
    EXPECT_EQ(form->Label_Power12->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(form->Label_Current1->text(), "1000") << "the last reading stays";
    QueueStatus(1);
    form->Timer1Timer();
    Settle();
    EXPECT_EQ(colour(), lit);
}

TEST_F(PanelTest, APollShowsTheReadingsAndAFailedPollChangesNothing) {
    QueueStatus(1);
    form->Timer1Timer();
    Settle();
    // The captions run current, volt, power for each channel, in the order Captions() collects
    // them.
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        expected << QString::number(kReadings.currents[i]) << kVoltTexts[i]
                 << QString::number(kReadings.powers[i]);
    }
    EXPECT_EQ(Captions(), expected);
    EXPECT_EQ(form->Label_Volt2->text(), "12");
    // Values is grouped by kind instead: currents from 0, volts from 12, powers from 24. Index 13
    // is therefore the voltage of channel 2, 12000 mV held as 12.0 V.
    EXPECT_EQ(form->Core().Values[12 + 1], 12.0);
    EXPECT_EQ(form->Core().Values[0], 1000.0);
    EXPECT_EQ(form->Core().Values[24], 3300.0);
    EXPECT_EQ(line().writes(), std::vector<Bytes>{kStatusRequest});

    const std::array<double, 36> values = form->Core().Values;
    // The second reply carries the readings in another order, so taking it by mistake would change
    // the captions; the same order could pass unnoticed.
    const std::vector<Bytes> failures = {
        {},  // no reply
        fake::status_reply(kReadings.currents, kReadings.powers, kReadings.volts, 87),
    };
    for (const Bytes& reply : failures) {
        SCOPED_TRACE(reply.size());
        // An empty entry queues nothing, which leaves the line silent for that poll.
        if (!reply.empty()) line().replies.push_back(reply);
        form->Timer1Timer();
        Settle();
        EXPECT_EQ(Captions(), expected);
        EXPECT_EQ(form->Core().Values, values);
    }
}

TEST_F(PanelTest, CaptionsUseTheLocaleDecimalPointWithoutGrouping) {
    // A default-constructed QLocale is the current default, kept here to be put back. A failed
    // wait inside Settle returns only from Settle, so the restore below still runs.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QueueStatus(1);
    form->Timer1Timer();
    Settle();
    QLocale::setDefault(previous);
    // 3312 mV is 3.312 V, so this comma is the decimal point. With German grouping the 12000 below
    // would read 12.000.
    EXPECT_EQ(form->Label_Volt3->text(), "3,312");
    EXPECT_EQ(form->Label_Current12->text(), "12000");
    EXPECT_EQ(form->Label_Power8->text(), "30000");
    EXPECT_EQ(form->Label_Current2->text(), "-5");
}

TEST_F(PanelTest, ThePollGoesOnUnderAnOpenBox) {
    // Queued in the order of the exchanges: Start, Setup's method, then the refused bias that
    // opens the box. The status replies behind them serve the polls.
    line().replies = {fake::ack(6), fake::ack(1), fake::nak(3)};
    QueueStatus(20);
    form->Select1->setChecked(true);
    form->Button2->click();

    int polls_when_opened = -1;
    // The first call, made when the box is first seen, notes the poll count; OK is then held back
    // until two more polls are out. If 1 was out at that moment, the box closes at 3.
    BoxWatcher watcher([&] {
        const int polls = Count(line().writes(), kStatusRequest);
        if (polls_when_opened < 0) polls_when_opened = polls;
        return polls >= polls_when_opened + 2;
    });
    form->Button1->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !watcher.boxes.empty() && QApplication::activeModalWidget() == nullptr; },
        30000));  // the operator has pressed OK

    ASSERT_EQ(watcher.boxes.size(), 1u);
    // Tells a box closed because the polls went on from one closed by the watcher's time limit.
    EXPECT_FALSE(watcher.gave_up);
    EXPECT_EQ(watcher.boxes[0].text, kWarning);
    EXPECT_GE(Count(line().writes(), kStatusRequest), polls_when_opened + 2);
    EXPECT_EQ(form->Label_Volt2->text(), "12");  // the captions moved while the box was up
    EXPECT_TRUE(WholeExchanges(line().ops()));
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(PanelTest, StartWhileRunningKeepsThePollPeriod) {
    QueueAcks(2);
    form->Button2->click();
    ASSERT_TRUE(form->Timer1->isActive());
    // Some of the period gone, so that a period started over would show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Timer1->remainingTime() < 400; }, 30000));
    const int before = form->Timer1->remainingTime();
    form->Button2->click();
    // Read straight after the click, before Settle turns the event loop: a tick in between would
    // set the remaining time back to a full period. A restarted timer would show about 500 here,
    // against less than 400 before.
    const int after = form->Timer1->remainingTime();
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_LE(after, before) << "the 500 ms period started over";
    Settle();
    // No channel is selected, so both Starts send an empty mask; the second click still sends its
    // frame.
    EXPECT_EQ(line().writes(), std::vector<Bytes>(2, Frame(0x06, 0x00, 0x00)));
}

struct CloseCase {
    const char* name;
    std::function<void(TForm1&)> close;
};

class Closing : public PanelTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, RunsFormCloseOnceAndSendsNothing) {
    QueueAcks(1);
    QueueStatus(10);
    form->Select1->setChecked(true);
    form->Button2->click();
    ASSERT_TRUE(form->Timer1->isActive());
    Settle();
    // From here the record holds only what closing does, so the poll and Start traffic cannot hide
    // a stray call.
    line().clear_calls();

    GetParam().close(*form);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(line().ops(), std::vector<std::string>{"close"});  // port closed, nothing sent

    QTest::qWait(700);  // longer than a poll period: no tick may reach the line
    // Neither a second close nor destroying the form may close the port again.
    form->close();
    form.reset();
    EXPECT_EQ(line().ops(), std::vector<std::string>{"close"});
}

INSTANTIATE_TEST_SUITE_P(
    Panel, Closing,
    ::testing::Values(CloseCase{"CloseButton", [](TForm1& f) { f.Button4->click(); }},
                      CloseCase{"WindowCloseBox",
                                [](TForm1& f) {
                                    // The close request is delivered to the native window, as the
                                    // window system does it, so this path does not go through
                                    // Button4.
                                    QCloseEvent request;
                                    QCoreApplication::sendEvent(f.windowHandle(), &request);
                                }}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
