// SPDX-License-Identifier: MIT
#include "run/runner.h"

#include <algorithm>
#include <utility>

#include "core/operator_texts.h"

namespace run {
namespace {

using namespace std::chrono_literals;

// How long the end waits for Stop to go out: an exchange already on the line (a reply window),
// then Stop's own pause and acknowledgement.
constexpr std::chrono::seconds kStopWait{3};
// The status line is drawn again at least this often.
constexpr std::chrono::seconds kStatusEvery{1};

// What escaped: the program's own errors as the panel words them, anything else by what it says
// of itself (a log read later must say what went wrong, not only that something did).
std::string ErrorText(std::exception_ptr error) {
    std::string said = core::texts::ErrorDisplayText(error);
    if (!said.empty()) return said;
    try {
        // Throwing it again is the way to reach what(). Anything that is not a std::exception
        // leaves the text empty and gets the fallback below.
        std::rethrow_exception(error);
    } catch (const std::exception& escaped) {
        said = escaped.what();
    } catch (...) {
    }
    return said.empty() ? "an error of unknown kind" : said;
}

}  // namespace

int ExitStatusOf(Ending ending, bool any_failed) {
    switch (ending) {
        case Ending::kCompleted:
            // A failed channel changes the status of a completed run only; an interruption or a
            // lost device keeps its own status even if a channel had failed before.
            return any_failed ? kExitFailed : kExitPassed;
        case Ending::kFailed:
            return kExitFailed;
        case Ending::kInterrupted:
            return kExitInterrupted;
        case Ending::kDeviceNotReached:
        case Ending::kNotAcknowledged:
        case Ending::kDeviceLost:
            return kExitDevice;
        case Ending::kError:
            break;
    }
    return kExitError;
}

const char* EndingName(Ending ending) {
    switch (ending) {
        case Ending::kCompleted:
            return "completed";
        case Ending::kFailed:
            return "failed";
        case Ending::kInterrupted:
            return "interrupted";
        case Ending::kDeviceNotReached:
            return "device not reached";
        case Ending::kNotAcknowledged:
            return "bias not acknowledged";
        case Ending::kDeviceLost:
            return "device lost";
        case Ending::kError:
            break;
    }
    return "error";
}

Runner::Runner(const Recipe& recipe, Console& console, RunRecord& record,
               std::function<std::string()> asked)
    : recipe_(recipe), console_(console), record_(record), asked_(std::move(asked)) {}

void Runner::Wake() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so that a Wake falling between the waiter's look at the flag and its
        // sleep is not lost.
        wake_ = true;
    }
    woken_.notify_one();
}

Outcome Runner::Run(serial::Library& library, core::Panel::Consumers consumers, core::Watch watch) {
    const auto start = std::chrono::system_clock::now();
    core::Panel* shown = nullptr;  // the record asks the panel's mask while it lives
    // The consumers are handed over before the panel exists, so the mask is reached through a
    // pointer filled in afterwards. While it is null the mask is 0 and no channel is measured.
    consumers.push_back(std::make_unique<RunRecord::Feed>(
        record_, [&shown] { return shown ? shown->ChannelMask : std::uint16_t{0}; }));
    core::Panel panel(*this, library, std::move(consumers), std::move(watch));
    shown = &panel;
    try {
        Drive(panel);
    } catch (...) {
        End(Ending::kError, ErrorText(std::current_exception()));
    }
    try {
        // Runs however Drive ended, an exception included, so Stop is tried on each way out. Its
        // own try block lets FormClose follow even when stopping throws.
        StopAndSettle(panel);
    } catch (...) {
        End(Ending::kError, ErrorText(std::current_exception()));
    }
    panel.FormClose();
    // Cleared only after FormClose, so a reading handed over while the panel closes still finds
    // its mask.
    shown = nullptr;
    Outcome outcome = ending_.value_or(Outcome{});
    outcome.start = start;
    outcome.end = std::chrono::system_clock::now();
    return outcome;
}

