// SPDX-License-Identifier: MIT
// The panel's limits against ledpanel-sim over a real pseudo-terminal: an LED that opens on the
// device raises its channel's alarm once the delay is served, is written to the events file, and
// is switched off on the line when the limits ask for it; a healed LED clears an alarm that is
// not latched. The test's own loop stands in for the window's timer and event loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/panel.h"
#include "tests/core/fake_view.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using core::AlarmLevel;
using core::Quantity;
using coretest::FakeView;
using namespace std::chrono_literals;

// Channel 3's current at each accepted reply, with the reply's times.
class Channel3Current final : public core::ReadingConsumer {
public:
    struct Seen {
        std::chrono::steady_clock::time_point when;
        std::chrono::system_clock::time_point wall;
        double ma;
    };
    Lane TakesOn() const override { return Lane::kWindowThread; }
    void Take(const core::Reading& reading) override {
        seen.push_back(
            {reading.when, reading.wall,
             reading.values[static_cast<std::size_t>(core::SeriesOf(Quantity::kCurrent, 2))]});
    }
    std::vector<Seen> seen;
};

class PanelAlarmsOnSim : public ::testing::Test {
protected:
    void Open(bool switch_off, bool latch) {
        sim = std::make_unique<sim_test::SimProcess>(std::vector<std::string>{"--no-pacing"});
        library = serial::make_system_library({{core::Panel::kPort, sim->path()}});
        core::Watch watch;
        for (int channel = 1; channel <= core::kChannels; ++channel) {
            core::Limit& limit = watch.limits.config.Of(channel, Quantity::kCurrent);
            limit.fail = {300.0, 400.0};
            limit.delay = kDelay;
            limit.latch_fail = latch;
            watch.limits.config.channels[static_cast<std::size_t>(channel - 1)].switch_off =
                switch_off;
        }
        std::string error;
        events_path = (dir.path() / "events.csv").string();
        watch.events = core::EventsLog::Open(events_path, &error);
        ASSERT_TRUE(watch.events) << error;
        auto feed = std::make_unique<Channel3Current>();
        readings = feed.get();
        core::Panel::Consumers consumers;
        consumers.push_back(std::move(feed));
        panel =
            std::make_unique<core::Panel>(view, *library, std::move(consumers), std::move(watch));
        panel->FormShow();
        view.bias = "350";  // ACC, 350 mA
        panel->ApplySetup();
        view.checked[0] = view.checked[2] = true;
        panel->Start();
        view.Settle(*panel);
    }
    void TearDown() override {
        if (panel) Close();
        if (sim) sim->stop(SIGTERM);
    }
    // The window closes: the events file has its last rows.
    void Close() {
        panel->FormClose();
        panel.reset();
    }

    // The window's timer: polls every period until `done`, or gives up after a minute.
    bool PollUntil(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < give_up) {
            panel->PollTick();
            view.Settle(*panel);
            if (done()) return true;
            std::this_thread::sleep_for(core::Panel::kPollPeriod);
        }
        return false;
    }
    AlarmLevel Channel3() const {
        return view.alarms.empty() ? AlarmLevel::kOk : view.alarms.back().channels[2].level;
    }
    std::vector<std::string> EventStates() const {
        std::ifstream in(events_path);
        std::vector<std::string> states;
        std::string row;
        std::getline(in, row);  // the header
        while (std::getline(in, row)) {
            std::vector<std::string> fields;
            std::stringstream split(row);
            for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
            if (fields.size() > 3) states.push_back(fields[3]);
        }
        return states;
    }

    static constexpr std::chrono::milliseconds kDelay{1000};
    test_support::TempDir dir{"alarms"};
    std::string events_path;
    std::unique_ptr<sim_test::SimProcess> sim;
    std::unique_ptr<serial::Library> library;
    FakeView view;
    Channel3Current* readings = nullptr;  // owned by the panel
    std::unique_ptr<core::Panel> panel;
};

