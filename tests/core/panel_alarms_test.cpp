// SPDX-License-Identifier: MIT
// The panel's limits on the recording line: what the window is told when a channel leaves its
// band, what goes to the device when a failing channel is switched off, and that nothing changes
// without limits.
#include <gtest/gtest.h>

#include <thread>

#include "core/panel.h"
#include "device/frame.h"
#include "tests/core/fake_view.h"
#include "tests/core/log_test_support.h"
#include "tests/support/fake_serial.h"

namespace {

using core::AlarmLevel;
using core::Quantity;
using coretest::FakeView;
using fake::Bytes;
using namespace std::chrono_literals;

Bytes Frame(std::uint8_t code, std::uint8_t low, std::uint8_t high) {
    return {0x02, code, low, high, 0x03};
}
const Bytes kStatusRequest = Frame(0x10, 0xFF, 0xFF);

// Every channel's current limited to 300..400 mA.
core::LimitsSetting CurrentBand(bool switch_off, bool latch = true) {
    core::LimitsSetting setting;
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        core::Limit& limit = setting.config.Of(channel, Quantity::kCurrent);
        limit.fail = {300.0, 400.0};
        limit.latch_fail = latch;
        setting.config.channels[static_cast<std::size_t>(channel - 1)].switch_off = switch_off;
    }
    return setting;
}

class PanelAlarms : public ::testing::Test {
protected:
    void Make(core::LimitsSetting setting, core::Watch watch = {}) {
        watch.limits = std::move(setting);
        panel =
            std::make_unique<core::Panel>(view, line, core::Panel::Consumers{}, std::move(watch));
        panel->FormShow();
        view.Settle(*panel);
    }
    // Starts channels 1 and 3.
    void StartOneAndThree() {
        view.checked = {};
        view.checked[0] = view.checked[2] = true;
        panel->Start();
        view.Settle(*panel);
        line.clear_calls();
    }
    // One poll answered with channel 3's current at `ma`, the others at 350 mA.
    void Poll(std::int16_t ma) {
        std::int16_t v[12], c[12], p[12];
        for (int i = 0; i < 12; ++i) {
            v[i] = 3000;
            c[i] = 350;
            p[i] = 1000;
        }
        c[2] = ma;
        line.replies.push_back(fake::status_reply(v, c, p));
        panel->PollTick();
        view.Settle(*panel);
    }
    AlarmLevel LevelOf(int channel) const {
        return view.alarms.empty()
                   ? AlarmLevel::kOk
                   : view.alarms.back().channels[static_cast<std::size_t>(channel - 1)].level;
    }

    fake::SerialLine line;
    FakeView view;
    std::unique_ptr<core::Panel> panel;
};

TEST_F(PanelAlarms, AFailingChannelThatAsksIsSwitchedOffBeforeTheNextPoll) {
    Make(CurrentBand(true));
    StartOneAndThree();
    Poll(0);
    EXPECT_EQ(LevelOf(3), AlarmLevel::kFail);
    EXPECT_EQ(LevelOf(1), AlarmLevel::kOk);
    EXPECT_EQ(view.told, (std::vector<std::string>{
                             "channel 3 current 0 mA below 300 mA: fail, switching the channel off",
                             "channel 3 switched off"}));
    // The mask without channel 3 went out right after the poll that showed the fault.
    EXPECT_EQ(line.writes(), (std::vector<Bytes>{kStatusRequest, Frame(0x06, 0x01, 0x00)}));
    EXPECT_EQ(panel->ChannelMask, 0x0001);
    EXPECT_EQ(view.unticked, std::vector<int>{2});

    // Still at 0 (the device was slow to switch it off): said once, sent once.
    line.clear_calls();
    Poll(0);
    EXPECT_EQ(line.writes(), std::vector<Bytes>{kStatusRequest});
    EXPECT_EQ(view.told.size(), 2u);

    // Acknowledged, Start drives it again only once the operator ticks it again.
    panel->AcknowledgeAlarms();
    line.clear_calls();
    panel->Start();
    view.Settle(*panel);
    EXPECT_EQ(line.writes(), std::vector<Bytes>{Frame(0x06, 0x01, 0x00)});
    view.checked[2] = true;
    line.clear_calls();
    panel->Start();
    view.Settle(*panel);
    EXPECT_EQ(line.writes(), std::vector<Bytes>{Frame(0x06, 0x05, 0x00)});
}