void Runner::Drive(core::Panel& panel) {
    panel.FormShow();
    step_ = 0;
    panel.ApplySetup();
    if (!Settled(panel)) return;  // Start only once the device has taken the method and the bias
    panel.Start();
    started_ = Steady::now();
    // Needs a recipe with at least one step.
    Steady::time_point step_end = *started_ + recipe_.steps[0].duration;
    Steady::time_point next_status = *started_;
    for (;;) {
        const Steady::time_point now = Steady::now();
        if (Ended(now)) return;
        if (now >= step_end) {
            if (++step_ == recipe_.steps.size()) {
                End(Ending::kCompleted, "");
                return;
            }
            panel.ApplySetup();
            // Counted from the planned end and not from now, so delays don't add up: two steps of
            // 60 s end at 60 and 120 s even if the first change is handled at 60.2 s.
            step_end += recipe_.steps[step_].duration;
            continue;
        }
        if (set_up_again_) {
            SetUpAgain(panel);
            continue;
        }
        if (polling_ && now >= next_poll_) {
            panel.PollTick();
            // As a timer does: the next tick a period on, never a burst to catch up.
            next_poll_ += core::Panel::kPollPeriod;
            // With a period of 500 ms, a poll due at 1000 ms but handled at 1700 ms would next be
            // due at 1500, already past, so it is put at 2200.
            if (next_poll_ <= now) next_poll_ = now + core::Panel::kPollPeriod;
        }
        if (now >= next_status) {
            console_.Show(StatusAt(now));
            next_status = now + kStatusEvery;
        }
        // Sleeps until the earliest thing due; a Wake cuts the sleep short.
        Steady::time_point until = std::min(step_end, next_status);
        if (polling_) until = std::min(until, next_poll_);
        Wait(panel, until);
    }
}

bool Runner::Settled(core::Panel& panel) {
    while (panel.Busy()) {
        if (Ended(Steady::now())) return false;
        // Waits in slices of at most a second, so that Ended is asked again even when nothing
        // wakes the thread.
        Wait(panel, Steady::now() + kStatusEvery);
    }
    // Asked once more because the last delivery may have both cleared Busy and ended the run, as
    // ShowSetupWarning does.
    return !Ended(Steady::now());
}

void Runner::SetUpAgain(core::Panel& panel) {
    // Cleared before the setup, so that if the device comes back again meanwhile, the flag is
    // raised anew and Drive's loop repeats the setup.
    set_up_again_ = false;
    record_.CountSetUpAgain();
    panel.ApplySetup();  // the init command first: the panel knows the device came back
    if (Settled(panel)) panel.Start();
}

void Runner::Wait(core::Panel& panel, Steady::time_point until) {
    {
        std::unique_lock lock(mutex_);
        // The flag makes a Wake that came before the wait return at once, and sends a wake-up
        // without cause back to sleep.
        woken_.wait_until(lock, until, [this] { return wake_; });
        wake_ = false;
    }
    // Outside the lock, so a Wake that comes during the delivery is not held up by mutex_, nor
    // deadlocked if it comes from this very thread.
    panel.Deliver();
}

bool Runner::Ended(Steady::time_point now) {
    if (ending_) return true;
    // A request to stop is asked about first, then a failed channel, then silence; the first that
    // applies names the ending.
    if (std::string asked = asked_(); !asked.empty()) {
        End(Ending::kInterrupted, asked);
    } else if (recipe_.stop_on_fail && record_.AnyFailed()) {
        // Names the lowest-numbered failed channel, which need not be the one that failed first.
        for (int channel = 1; channel <= core::kChannels; ++channel) {
            if (record_.Channel(channel).worst == core::AlarmLevel::kFail) {
                End(Ending::kFailed, "channel " + std::to_string(channel) + " failed");
                break;
            }
        }
    } else if (polling_) {
        Steady::time_point heard = polling_since_;
        // Silence counts from the later of the last reply and the start of polling, so a pause in
        // polling is not held against the device. With a last reply at 100 s and polling on again
        // at 130 s, the silence at 135 s is 5 s, not 35.
        if (const auto last = record_.LastReply()) heard = std::max(heard, *last);
        if (now - heard > recipe_.device_lost_after) {
            End(Ending::kDeviceLost,
                "no reply from the device for " + DurationText(recipe_.device_lost_after));
        }
    }
    return ending_.has_value();
}

