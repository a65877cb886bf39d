// SPDX-License-Identifier: MIT
#include "core/panel.h"

#include <utility>

#include "device/frame.h"
#include "text/bias_text.h"
#include "text/error.h"
#include "text/number_text.h"

namespace core {
namespace {

constexpr std::int16_t kAcc = 0;
constexpr std::int16_t kApc = 1;
constexpr std::int16_t kInitValue = 1;  // the init command's value, sent when the window shows
constexpr const char* kPlaceholder = "21.4";  // shown until the first reading

// Entry i is the mask bit of channel i+1.
constexpr std::array<std::uint16_t, kChannels> ChannelBits = {1,  2,   4,   8,   16,   32,
                                                              64, 128, 256, 512, 1024, 2048};

// "channels 1, 2, 12", or "no channels".
std::string ChannelsText(std::uint16_t mask) {
    std::string said;
    for (int i = 0; i < kChannels; ++i) {
        if ((mask & ChannelBits[i]) == 0) continue;
        said += said.empty() ? "channels " : ", ";
        said += std::to_string(i + 1);
    }
    return said.empty() ? "no channels" : said;
}

}  // namespace

LogReport LogReportFor(const Report& report) {
    LogReport said{report.text, text::Capitalized(report.text) + '.'};
    if (report.stopped) {
        said.line += "; logging has stopped";
        said.text += "\nLogging has stopped; the panel goes on polling.";
    }
    return said;
}

// The captions, on the window's thread: each reading's values; after a failed poll they dim.
class Panel::CaptionFeed final : public ReadingConsumer {
public:
    explicit CaptionFeed(Panel& panel) : panel_(panel) {}
    Lane TakesOn() const override { return Lane::kWindowThread; }
    void Take(const Reading& reading) override {
        panel_.ReadValues(reading);
        panel_.ShowValues(false, !reading.Arrived(kLastPower));
    }
    void TakeGap(const Gap& gap) override {
        if (gap.cause == Gap::Cause::kFailedPoll) panel_.ShowValues(true, false);
    }

private:
    Panel& panel_;
};

// The history, on the window's thread, at each reading's own time; a jump of the system clock
// beyond what passed on the steady clock (set forward, or a suspend) breaks the lines there.
class Panel::HistoryFeed final : public ReadingConsumer {
public:
    explicit HistoryFeed(PanelView& view) : view_(view) {}
    Lane TakesOn() const override { return Lane::kWindowThread; }
    void Take(const Reading& reading) override {
        Jumped(reading.when, reading.wall);
        history.Add(reading);
        view_.HistoryChanged();
    }
    void TakeGap(const Gap& gap) override {
        Jumped(gap.when, gap.wall);
        history.AddGap(gap.wall);  // a failed poll, or Stop: the lines break
        view_.HistoryChanged();
    }

    core::History history;

private:
    void Jumped(std::chrono::steady_clock::time_point when, core::History::Time wall) {
        constexpr std::chrono::seconds kJump{1};
        if (last_ && (wall - last_->second) - (when - last_->first) > kJump) {
            history.AddGap(wall - std::chrono::milliseconds(1));
        }
        last_.emplace(when, wall);
    }

