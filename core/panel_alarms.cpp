// SPDX-License-Identifier: MIT
// The panel's limits: one more consumer of the reading, on the window's thread, so a channel's
// colour changes with the reading that crossed its band, and a channel that fails is switched
// off before the next poll goes out. Judging allocates nothing; the window hears only changes.
#include <utility>

#include "core/panel.h"
#include "device/frame.h"

namespace core {
class Panel::AlarmFeed final : public ReadingConsumer {
public:
    AlarmFeed(Panel& panel, LimitsSetting setting)
        : panel_(panel), setting_(std::move(setting)), judge_(setting_.config) {}

    Lane TakesOn() const override { return Lane::kWindowThread; }
    std::string Name() const override { return "the limits"; }
    void Take(const Reading& reading) override {
        if (!judging_) return;
        judge_.Take(reading, events_, panel_.ChannelMask);
        Told();
    }
    void TakeGap(const Gap& gap) override {
        if (!judging_) return;
        judge_.TakeGap(gap, events_);
        Told();
    }

    // Polling begins: the device's silence is counted from here.
    void Start(std::chrono::steady_clock::time_point when) { judge_.Start(when); }
    void Tick(std::chrono::steady_clock::time_point when,
              std::chrono::system_clock::time_point wall) {
        if (!judging_) return;
        judge_.Tick(when, wall, events_);
        Told();
    }
    void Acknowledge(std::chrono::system_clock::time_point wall) {
        judge_.Acknowledge(wall, events_);
        Told();
    }
    // Switched off: judged as not driven from now, in a buffer of its own, as this runs while
    // the events of the reading that failed it are still being told.
    void Undrive(int channel, std::chrono::system_clock::time_point wall) {
        judge_.Undrive(channel, wall, undriven_);
        Told(undriven_);
    }
    std::uint16_t HeldOff() const {
        std::uint16_t held = 0;
        for (int channel = 1; channel <= kChannels; ++channel) {
            if (!setting_.config.channels[static_cast<std::size_t>(channel - 1)].switch_off) {
                continue;
            }
            for (Quantity q : {Quantity::kCurrent, Quantity::kVoltage, Quantity::kPower}) {
                const AlarmState state = judge_.StateOf(channel, q);
                if (state.level == AlarmLevel::kFail && !state.acknowledged) {
                    held = static_cast<std::uint16_t>(held | (1U << (channel - 1)));
                }
            }
        }
        return held;
    }
    void Reconfigure(LimitsSetting setting, std::chrono::system_clock::time_point wall) {
        setting_ = std::move(setting);
        judging_ = true;  // until the alarms standing have cleared
        judge_.Reconfigure(setting_.config, wall, events_);
        Told();
        judging_ = setting_.Any() || display_ != AlarmDisplay{};
    }

    const LimitsSetting& Setting() const { return setting_; }
    const AlarmDisplay& Display() const { return display_; }
    const std::vector<AlarmEvent>& History() const { return history_; }

private:
    using Entered = AlarmEvent::Entered;
    static bool Raised(Entered entered) {
        return entered == Entered::kWarning || entered == Entered::kFail ||
               entered == Entered::kDeviceSilent;
    }

    // What the last call told: each event to the events file, the trend's marks and the operator;
    // then the verdicts, to the window when they changed.
    void Told() { Told(events_); }
    void Told(const AlarmEvents& events) {
        for (const AlarmEvent& event : events) {
            if (event.entered != Entered::kAcknowledged) Remember(event);
            if (panel_.watch_.events || panel_.watch_.also_events) {
                panel_.WriteEvent(EventRowOf(event, setting_.config));
            }
            panel_.view_.NoteAlarm(event);
            if (Raised(event.entered)) panel_.view_.TellAlarm(AlarmText(event), setting_.beep);
            if (event.switch_off) panel_.SwitchOff(event.channel, event.wall);
        }
        if (events.empty()) return;
        AlarmDisplay next;
        for (int channel = 1; channel <= kChannels; ++channel) {
            next.channels[static_cast<std::size_t>(channel - 1)] = judge_.VerdictOf(channel);
        }
        next.device = judge_.DeviceState();
        if (next != display_) {
            display_ = next;
            panel_.view_.ShowAlarms(display_);
            panel_.status_.alarms = display_;
            panel_.StatusChanged();
        }
    }

