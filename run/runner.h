// SPDX-License-Identifier: MIT
// A run without a window: the panel core driven as the recipe says, on the program's own thread.
// The runner stands where the window would: it ticks the recipe's channels, picks its method and
// bias, keeps the 500 ms poll timer, and hands every answer waiting to the panel. Stop is sent on
// every way out it sees (the end, a fail with on_fail = "stop", an interruption, a device lost or
// refusing the bias, an error of the program's own) before the port is closed. A device that
// comes back (its port reopened, or replying after a silence) is set up again before the next
// poll: the init command, the step's Setup and the Start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/panel.h"
#include "run/console.h"
#include "run/recipe.h"
#include "run/run_record.h"

namespace run {

// How a run ended.
enum class Ending {
    kCompleted,         // every step ran for its time
    kFailed,            // a channel failed and on_fail = "stop"
    kInterrupted,       // Ctrl-C, SIGTERM, SIGHUP, the console closed
    kDeviceNotReached,  // the port could not be opened, or the bias was not sent
    kNotAcknowledged,   // the device did not acknowledge a bias
    kDeviceLost,        // no accepted reply for longer than device_lost_after
    kError,             // something inside the program went wrong
};

// The exit statuses: 0 every channel passed, 1 one failed, 2 usage or set-up, 3 the device, 4 the
// program's own error, 130 interrupted.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDevice = 3;
inline constexpr int kExitError = 4;
inline constexpr int kExitInterrupted = 130;
int ExitStatusOf(Ending ending, bool any_failed);
// "completed", "failed", "interrupted", "device not reached", "device lost", "error".
const char* EndingName(Ending ending);

struct Outcome {
    Ending ending = Ending::kCompleted;
    std::string why;  // what ended it, for the verdict line: "SIGTERM", "device did not ..."
    std::chrono::system_clock::time_point start{};  // when the run began (the port opened)
    std::chrono::system_clock::time_point end{};    // when the port closed
};

class Runner final : public core::PanelView {
public:
    // `asked`: the way out the user or the system asked for, empty while none.
    Runner(const Recipe& recipe, Console& console, RunRecord& record,
           std::function<std::string()> asked);

    // Runs the recipe on port 2 of `library`; every reading also goes to `consumers` (the log),
    // the events to `watch.events`, the limits are `watch.limits`. Returns once Stop was sent
    // (or could not be) and the port closed.
    Outcome Run(serial::Library& library, core::Panel::Consumers consumers, core::Watch watch);

    // From any thread: something is waiting (an answer, an interruption).
    void Wake();

    // core::PanelView
    bool ChannelChecked(int index) const override;
    int MethodIndex() const override;
    std::string BiasText() const override;
    std::string DecimalPoint() const override { return "."; }
    void ShowCaptions(const core::Captions&) override {}
    void SetPolling(bool on) override;
    bool Polling() const override { return polling_; }
    void ShowSetupWarning(const std::string& cause) override;
    void ShowLogReport(const core::LogReport& report) override;
    void ShowClosingReport(const core::LogReport& report) override;
    void ShowError(std::exception_ptr error) override;
    void TellAlarm(const std::string& line, bool beep) override;
    void NoteAlarm(const core::AlarmEvent& event) override;
    void UntickChannel(int index) override;
    void ShowNotice(const std::string& line) override;
    bool SetUpAgain() override;
    void WakeFromDevice() override { Wake(); }

private:
    using Steady = std::chrono::steady_clock;

    // Waits until woken or `until`, then lets the panel handle what came.
    void Wait(core::Panel& panel, Steady::time_point until);
    // The run from Setup to the last step's end, or to the first way out.
    void Drive(core::Panel& panel);
    // Until the device has taken what is queued; false when the run ends meanwhile.
    bool Settled(core::Panel& panel);
    // The device came back: the step's Setup and the Start again, before the next poll.
    void SetUpAgain(core::Panel& panel);
    // What ends the run now, if anything.
    bool Ended(Steady::time_point now);
    void End(Ending ending, std::string why);
    // Stop, then the time it takes to go out (and an exchange on the line before it).
    void StopAndSettle(core::Panel& panel);
    Status StatusAt(Steady::time_point now) const;

    const Recipe& recipe_;
    Console& console_;
    RunRecord& record_;
    std::function<std::string()> asked_;

    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_ = false;

    std::size_t step_ = 0;  // the step whose Setup was sent last
    // The channels the limits switched off: as a window's unticked boxes, Start leaves them off.
    std::uint16_t unticked_ = 0;
    bool set_up_again_ = false;  // the device came back and has not been set up since
    bool polling_ = false;
    Steady::time_point next_poll_{};
    std::optional<Steady::time_point> started_;  // Start went out
    Steady::time_point polling_since_{};
    std::optional<Outcome> ending_;
};

}  // namespace run
