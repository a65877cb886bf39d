// SPDX-License-Identifier: MIT
// The panel over a real pseudo-terminal against ledpanel-sim: the whole road from click to
// line and back. Each exchange takes at least 200 ms, so these stay few.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <string>

#include "panel/TrendWindow.h"
#include "panel/Unit1.h"
#include "panel/trend_painter.h"
#include "tests/panel/box_watcher.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"

namespace {

using paneltest::BoxWatcher;

class PanelOnSim : public ::testing::Test {
protected:
    // Port 2 is wherever LEDPANEL_COM2 points when FormCreate opens it.
    void Open(std::vector<std::string> args) {
        args.push_back("--no-pacing");
        sim = std::make_unique<sim_test::SimProcess>(args);
        qputenv("LEDPANEL_COM2", QByteArray::fromStdString(sim->path()));
        form = std::make_unique<TForm1>();
        form->show();
    }
    void TearDown() override {
        if (form) form->close();
        form.reset();
        qunsetenv("LEDPANEL_COM2");
        if (sim) sim->stop(SIGTERM);
    }

    // Waits until every exchange queued with the device thread is over and answered.
    void Settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Core().Busy(); }, 30000));
    }

    // Waits until `polls` more status requests have reached the device and been answered.
    bool MorePolls(int polls) {
        const auto asked = [&] {
            const auto frames = sim_test::FramesIn(sim->log());
            return static_cast<int>(std::count(frames.begin(), frames.end(), "02 10 FF FF 03"));
        };
        const int before = asked();
        return QTest::qWaitFor([&] { return asked() >= before + polls && !form->Core().Busy(); },
                               30000);
    }

    std::string State() {
        sim->command("state");
        return sim->read_line();
    }

    std::unique_ptr<sim_test::SimProcess> sim;
    std::unique_ptr<TForm1> form;
};

TEST_F(PanelOnSim, SetupIsAcknowledgedAndStartShowsTheDeviceReadings) {
    Open({"--set", "2=350,3312,1159", "--set", "12=-5,12000,0"});
    form->ComboBox2->setCurrentIndex(1);
    form->Edit1->setText("250");
    BoxWatcher watcher;
    form->Button1->click();
    Settle();
    EXPECT_TRUE(watcher.boxes.empty()) << "warning on an answering device";

    form->Select2->setChecked(true);
    form->Select12->setChecked(true);
    form->Button2->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Label_Volt12->text() == "12"; }, 30000));
    EXPECT_EQ(form->Label_Current2->text(), "350");
    EXPECT_EQ(form->Label_Volt2->text(), "3.312");
    EXPECT_EQ(form->Label_Power2->text(), "1159");
    EXPECT_EQ(form->Label_Current12->text(), "-5");
    EXPECT_EQ(form->Label_Power12->text(), "0");

    // The device heard what the operator asked for.
    const std::string state = State();
    EXPECT_NE(state.find("method=APC"), std::string::npos) << state;
    EXPECT_NE(state.find("apc_bias=250"), std::string::npos) << state;
    EXPECT_NE(state.find("mask=0x0802"), std::string::npos) << state;
    EXPECT_NE(state.find("init=1"), std::string::npos) << state;
}

TEST_F(PanelOnSim, ASilentDeviceGetsTheWarning) {
    Open({"--silent"});
    BoxWatcher watcher;
    form->Button1->click();
    Settle();
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].title, "LED Driver Failed");
    EXPECT_EQ(watcher.boxes[0].text,
              QString::fromUtf8("LED Driver 의 연결상태를 확인해 주십시요."));
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Warning);
}

// The operator watches channel 3 in the trend while its LED goes open on the device.
TEST_F(PanelOnSim, TrendShowsTheCurrentOfAnOpenedLedFallingToZero) {
    Open({});
    form->Edit1->setText("350");  // ACC, 350 mA
    form->Button1->click();
    form->Select3->setChecked(true);
    form->Button2->click();
    form->OpenTrend();
    panel::TrendWindow* trend = form->Trend();
    ASSERT_NE(trend, nullptr);
    // The device measures with a milliampere of noise either way.
    const auto near = [&](int ma) {
        const int shown = form->Label_Current3->text().toInt();
        return shown >= ma - 1 && shown <= ma + 1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return near(350); }, 30000));
    ASSERT_TRUE(MorePolls(2));  // more readings under current

    sim->command("open 3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return near(0); }, 30000));
    ASSERT_TRUE(MorePolls(2));  // two more readings at 0
    const QImage image = trend->grab().toImage();

    const core::TrendFrame* frame = trend->Canvas()->Frame();
    ASSERT_NE(frame, nullptr);
    const core::TracePlot& current = frame->plots[0];
    std::vector<core::PixelPoint> points;
    for (const core::TraceLine& line : current.lines) {
        if (line.channel == 2) points.insert(points.end(), line.points.begin(), line.points.end());
    }
    ASSERT_GE(points.size(), 5u);
    // The value axis from its first and last labelled grid lines: y of a value in mA.
    ASSERT_GE(current.value_labels.size(), 2u);
    const double v0 = std::stod(current.value_labels.front().text);
    const double v1 = std::stod(current.value_labels.back().text);
    const double y0 = current.grid_y.front(), y1 = current.grid_y.back();
    const auto y_of = [&](double ma) { return y0 + (ma - v0) * (y1 - y0) / (v1 - v0); };
    const auto at = [&](const core::PixelPoint& p, double ma) {
        // 1 mA of noise and a pixel of rounding either way
        const double slack = std::abs(y_of(1) - y_of(0)) + 1;
        return std::abs(p.y - y_of(ma)) <= slack;
    };
    EXPECT_TRUE(at(points.front(), 350)) << points.front().y << " vs " << y_of(350);
    EXPECT_TRUE(at(points.back(), 0)) << points.back().y << " vs " << y_of(0);
    EXPECT_TRUE(at(points[points.size() - 2], 0)) << "the two newest readings at 0 mA";
    // And that is where the grab shows channel 3's colour.
    const QColor colour = panel::ColourOf(core::StyleOf(2).colour);
    const double ratio = trend->devicePixelRatioF();
    const QPoint origin = trend->Canvas()->mapTo(trend, QPoint(0, 0)) * ratio;
    EXPECT_EQ(image.pixelColor(origin + QPoint(points.back().x, points.back().y)), colour);
}

}  // namespace