// A channel the limits switched off stays off while its fail stands unacknowledged: Start leaves
// it off, unticks it and says why. Acknowledged (or cleared, when not latched) it is driven again
// and judged afresh: still failing, it is switched off again.
TEST_F(PanelAlarms, StartLeavesASwitchedOffChannelOffUntilItsAlarmIsAcknowledged) {
    struct Case {
        const char* name;
        bool latch;
        bool stop;         // Stop after the switch-off: no reading finds the channel undriven
        bool acknowledge;  // before the Start
        bool held;
    };
    const Case cases[] = {
        {"latched, not acknowledged", true, false, false, true},
        {"latched, stopped, not acknowledged", true, true, false, true},
        {"latched, acknowledged", true, false, true, false},
        {"latched, stopped, acknowledged", true, true, true, false},
        {"not latched", false, true, false, false},
    };
    const std::string why =
        "channel 3 is switched off by its limits until its alarm is acknowledged";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.reset();
        view.notices.clear();
        view.told.clear();
        Make(CurrentBand(true, c.latch));
        StartOneAndThree();
        Poll(0);  // channel 3 fails and is switched off
        ASSERT_EQ(panel->ChannelMask, 0x0001);
        if (c.stop) panel->Stop();
        if (c.acknowledge) panel->AcknowledgeAlarms();
        view.Settle(*panel);
        EXPECT_EQ(panel->HeldOff(), c.held ? 0x0004 : 0x0000);

        view.checked[2] = true;
        line.clear_calls();
        panel->Start();
        view.Settle(*panel);
        EXPECT_EQ(line.writes(), std::vector<Bytes>{Frame(0x06, c.held ? 0x01 : 0x05, 0x00)});
        EXPECT_EQ(view.checked[2], !c.held);
        EXPECT_EQ(view.notices,
                  c.held ? std::vector<std::string>{why} : std::vector<std::string>{});

        line.clear_calls();
        Poll(0);
        const std::vector<Bytes> polled = {kStatusRequest};
        const std::vector<Bytes> switched_off = {kStatusRequest, Frame(0x06, 0x01, 0x00)};
        EXPECT_EQ(line.writes(), c.held ? polled : switched_off);
        EXPECT_EQ(view.told.size(), c.held ? 2u : 4u) << "a second fail and switch-off";
    }
}

