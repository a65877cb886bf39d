// SPDX-License-Identifier: MIT
// Drills for a port the panel could not open when it started: the device appears after the
// panel, or another panel lets go of the port. The panel uses it from its next exchange on,
// without a restart. A click may return before its exchanges are made (the panel can talk to
// the line from a thread of its own), so every outcome is waited for, never assumed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/serial_port.h"
#include "panel/Unit1.h"
#include "tests/panel/box_watcher.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using paneltest::BoxWatcher;
using sim_test::SimProcess;

// Generous: a Setup is two exchanges of 200 ms, on a machine that may be busy.
constexpr int kWithinMs = 30000;

class PortDrill : public ::testing::Test {
protected:
    void SetUp() override {
        link_ = (dir_ / "ttyLED").string();
        qputenv("LEDPANEL_COM2", QByteArray::fromStdString(link_));
    }
    void TearDown() override {
        for (auto* form : {first_.get(), second_.get()}) {
            if (form) form->close();
        }
        second_.reset();
        first_.reset();
        sim_.reset();
        qunsetenv("LEDPANEL_COM2");
    }

    void start_sim() {
        sim_ = std::make_unique<SimProcess>(std::vector<std::string>{"--link", link_});
    }

    // Method ACC with `bias`, then Setup.
    static void setup(TForm1& form, int bias) {
        form.ComboBox2->setCurrentIndex(0);
        form.Edit1->setText(QString::number(bias));
        form.Button1->click();
    }

    // The device's state line comes to show `what`.
    bool device_shows(const std::string& what) {
        return QTest::qWaitFor([&] { return sim_->state().find(what) != std::string::npos; },
                               kWithinMs);
    }

    // The panel's exchanges are over and their answers handled: a warning would be up by now.
    static bool answered(TForm1& form) {
        return QTest::qWaitFor([&] { return !form.Core().Busy(); }, kWithinMs);
    }

    // Nobody holds the port: another program could lock it now.
    bool port_free() const {
        const int fd = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    test_support::TempDir dir_{"port-drills"};
    std::string link_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<serial::Library> second_line_;  // outlives the panel that talks through it
    std::unique_ptr<TForm1> first_, second_;
};

TEST_F(PortDrill, PanelStartedBeforeTheDeviceUsesItOnceItAppears) {
    ASSERT_FALSE(fs::exists(link_));
    first_ = std::make_unique<TForm1>();  // the port is missing when the panel opens it
    first_->show();
    BoxWatcher watcher;

    start_sim();
    setup(*first_, 321);
    EXPECT_TRUE(device_shows("method=ACC acc_bias=321")) << "Setup never reached the device";
    ASSERT_TRUE(answered(*first_));
    EXPECT_TRUE(watcher.boxes.empty()) << "Setup warned although the device acknowledged it";
}

TEST_F(PortDrill, SecondPanelGetsThePortOnceTheFirstClosesIt) {
    start_sim();
    first_ = std::make_unique<TForm1>();
    first_->show();
    BoxWatcher watcher;
    setup(*first_, 111);
    ASSERT_TRUE(device_shows("acc_bias=111")) << "the first panel never reached the device";
    ASSERT_TRUE(answered(*first_));
    EXPECT_TRUE(watcher.boxes.empty());

    second_line_ = serial::make_system_library();
    second_ = std::make_unique<TForm1>(*second_line_);  // the port is held by the first panel
    second_->show();
    setup(*second_, 222);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.boxes.size() == 1; }, kWithinMs))
        << "the second panel did not warn while the first held the port";
    EXPECT_EQ(watcher.boxes[0].title, "LED Driver Failed");
    EXPECT_NE(sim_->state().find("acc_bias=111"), std::string::npos)
        << "the second panel reached a port the first one holds";

    first_->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port_free(); }, kWithinMs))
        << "the first panel kept the port after it closed";
    setup(*second_, 222);
    EXPECT_TRUE(device_shows("acc_bias=222")) << "the second panel never took the freed port";
    ASSERT_TRUE(answered(*second_));
    EXPECT_EQ(watcher.boxes.size(), 1u) << "Setup warned although the device acknowledged it";
}

}  // namespace