TEST_F(PanelAlarmsOnSim, AnOpenLedRaisesItsAlarmOnceTheDelayIsServedAndIsSwitchedOff) {
    Open(true, true);
    ASSERT_TRUE(PollUntil([&] { return !readings->seen.empty(); }));
    EXPECT_EQ(Channel3(), AlarmLevel::kOk);

    sim->command("open 3");
    ASSERT_TRUE(PollUntil([&] { return Channel3() == AlarmLevel::kFail; }));
    // Raised at the first reading that found it outside for the whole delay, not before.
    const auto first_low = std::find_if(readings->seen.begin(), readings->seen.end(),
                                        [](const auto& seen) { return seen.ma < 300; });
    ASSERT_NE(first_low, readings->seen.end());
    const auto served = std::find_if(first_low, readings->seen.end(), [&](const auto& seen) {
        return seen.when - first_low->when >= kDelay;
    });
    ASSERT_NE(served, readings->seen.end());
    ASSERT_FALSE(panel->AlarmHistory().empty());
    EXPECT_EQ(panel->AlarmHistory().front().wall, served->wall);
    EXPECT_EQ(served + 1, readings->seen.end()) << "told only with a later reading";

    // The frame after the poll that raised it is the mask without channel 3.
    const std::vector<std::string> frames = sim_test::FramesIn(sim->log());
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], "02 10 FF FF 03");
    EXPECT_EQ(frames.back(), "02 06 01 00 03");
    EXPECT_EQ(view.unticked, std::vector<int>{2});
    EXPECT_NE(sim->state().find("mask=0x0001"), std::string::npos);

    Close();
    EXPECT_EQ(EventStates(), (std::vector<std::string>{"setup", "start", "fail", "switched off"}));
}

TEST_F(PanelAlarmsOnSim, AHealedLedClearsAnAlarmThatIsNotLatched) {
    Open(false, false);
    sim->command("open 3");
    ASSERT_TRUE(PollUntil([&] { return Channel3() == AlarmLevel::kFail; }));
    sim->command("normal");
    ASSERT_TRUE(PollUntil([&] { return Channel3() == AlarmLevel::kOk; }));
    EXPECT_EQ(panel->ChannelMask, 0x0005);
    Close();
    EXPECT_EQ(EventStates(), (std::vector<std::string>{"setup", "start", "fail", "clear"}));
}

// The LED still open: ticked again and Started before its alarm is acknowledged, the channel stays
// off on the device; acknowledged and Started, it is driven, fails again and is switched off again.
TEST_F(PanelAlarmsOnSim, AChannelSwitchedOffStaysOffOnTheDeviceUntilItsAlarmIsAcknowledged) {
    Open(true, true);
    sim->command("open 3");
    ASSERT_TRUE(PollUntil([&] { return Channel3() == AlarmLevel::kFail; }));
    const auto fails = [&] {
        return std::count_if(panel->AlarmHistory().begin(), panel->AlarmHistory().end(),
                             [](const core::AlarmEvent& e) {
                                 return e.entered == core::AlarmEvent::Entered::kFail;
                             });
    };
    const auto polled = [&] { return readings->seen.size(); };

    view.checked[2] = true;
    panel->Start();
    view.Settle(*panel);
    EXPECT_FALSE(view.checked[2]);
    EXPECT_EQ(view.notices,
              std::vector<std::string>{"channel 3 is switched off by its limits until "
                                       "its alarm is acknowledged"});
    const std::size_t before = polled();
    ASSERT_TRUE(PollUntil([&] { return polled() >= before + 3; }));
    EXPECT_NE(sim->state().find("mask=0x0001"), std::string::npos);

    panel->AcknowledgeAlarms();
    view.checked[2] = true;
    panel->Start();
    view.Settle(*panel);
    EXPECT_NE(sim->state().find("mask=0x0005"), std::string::npos);
    ASSERT_TRUE(PollUntil([&] { return fails() == 2; })) << "driven again, it never failed again";
    EXPECT_NE(sim->state().find("mask=0x0001"), std::string::npos);
    Close();
    EXPECT_EQ(EventStates(),
              (std::vector<std::string>{"setup", "start", "fail", "switched off", "start",
                                        "acknowledged", "clear", "start", "fail", "switched off"}));
}

}  // namespace