// A device that comes back (its port reopened after a hang-up, or replying after a silence) may
// have restarted with every channel off: the panel drives nothing by itself, tells the operator
// once that Setup and Start are needed, writes it as an event, and its next Setup sends the init
// command first.
TEST_F(PanelAlarms, ADeviceThatComesBackAsksTheOperatorForSetupAndStartOnce) {
    struct Rows final : core::EventSink {
        void TakeEvent(const core::EventRow& row) override { text += core::EventsLog::Row(row); }
        std::string text;
    };
    struct Case {
        const char* name;
        bool hang_up;
        bool silent;
        const char* how;
    };
    const Case cases[] = {
        {"its port reopened", true, false, "its port was reopened"},
        {"replying after a silence", false, true, "it replies again after a silence"},
        {"its port reopened after a silence", true, true, "its port was reopened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.reset();
        view.notices.clear();
        core::LimitsSetting setting;
        // Long enough that the polls after the return are not a silence of their own.
        if (c.silent) setting.config.silence = 500ms;
        core::Watch watch;
        const auto rows = std::make_shared<Rows>();
        watch.also_events = rows;
        Make(setting, std::move(watch));
        StartOneAndThree();
        Poll(350);
        if (c.hang_up) line.port_status = {serial::State::kHungUp, serial::kHangup, "/dev/led"};
        panel->PollTick();  // no reply: a failed poll
        view.Settle(*panel);
        if (c.silent) {
            std::this_thread::sleep_for(600ms);
            panel->PollTick();
            view.Settle(*panel);
            ASSERT_EQ(panel->Alarms().device.level, AlarmLevel::kFail);
        }
        line.port_status = {};
        Poll(350);
        Poll(350);
        const std::string said = "the device may have restarted (" + std::string(c.how) +
                                 "): Setup and Start are needed";
        EXPECT_EQ(view.notices, std::vector<std::string>{said});
        EXPECT_EQ(panel->ChannelMask, 0) << "driven still, though the device may have restarted";
        EXPECT_NE(rows->text.find(",setup needed,,,," + said + "\n"), std::string::npos)
            << rows->text;
        for (const Bytes& frame : line.writes()) EXPECT_EQ(frame, kStatusRequest);

        line.clear_calls();
        line.replies = {fake::ack(frame::kInit), fake::ack(frame::kMethod),
                        fake::ack(frame::kAccBias)};
        panel->ApplySetup();
        view.Settle(*panel);
        EXPECT_EQ(line.writes(),
                  (std::vector<Bytes>{Frame(frame::kInit, 1, 0), Frame(frame::kMethod, 0, 0),
                                      Frame(frame::kAccBias, 100, 0)}));
    }
}

// Whoever else takes the events (the publisher) is handed each row the events file gets, in the
// same order: the run's own, the judge's and a switch-off.
TEST_F(PanelAlarms, EveryRowOfTheEventsFileIsHandedToItsOtherTakerToo) {
    struct Taker final : core::EventSink {
        void TakeEvent(const core::EventRow& row) override { rows += core::EventsLog::Row(row); }
        std::string rows;
    };
    const test_support::TempDir dir("events");
    const std::string path = (dir / "events.csv").string();
    std::string error;
    core::Watch watch;
    watch.events = core::EventsLog::Open(path, &error);
    ASSERT_NE(watch.events, nullptr) << error;
    const auto taker = std::make_shared<Taker>();
    watch.also_events = taker;
    Make(CurrentBand(true), std::move(watch));
    panel->ApplySetup();
    view.Settle(*panel);
    StartOneAndThree();
    Poll(0);
    panel->AcknowledgeAlarms();
    panel->Stop();
    view.Settle(*panel);
    panel->FormClose();

    EXPECT_EQ(core::EventsLog::Header() + taker->rows, log_test::Slurp(path));
    for (const char* state : {",setup,", ",start,", ",fail,", ",switched off,", ",stop,"}) {
        EXPECT_NE(taker->rows.find(state), std::string::npos) << state << " in\n" << taker->rows;
    }
}

// Whoever watches the rig from afar is told each change of what it does: set up, driving which
// channels, in which alarms, stopped.
TEST_F(PanelAlarms, TheRigsStatusFollowsSetupStartAlarmsAndStop) {
    struct Watcher final : core::StatusSink {
        void TakeStatus(const core::RigStatus& status) override { told.push_back(status); }
        std::vector<core::RigStatus> told;
    };
    const auto watcher = std::make_shared<Watcher>();
    core::Watch watch;
    watch.status = watcher;
    Make(CurrentBand(true), std::move(watch));
    ASSERT_EQ(watcher->told.size(), 1u);
    EXPECT_EQ(watcher->told.back(), core::RigStatus{});  // idle, nothing set

    view.method = 1;
    view.bias = "250";
    panel->ApplySetup();
    view.Settle(*panel);
    StartOneAndThree();
    core::RigStatus running;
    running.run = "running";
    running.method = "APC";
    running.bias = 250;
    running.channels = 0x0005;
    EXPECT_EQ(watcher->told.back(), running);

    Poll(0);  // channel 3 fails and is switched off
    core::RigStatus failed = running;
    failed.channels = 0x0001;
    failed.alarms.channels[2].level = AlarmLevel::kFail;
    EXPECT_EQ(watcher->told.back(), failed);

    view.bias = "x";  // the method went out alone: the bias last set stays
    view.method = 0;
    EXPECT_ANY_THROW(panel->ApplySetup());
    panel->Stop();
    view.Settle(*panel);
    core::RigStatus stopped = failed;
    stopped.run = "stopped";
    stopped.method = "ACC";
    stopped.channels = 0;
    EXPECT_EQ(watcher->told.back(), stopped);
}

TEST_F(PanelAlarms, AFailClearsWhenBackInsideUnlessLatchedThenAtTheAcknowledgement) {
    for (const bool latch : {false, true}) {
        SCOPED_TRACE(latch ? "latched" : "not latched");
        view.alarms.clear();
        Make(CurrentBand(false, latch));
        StartOneAndThree();
        Poll(0);
        ASSERT_EQ(LevelOf(3), AlarmLevel::kFail);
        EXPECT_EQ(panel->ChannelMask, 0x0005) << "nothing asked to switch it off";
        Poll(350);
        EXPECT_EQ(LevelOf(3), latch ? AlarmLevel::kFail : AlarmLevel::kOk);
        panel->AcknowledgeAlarms();
        EXPECT_EQ(LevelOf(3), AlarmLevel::kOk);
        EXPECT_EQ(panel->Alarms(), core::AlarmDisplay{});
        // Raised, cleared: the trend's marks.
        ASSERT_EQ(panel->AlarmHistory().size(), 2u);
        EXPECT_EQ(panel->AlarmHistory()[0].entered, core::AlarmEvent::Entered::kFail);
        EXPECT_EQ(panel->AlarmHistory()[1].entered, core::AlarmEvent::Entered::kClear);
    }
}

TEST_F(PanelAlarms, AnAcknowledgedAlarmStillOutsideKeepsItsColourAndIsNotToldAgain) {
    core::LimitsSetting setting = CurrentBand(false);
    setting.beep = true;
    Make(setting);
    StartOneAndThree();
    Poll(0);
    panel->AcknowledgeAlarms();
    Poll(0);
    EXPECT_EQ(LevelOf(3), AlarmLevel::kFail);
    EXPECT_TRUE(view.alarms.back().channels[2].acknowledged);
    EXPECT_EQ(view.told.size(), 1u);
    EXPECT_EQ(view.beeps, 1);
}

TEST_F(PanelAlarms, WithoutLimitsTheWindowHearsNothingAndTheMaskStays) {
    Make({});
    StartOneAndThree();
    Poll(0);
    Poll(-5);
    EXPECT_TRUE(view.alarms.empty());
    EXPECT_TRUE(view.told.empty());
    EXPECT_EQ(panel->ChannelMask, 0x0005);
    EXPECT_EQ(line.writes(), (std::vector<Bytes>{kStatusRequest, kStatusRequest}));
}

TEST_F(PanelAlarms, AChannelNotDrivenIsNotJudgedAndItsUnlatchedAlarmClears) {
    Make(CurrentBand(false, false));
    StartOneAndThree();
    Poll(0);
    ASSERT_EQ(LevelOf(3), AlarmLevel::kFail);
    panel->Stop();
    view.checked[2] = false;
    panel->ChannelMask = 0;  // as a new run: channel 1 alone
    panel->Start();
    view.Settle(*panel);
    Poll(0);  // channel 3 reads 0, as a channel nobody drives does
    EXPECT_EQ(LevelOf(3), AlarmLevel::kOk);
    EXPECT_EQ(view.told.size(), 1u);
}

TEST_F(PanelAlarms, NewLimitsAreJudgedFromTheNextReadingAndAlarmsTheyDropClear) {
    Make({});
    StartOneAndThree();
    Poll(0);
    panel->SetLimits(CurrentBand(false));
    EXPECT_TRUE(view.alarms.empty()) << "judged before a reading came";
    Poll(0);
    EXPECT_EQ(LevelOf(3), AlarmLevel::kFail);
    EXPECT_EQ(panel->Limits().config.Of(3, Quantity::kCurrent).fail.low, 300.0);
    panel->SetLimits({});
    EXPECT_EQ(LevelOf(3), AlarmLevel::kOk);
    Poll(0);
    EXPECT_EQ(LevelOf(3), AlarmLevel::kOk);
}

TEST_F(PanelAlarms, ADeviceSilentWhilePollingIsAnAlarmUntilItRepliesAgain) {
    core::LimitsSetting setting;
    setting.config.silence = 1ms;
    Make(setting);
    StartOneAndThree();
    panel->PollTick();  // no reply: a failed poll
    view.Settle(*panel);
    std::this_thread::sleep_for(5ms);
    panel->PollTick();
    view.Settle(*panel);
    ASSERT_FALSE(view.alarms.empty());
    EXPECT_EQ(view.alarms.back().device.level, AlarmLevel::kFail);
    ASSERT_FALSE(view.told.empty());
    EXPECT_NE(view.told.back().find(": device silent"), std::string::npos) << view.told.back();
    Poll(350);
    EXPECT_EQ(view.alarms.back().device.level, AlarmLevel::kOk);
}

}  // namespace
