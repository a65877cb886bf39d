// SPDX-License-Identifier: MIT
// Fault drills for the whole panel: the real window, the real termios layer and the simulator
// on a pseudo-terminal. Whatever the device or the line does, the panel keeps running, shows
// nothing it did not read from the device, and sends nothing the operator did not ask for.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "panel/Unit1.h"
#include "tests/support/clock.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sim_test::SimProcess;
using test_support::cpu_seconds;

// Frames the simulator received from `from` on in its log, as hex text ("02 10 FF FF 03").
std::vector<std::string> frames_since(const std::string& log, std::size_t from) {
    std::vector<std::string> frames;
    std::istringstream lines(log.substr(std::min(from, log.size())));
    for (std::string line; std::getline(lines, line);) {
        const auto rx = line.find(" rx ");
        if (rx != std::string::npos) {
            frames.push_back(line.substr(rx + 4, 14));
        }
    }
    return frames;
}

constexpr const char* kStatusRequest = "02 10 FF FF 03";

class PanelDrill : public ::testing::Test {
protected:
    void SetUp() override {
        link_ = (dir_ / "ttyLED").string();
        qputenv("LEDPANEL_COM2", QByteArray::fromStdString(link_));
        start_sim("250,3312,827");
        form_ = std::make_unique<TForm1>();
        form_->show();
        form_->Select1->setChecked(true);
        form_->Button2->click();
        ASSERT_TRUE(shows("250", "3.312", "827"));
    }
    void TearDown() override {
        if (form_) form_->close();
        form_.reset();
        sim_.reset();
        qunsetenv("LEDPANEL_COM2");
    }

    // Channel 1 reads `readings` ("mA,mV,mW").
    void start_sim(const std::string& readings) {
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--link", link_, "--set", "1=" + readings});
    }

    bool shows(const char* ma, const char* v, const char* mw, int within_ms = 30000) {
        return QTest::qWaitFor(
            [&] {
                return form_->Label_Current1->text() == ma && form_->Label_Volt1->text() == v &&
                       form_->Label_Power1->text() == mw;
            },
            within_ms);
    }

    test_support::TempDir dir_{"panel-drills"};
    std::string link_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<TForm1> form_;
};

struct Fault {
    const char* on;
    const char* off;
    bool replies_get_through;  // some status replies are still accepted under it
};

TEST_F(PanelDrill, DeviceFaultsNeverPutUnreadValuesOnScreen) {
    const Fault faults[] = {
        {"silent on", "silent off", false},
        {"nak on", "nak off", false},
        {"short-status 87", "short-status off", false},
        {"flood 2000", "flood off", false},
        {"long-ack 100", "long-ack off", true},
        {"drop-every 3", "drop-every off", true},
        {"garbage 40", "garbage off", true},
    };
    int round = 0;
    for (const Fault& f : faults) {
        // The readings change on the device the moment the fault starts.
        const std::string ma = std::to_string(100 + round), mv = std::to_string(2000 + round);
        const std::size_t mark = sim_->log().size();
        sim_->live(f.on);
        sim_->live("set 1 " + ma + " " + mv + " 5");
        // Three polls under the fault, each handled by the panel.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto frames = frames_since(sim_->log(), mark);
                return std::count(frames.begin(), frames.end(), kStatusRequest) >= 3 &&
                       !form_->Core().Busy();
            },
            30000))
            << f.on;
        ASSERT_TRUE(form_->isVisible()) << f.on;
        if (!f.replies_get_through) {
            EXPECT_EQ(form_->Label_Current1->text().toStdString(),
                      round == 0 ? "250" : std::to_string(99 + round))
                << f.on << ": a reading appeared that no accepted reply carried";
        }
        for (const std::string& frame : frames_since(sim_->log(), mark)) {
            EXPECT_EQ(frame, kStatusRequest) << f.on << ": a frame the operator never asked for";
        }
        sim_->live(f.off);
        const std::string volts = QString::number(std::stoi(mv) * 0.001).toStdString();
        EXPECT_TRUE(shows(ma.c_str(), volts.c_str(), "5")) << f.on << ": polls did not recover";
        ++round;
    }
}

TEST_F(PanelDrill, PulledLineKeepsThePanelResponsiveAndIdleUntilItReturns) {
    sim_->stop(SIGKILL);  // a pulled adapter: the terminal hangs up
    fs::remove(link_);    // and its device name goes with it (else a reused terminal could answer)
    const double cpu_before = cpu_seconds();
    QTest::qWait(2000);
    const double cpu = cpu_seconds() - cpu_before;
    EXPECT_TRUE(form_->Timer1->isActive());
    EXPECT_EQ(form_->Label_Current1->text(), "250") << "captions keep the last readings";
    // Four failed polls sleep their pauses; a panel spinning on the dead line would burn ~2 s.
    EXPECT_LT(cpu, 0.5) << "CPU seconds over two seconds of polling a dead line";

    form_->Button3->click();  // the operator can still stop and start
    EXPECT_FALSE(form_->Timer1->isActive());
    form_->Button2->click();

    start_sim("400,2950,1180");  // plugged back in: the same name, a new terminal
    EXPECT_TRUE(shows("400", "2.95", "1180")) << "polls did not resume on the returned line";
}

}  // namespace

namespace {

// Runs the open probe with port 2 at `path`; its exit status (0: window up and warning shown).
int run_probe(const std::string& path, bool unprivileged) {
    std::vector<std::string> argv{LEDPANEL_OPEN_PROBE};
    if (unprivileged) argv.push_back("--unprivileged");
    const test_support::Finished probe =
        test_support::run(test_support::Launch(argv, {{"LEDPANEL_COM2", path}}));
    if (probe.status != 0) std::fprintf(stderr, "%s%s", probe.out.c_str(), probe.err.c_str());
    return probe.status;
}

class UnusablePort : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir_.path(), fs::perms::all);  // an unprivileged probe must reach the link
    }
    test_support::TempDir dir_{"open-drill"};
};

TEST_F(UnusablePort, PanelStartsAndSetupWarns) {
    const std::string plain = (dir_ / "plain-file").string();
    {
        std::FILE* f = std::fopen(plain.c_str(), "w");
        std::fclose(f);
    }
    EXPECT_EQ(run_probe((dir_ / "nothing-here").string(), false), 0) << "missing path";
    EXPECT_EQ(run_probe(plain, false), 0) << "not a terminal";
}

TEST_F(UnusablePort, DeviceOutOfReachHearsNothing) {
    const std::string link = (dir_ / "ttyLED").string();
    SimProcess sim({"--link", link, "--no-pacing"});

    // Permission denied: the terminal belongs to root alone (or to nobody, for an ordinary user).
    ::chmod(sim.path().c_str(), 0600);
    EXPECT_EQ(run_probe(link, true), 0) << "permission denied";

    // Held by another program, which locked it for itself.
    const int holder = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(run_probe(link, false), 0) << "held by another program";
    ::close(holder);

    EXPECT_TRUE(frames_since(sim.log(), 0).empty())
        << "a panel that could not open the port wrote to it";
}

}  // namespace