void Runner::End(Ending ending, std::string why) {
    if (ending_) return;  // the first way out is the one told
    ending_ = Outcome{ending, std::move(why), {}, {}};
}

void Runner::StopAndSettle(core::Panel& panel) {
    panel.Stop();
    const Steady::time_point deadline = Steady::now() + kStopWait;
    // Ended is not asked here, so a request to stop can't cut this wait short; only the deadline
    // does. Busy is looked at again at least every 100 ms.
    while (panel.Busy() && Steady::now() < deadline) {
        Wait(panel, std::min(deadline, Steady::now() + 100ms));
    }
}

Status Runner::StatusAt(Steady::time_point now) const {
    Status status;
    if (started_) {
        status.elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *started_);
    }
    status.remaining = recipe_.Duration() - status.elapsed;
    status.polls = record_.Polls();
    status.failed_polls = record_.FailedPolls();
    status.channels = record_.Tally();
    return status;
}

bool Runner::ChannelChecked(int index) const {
    // Bit `index`, counted from 0, must be set in the recipe's mask and not unticked: mask 0111
    // with index 1 unticked leaves 0101.
    return (((recipe_.ChannelMask() & ~unticked_) >> index) & 1U) != 0;
}

void Runner::UntickChannel(int index) {
    unticked_ = static_cast<std::uint16_t>(unticked_ | (1U << index));
}

void Runner::ShowNotice(const std::string& line) { console_.Event(line); }

bool Runner::SetUpAgain() {
    console_.Event("the device came back: setting it up again");
    // Only raises the flag. Drive's loop does the work on its next round through the other
    // SetUpAgain, which waits and delivers and so should not run inside a call from the panel.
    set_up_again_ = true;
    return true;
}

// Answers from the current step, so Drive must raise step_ before it calls ApplySetup for the next
// one.
int Runner::MethodIndex() const { return recipe_.steps[step_].method == Method::kAcc ? 0 : 1; }

std::string Runner::BiasText() const { return std::to_string(recipe_.steps[step_].bias); }

void Runner::SetPolling(bool on) {
    // Only a change from off to on restarts the silence count and the poll times; a repeated "on"
    // leaves them alone. The first poll comes one period later.
    if (on && !polling_) {
        polling_since_ = Steady::now();
        next_poll_ = polling_since_ + core::Panel::kPollPeriod;
    }
    polling_ = on;
}

void Runner::ShowSetupWarning(const std::string& cause) {
    if (cause.empty()) {
        End(Ending::kNotAcknowledged, "device did not acknowledge the bias");
    } else {
        End(Ending::kDeviceNotReached, "the device could not be reached: " + cause);
    }
}

void Runner::ShowLogReport(const core::LogReport& report) { console_.Event(report.line); }

void Runner::ShowClosingReport(const core::LogReport& report) { console_.Event(report.line); }

// Records the ending without throwing; Drive leaves at its next look at Ended.
void Runner::ShowError(std::exception_ptr error) { End(Ending::kError, ErrorText(error)); }

void Runner::TellAlarm(const std::string& line, bool beep) {
    (void)beep;  // nobody sits at a rig a run drives: the line, the events file and the report
    console_.Event(line);
}

// The record's worst levels are what Ended reads for stop_on_fail.
void Runner::NoteAlarm(const core::AlarmEvent& event) { record_.Note(event); }

}  // namespace run