    void Remember(const AlarmEvent& event) {
        if (history_.size() == kAlarmHistory) history_.erase(history_.begin());
        history_.push_back(event);
    }

    Panel& panel_;
    LimitsSetting setting_;
    LimitsJudge judge_;
    bool judging_ = setting_.Any();
    AlarmEvents events_;    // one call's events, reused
    AlarmEvents undriven_;  // a switch-off's
    AlarmDisplay display_;
    std::vector<AlarmEvent> history_;  // raised and cleared, for the trend
};

// Where the channel mask shrinks: the limits file asked for a failing channel to be switched off.
// Start drives it again only once the operator has acknowledged its alarm and ticked it again.
void Panel::SwitchOff(int channel, std::chrono::system_clock::time_point wall) {
    const auto bit = static_cast<std::uint16_t>(1U << (channel - 1));
    if ((ChannelMask & bit) == 0) return;  // not driven: nothing to switch off
    ChannelMask = static_cast<std::uint16_t>(ChannelMask & ~bit);
    device_->Command(frame::kChannels, static_cast<std::int16_t>(ChannelMask));
    view_.UntickChannel(channel - 1);
    const std::string said = "channel " + std::to_string(channel) + " switched off";
    view_.TellAlarm(said, false);
    EventRow row = RunEventRow(wall, "switched off", said);
    row.channel = channel;
    WriteEvent(row);
    if (status_.run == "running") {
        status_.channels = ChannelMask;
        StatusChanged();
    }
    alarms_->Undrive(channel, wall);
}

// Whatever the device drove may be off now: nothing counts as driven (judged, measured) until the
// next Start.
void Panel::DeviceBack(const std::string& how) {
    init_again_ = true;
    ChannelMask = 0;
    if (status_.channels != 0) {
        status_.channels = 0;
        StatusChanged();
    }
    if (view_.SetUpAgain()) {
        RunEvent("set up again", "device back: set up again (" + how + ")");
        return;
    }
    const std::string said =
        "the device may have restarted (" + how + "): Setup and Start are needed";
    RunEvent("setup needed", said);
    view_.ShowNotice(said);
}

// Before the reply is judged or shown: a device that was silent as long as the limits call a
// silence (else kRestartSilence) and replies again may have restarted, limits or not, unless its
// port's reopening already said so.
void Panel::NoteReply(std::chrono::steady_clock::time_point when) {
    const bool reopened = std::exchange(reopened_, false);
    if (!heard_) return;  // not polling
    const auto silence = alarms_->Setting().config.silence.value_or(kRestartSilence);
    const bool after_silence = when - *heard_ >= silence;
    heard_ = when;
    if (after_silence && !reopened) DeviceBack("it replies again after a silence");
}

void Panel::RunEvent(const std::string& state, const std::string& text) {
    if (watch_.events || watch_.also_events) {
        WriteEvent(RunEventRow(std::chrono::system_clock::now(), state, text));
    }
}

void Panel::WriteEvent(const EventRow& row) {
    if (watch_.events) watch_.events->Write(row);
    if (watch_.also_events) watch_.also_events->TakeEvent(row);
}

const LimitsSetting& Panel::Limits() const { return alarms_->Setting(); }
const AlarmDisplay& Panel::Alarms() const { return alarms_->Display(); }
const std::vector<AlarmEvent>& Panel::AlarmHistory() const { return alarms_->History(); }

void Panel::SetLimits(LimitsSetting setting) {
    alarms_->Reconfigure(std::move(setting), std::chrono::system_clock::now());
}

std::uint16_t Panel::HeldOff() const { return alarms_->HeldOff(); }

void Panel::AcknowledgeAlarms() { alarms_->Acknowledge(std::chrono::system_clock::now()); }

std::unique_ptr<ReadingConsumer> Panel::MakeAlarmFeed(LimitsSetting setting) {
    auto feed = std::make_unique<AlarmFeed>(*this, std::move(setting));
    alarms_ = feed.get();
    return feed;
}

void Panel::AlarmsStart() { alarms_->Start(std::chrono::steady_clock::now()); }

void Panel::AlarmsTick() {
    alarms_->Tick(std::chrono::steady_clock::now(), std::chrono::system_clock::now());
}

}  // namespace core
