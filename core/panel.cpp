// SPDX-License-Identifier: MIT
#include "core/panel.h"

#include <utility>

#include "device/frame.h"
#include "text/bias_text.h"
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

}  // namespace

ValueArray ValuesFrom(const Readings& readings) {
    ValueArray values{};
    for (int i = 0; i < kChannels; ++i) {
        values[i] = readings.currents[i];
        values[kChannels + i] = text::VoltsFromWord(readings.volts[i]);
        values[2 * kChannels + i] = readings.powers[i];
    }
    return values;
}

LogReport LogReportFor(const std::string& report, bool stopped) {
    LogReport said{report, report};
    if (!said.text.empty() && said.text[0] >= 'a' && said.text[0] <= 'z') {
        said.text[0] = static_cast<char>(said.text[0] - 'a' + 'A');
    }
    said.text += '.';
    if (stopped) {
        said.line += "; logging has stopped";
        said.text += "\nLogging has stopped; the panel goes on polling.";
    }
    return said;
}

Panel::Panel(PanelView& view, serial::Library& line, std::unique_ptr<ReadingsLog> log)
    : view_(view), LedDriver(std::make_unique<DeviceThread>(kPort, line, std::move(log), [&view] {
          view.WakeFromDevice();
      })) {
    captions_.text.fill(kPlaceholder);
}

// A panel torn down without FormClose joins the device thread here, before the port closes.
Panel::~Panel() { LedDriver->Close(); }

void Panel::FormShow() {
    LedDriver->Command(frame::kInit, kInitValue);  // answered after the window has painted
    ChannelMask = 0;
}

void Panel::FormClose() {
    view_.SetPolling(false);  // no tick may reach the device once it is closed
    // Drops what is queued, closes the port (the device keeps what it last heard) and the log.
    for (const std::string& report : LedDriver->Close()) {
        view_.ShowClosingReport(LogReportFor(report, false));
    }
}

// A bias that does not convert throws once the method is queued: the method goes out alone.
void Panel::ApplySetup() {
    if (view_.MethodIndex() == 0) {  // "ACC"
        LedDriver->Command(frame::kMethod, kAcc);
        LedDriver->Command(frame::kAccBias, text::BiasFromText(view_.BiasText()), true);
        return;
    }
    LedDriver->Command(frame::kMethod, kApc);  // "APC", or no item named at all
    LedDriver->Command(frame::kApcBias, text::BiasFromText(view_.BiasText()), true);
}

void Panel::Start() {
    for (int i = 0; i < kChannels; ++i) {
        if (view_.ChannelChecked(i)) {
            ChannelMask |= ChannelBits[i];
        }
    }
    LedDriver->Command(frame::kChannels, static_cast<std::int16_t>(ChannelMask));
    if (!view_.Polling()) {
        view_.SetPolling(true);  // restarting a running timer would restart its period
    }
}

void Panel::Stop() {
    // The gap in the history begins where the Stop stands among the exchanges: after a poll
    // already on the line, whose reading is still to come.
    LedDriver->Mark();
    LedDriver->Command(frame::kChannels, 0);
    view_.SetPolling(false);
    if (captions_.stale != decltype(captions_.stale){}) {
        captions_.stale = {};  // stopped: nothing is expected of the device, so nothing is stale
        view_.ShowCaptions(captions_);
    }
}

void Panel::PollTick() { LedDriver->ReadStatus(); }

void Panel::Deliver() {
    while (const std::optional<Answer> answer = LedDriver->Take()) {
        try {
            Handle(*answer);
        } catch (...) {
            view_.ShowError(std::current_exception());
        }
    }
}

void Panel::Handle(const Answer& answer) {
    if (answer.log_report) {
        view_.ShowLogReport(LogReportFor(*answer.log_report, answer.log_stopped));
    }
    if (answer.kind == Answer::Kind::kMark) {  // Stop's: a gap until polling resumes
        Record(answer);
        return;
    }
    if (answer.kind == Answer::Kind::kStatus) {
        if (answer.readings) ReadValues(*answer.readings);
        Record(answer);
        ShowValues(!answer.readings, answer.readings && answer.readings->last_power_missing);
        return;
    }
    // The one command whose answer is asked for: Setup's bias. The panel takes no clicks while
    // its warning is up, so a second one would only stack on the first.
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

void Panel::Record(const Answer& answer) {
    constexpr std::chrono::seconds kJump{1};
    if (last_recorded_ &&
        (answer.wall - last_recorded_->second) - (answer.when - last_recorded_->first) > kJump) {
        history_.AddGap(answer.wall - std::chrono::milliseconds(1));
    }
    last_recorded_.emplace(answer.when, answer.wall);
    if (answer.readings) {
        history_.Add(answer.wall, *answer.readings);
    } else {
        history_.AddGap(answer.wall);  // a failed poll, or Stop: the lines break
    }
    view_.HistoryChanged();
}

void Panel::ReadValues(const Readings& readings) {
    const double kept = Values[kLastPower];
    Values = ValuesFrom(readings);
    if (readings.last_power_missing) {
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
