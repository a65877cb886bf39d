// SPDX-License-Identifier: MIT
// The window stays live while the device is talked to: exchanges are made on the device thread,
// one at a time and in order, and closing drops what has not gone out yet.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/Unit1.h"
#include "tests/panel/box_watcher.h"
#include "tests/panel/panel_fixture.h"

namespace {

using namespace paneltest;
using namespace std::chrono_literals;

// A 10 ms timer on the GUI thread and the longest gap between two of its ticks: a thread that
// sleeps through a reply window stalls it for the whole window.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ms = std::max(longest_ms, since_.restart());
            ++ticks;
        });
        since_.start();
        timer_.start(10);
    }
    qint64 longest_ms = 0;
    int ticks = 0;

private:
    QTimer timer_;
    QElapsedTimer since_;
};

TEST_F(PanelTest, TheWindowKeepsTurningWhileExchangesAreOnTheLine) {
    line().sleep = 600ms;  // each exchange holds the line 600 ms
    const struct {
        const char* name;
        std::vector<Bytes> replies;
        std::function<void()> act;
        std::vector<Bytes> frames;
    } cases[] = {
        {"a poll",
         {fake::status_reply(kReadings.volts, kReadings.currents, kReadings.powers)},
         [&] { form->Timer1Timer(); },
         {kStatusRequest}},
        {"a Setup",
         {fake::ack(1), fake::ack(3)},
         [&] {
             form->Edit1->setText("250");
             form->Button1->click();
         },
         {Frame(0x01, 0x00, 0x00), Frame(0x03, 0xFA, 0x00)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line().clear_calls();
        line().replies.assign(c.replies.begin(), c.replies.end());
        BoxWatcher watcher;
        Heartbeat beat;
        c.act();
        Settle();
        // A tick after the exchanges, so a stall at their end counts too.
        const int ticks = beat.ticks;
        ASSERT_TRUE(QTest::qWaitFor([&] { return beat.ticks > ticks; }, 30000));
        EXPECT_EQ(line().writes(), c.frames);
        EXPECT_TRUE(watcher.boxes.empty());
        EXPECT_GE(beat.ticks, 10);
        // Generous for a loaded machine; a GUI thread on the line would stall 600 ms or more.
        EXPECT_LT(beat.longest_ms, 400) << "the window froze while the device was talked to";
    }
    EXPECT_EQ(form->Label_Volt2->text(), "12");  // the poll's readings arrived all the same
}

TEST(PanelStartUp, TheWindowIsPaintedBeforeTheInitReplyIsIn) {
    fake::SerialLine line;
    line.Hold();  // the Init exchange stays on the line until the window has been painted
    TForm1 form(line);

    // The calls the line had seen when the window's first frame was painted.
    struct FirstPaint : QObject {
        fake::SerialLine* line = nullptr;
        std::optional<std::vector<std::string>> ops;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !ops) ops = line->ops();
            return false;
        }
    } first_paint;
    first_paint.line = &line;
    form.installEventFilter(&first_paint);

    form.show();
    const bool painted = QTest::qWaitFor([&] { return first_paint.ops.has_value(); }, 30000);
    line.Release();
    ASSERT_TRUE(painted);
    EXPECT_EQ(std::count(first_paint.ops->begin(), first_paint.ops->end(), "input_count"), 0)
        << "the Init reply was awaited before the window was painted";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Core().Busy(); }, 30000));
    EXPECT_EQ(line.writes(), std::vector<Bytes>{Frame(0x07, 0x01, 0x00)});
    form.removeEventFilter(&first_paint);
    form.close();
}

TEST_F(PanelTest, ClosingWhileAnExchangeIsOnTheLineSendsNothingMore) {
    // The method frame stays on the line long enough for the click to land while it is there,
    // however slowly the machine runs; Close then waits for that one exchange to end.
    line().sleep = 3000ms;
    QueueAcks(2);
    QueueStatus(1);
    BoxWatcher watcher;
    form->Edit1->setText("250");
    form->Button1->click();  // method, then bias
    form->Timer1Timer();     // and a poll behind them
    ASSERT_TRUE(QTest::qWaitFor([&] { return line().writes().size() == 1; }, 30000));

    form->Button4->click();  // the method frame is on the line
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(line().writes(), std::vector<Bytes>{Frame(0x01, 0x00, 0x00)});
    EXPECT_EQ(line().ops().back(), "close");
    EXPECT_FALSE(form->Core().Busy());

    QTest::qWait(100);  // nothing delivered late either: no warning for the dropped bias
    form.reset();
    EXPECT_TRUE(watcher.boxes.empty());
    EXPECT_EQ(line().writes().size(), 1u);
}

}  // namespace