    PanelView& view_;
    // The times of the last reading or gap recorded, on both clocks.
    std::optional<std::pair<std::chrono::steady_clock::time_point, core::History::Time>> last_;
};

Panel::Panel(PanelView& view, serial::Library& library, std::unique_ptr<ReadingsLog> log)
    : Panel(view, library, [&log] {
          Consumers consumers;
          if (log) consumers.push_back(std::move(log));
          return consumers;
      }()) {}

Panel::Panel(PanelView& view, serial::Library& library, Consumers consumers, Watch watch)
    : view_(view), watch_(std::move(watch)) {
    captions_.text.fill(kPlaceholder);
    // The history first: a trend redrawn for a reading is drawn before its captions change, as
    // the window has always shown them.
    if (watch_.keep_history) {
        auto history = std::make_unique<HistoryFeed>(view);
        history_ = history.get();
        readers_.Add(std::move(history));
    }
    readers_.Add(std::make_unique<CaptionFeed>(*this));
    readers_.Add(MakeAlarmFeed(std::move(watch_.limits)));
    for (std::unique_ptr<ReadingConsumer>& consumer : consumers) {
        if (consumer) readers_.Add(std::move(consumer));
    }
    device_ = std::make_unique<DeviceThread>(kPort, library, readers_,
                                             [&view] { view.WakeFromDevice(); });
    StatusChanged();  // idle
}

// A panel torn down without FormClose joins the device thread here, before the port closes.
Panel::~Panel() { device_->Close(); }

const core::History& Panel::History() const {
    static const core::History kNone;
    return history_ ? history_->history : kNone;
}

void Panel::FormShow() {
    device_->Command(frame::kInit, kInitValue);  // answered after the window has painted
    ChannelMask = 0;
}

void Panel::FormClose() {
    view_.SetPolling(false);  // no tick may reach the device once it is closed
    // Drops what is queued, closes the port (the device keeps what it last heard) and finishes
    // the consumers, the log among them. At close every consumer stops anyway: the line says
    // only what happened.
    std::vector<Report> unsaid = device_->Close();
    for (Report& report : readers_.FinishWindow()) unsaid.push_back(std::move(report));
    if (watch_.events) {
        for (Report& report : watch_.events->Finish()) unsaid.push_back(std::move(report));
    }
    for (const Report& report : unsaid) {
        view_.ShowClosingReport(LogReportFor({report.text, false}));
    }
}

// A bias that does not convert throws once the method is queued: the method goes out alone.
void Panel::ApplySetup() {
    if (std::exchange(init_again_, false)) device_->Command(frame::kInit, kInitValue);
    const bool acc = view_.MethodIndex() == 0;  // "ACC"; else "APC", or no item named at all
    device_->Command(frame::kMethod, acc ? kAcc : kApc);
    const std::string method = acc ? "ACC" : "APC";
    status_.method = method;
    std::int16_t bias = 0;
    try {
        bias = text::BiasFromText(view_.BiasText());
    } catch (...) {
        RunEvent("setup", "setup: method " + method + ", the bias is not a number");
        StatusChanged();
        throw;
    }
    device_->Command(acc ? frame::kAccBias : frame::kApcBias, bias, true);
    RunEvent("setup", "setup: method " + method + ", bias " + std::to_string(bias));
    status_.bias = bias;
    StatusChanged();
}

void Panel::Start() {
    for (int i = 0; i < kChannels; ++i) {
        if (view_.ChannelChecked(i)) {
            ChannelMask |= ChannelBits[i];
        }
    }
    const std::uint16_t held = ChannelMask & HeldOff();
    ChannelMask = static_cast<std::uint16_t>(ChannelMask & ~held);
    for (int i = 0; i < kChannels; ++i) {
        if ((held & ChannelBits[i]) == 0) continue;
        view_.UntickChannel(i);
        view_.ShowNotice("channel " + std::to_string(i + 1) +
                         " is switched off by its limits until its alarm is acknowledged");
    }
    device_->Command(frame::kChannels, static_cast<std::int16_t>(ChannelMask));
    RunEvent("start", "start: " + ChannelsText(ChannelMask));
    status_.run = "running";
    status_.channels = ChannelMask;
    StatusChanged();
    if (!heard_) heard_ = std::chrono::steady_clock::now();
    if (!view_.Polling()) {
        AlarmsStart();
        view_.SetPolling(true);  // restarting a running timer would restart its period
    }
}

void Panel::Stop() {
    // The gap in the history begins where the Stop stands among the exchanges: after a poll
    // already on the line, whose reading is still to come.
    device_->Mark();
    device_->Command(frame::kChannels, 0);
    RunEvent("stop", "stop");
    heard_.reset();
    status_.run = "stopped";
    status_.channels = 0;
    StatusChanged();
    view_.SetPolling(false);
    if (captions_.stale != decltype(captions_.stale){}) {
        captions_.stale = {};  // stopped: nothing is expected of the device, so nothing is stale
        view_.ShowCaptions(captions_);
    }
}

void Panel::StatusChanged() {
    if (watch_.status) watch_.status->TakeStatus(status_);
}

void Panel::PollTick() {
    AlarmsTick();  // a device that stopped replying is judged on the poll's beat
    device_->ReadStatus();
}

void Panel::Deliver() {
    while (const std::optional<Answer> answer = device_->Take()) {
        try {
            Handle(*answer);
        } catch (...) {
            view_.ShowError(std::current_exception());
        }
    }
}

void Panel::Tell(const Report& report) {
    if (report.line_only) {
        view_.ShowClosingReport(LogReportFor(report));
    } else {
        view_.ShowLogReport(LogReportFor(report));
    }
}

void Panel::Handle(const Answer& answer) {
    for (const Report& report : answer.reports) Tell(report);
    if (answer.port_back) {
        reopened_ = true;
        DeviceBack("its port was reopened");
    }
    if (watch_.events) {
        if (std::optional<Report> report = watch_.events->TakeReport()) {
            view_.ShowLogReport(LogReportFor(*report));
        }
    }
    if (answer.kind != Answer::Kind::kCommand) {
        if (!answer.reading) {  // a failed poll, or Stop's mark: a gap until a reading comes
            readers_.InWindow(GapOf(answer));
            return;
        }
        NoteReply(answer.when);
        for (const Report& report : readers_.InWindow(*answer.reading)) Tell(report);
        return;
    }
    // The one command whose answer is asked for: Setup's bias. The panel takes no clicks while
    // its warning is up, so a second one would only stack on the first.
    if (!answer.acknowledged) {
        RunEvent("setup", answer.port_problem.empty()
                              ? "the device did not acknowledge the bias"
                              : "the bias was not sent: " + answer.port_problem);
    }
    if (!answer.acknowledged && !warning_open_) {
        warning_open_ = true;
        try {
            view_.ShowSetupWarning(answer.port_problem);
        } catch (...) {
            warning_open_ = false;
            throw;
        }
        warning_open_ = false;
    }
}

void Panel::ReadValues(const Reading& reading) {
    const double kept = Values[kLastPower];
    Values = reading.values;
    if (!reading.Arrived(kLastPower)) {
        Values[kLastPower] = kept;
    }
}

// After a failed poll the captions keep what they show, dimmed, until a reply is accepted.
void Panel::ShowValues(bool failed_poll, bool last_power_missing) {
    Captions next = captions_;
    if (failed_poll) {
        if (!view_.Polling()) {
            return;  // stopped meanwhile: the captions look as they do when stopped
        }
        next.stale.fill(true);
    } else {
        const std::string decimal_point = view_.DecimalPoint();
        for (int i = 0; i < kValueCount; ++i) {
            if (i == kLastPower && last_power_missing) {
                next.stale[i] = true;  // that word did not arrive: the last caption, dimmed
                continue;
            }
            next.text[i] = text::FloatToText(Values[i], decimal_point);
            next.stale[i] = false;
        }
    }
    if (next.text != captions_.text || next.stale != captions_.stale) {
        captions_ = std::move(next);
        view_.ShowCaptions(captions_);
    }
}

}  // namespace core
