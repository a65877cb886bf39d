// SPDX-License-Identifier: MIT
// What the panel does when the operator acts and when the poll timer fires, with no toolkit: the
// channel mask, the Setup sequence, Start and Stop, the poll with its coalescing, the 36 values
// and their captions, the history, and the device thread. Readings reach the captions, the
// history, the readings log and any consumer the program's set-up adds through one fan-out. A
// window maps its controls and events onto these handlers and shows what the PanelView calls
// tell it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/device_thread.h"
#include "core/events_log.h"
#include "core/fan_out.h"
#include "core/history.h"
#include "core/limits.h"
#include "core/limits_file.h"
#include "core/reading.h"
#include "core/readings_log.h"
#include "device/readings.h"
#include "device/serial_port.h"

namespace core {

inline constexpr int kValueCount = kSeries;

// What the readings log has to tell, as the operator reads it.
struct LogReport {
    std::string line;  // for standard error: "writing the readings log 'F' failed: ...; logging has
                       // stopped"
    std::string text;  // for the box: sentences, and what the panel does about it
};
LogReport LogReportFor(const Report& report);

// What the 36 value fields show, in the order of ValueArray.
struct Captions {
    std::array<std::string, kValueCount> text;
    // Not what the device says now: its last poll failed (or that one value did not arrive).
    std::array<bool, kValueCount> stale{};
};

// What the window shows of the limits: each channel's verdict (the worst of its three
// quantities; its "Channel #n" panel amber for a warning, red for a fail, until it clears), and
// the whole device's silence.
struct AlarmDisplay {
    std::array<AlarmState, kChannels> channels{};  // channel n at [n - 1]
    AlarmState device{};                           // kFail while the device is silent
    bool operator==(const AlarmDisplay&) const = default;
};

// What the rig is doing, for whoever watches it from afar (the publisher's status topic).
struct RigStatus {
    std::string run = "idle";    // "idle" (not started yet), "running", "stopped"
    std::string port;            // serial port 2's device, as the set-up names it
    std::string method;          // "ACC" or "APC" as last set up; empty before
    std::optional<int> bias;     // as last set up
    std::uint16_t channels = 0;  // driven now: bit n-1 for channel n
    AlarmDisplay alarms;
    bool operator==(const RigStatus&) const = default;
};

// Takes the rig's status each time it changes, on the window's thread: must only queue.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void TakeStatus(const RigStatus& status) = 0;
};

// What the program's set-up gives the panel to watch a run with.
struct Watch {
    LimitsSetting limits;                    // nothing set: nothing is judged
    std::shared_ptr<EventsLog> events;       // the events file; null: none
    std::shared_ptr<EventSink> also_events;  // takes every row the events file does; null: none
    std::shared_ptr<StatusSink> status;      // told each change of the rig's status; null: none
    // The readings kept for a trend; a program with no trend to show keeps none (a run of days
    // would hold tens of MiB for nothing).
    bool keep_history = true;
};

// The window, as the panel sees it. Every call is made on the window's thread, except
// WakeFromDevice.
class PanelView {
public:
    virtual ~PanelView() = default;

    virtual bool ChannelChecked(int index) const = 0;  // channel index+1's check box
    virtual int MethodIndex() const = 0;               // 0 "ACC", 1 "APC", -1 neither
    virtual std::string BiasText() const = 0;
    virtual std::string DecimalPoint() const = 0;  // the locale's

    virtual void ShowCaptions(const Captions& captions) = 0;
    virtual void SetPolling(bool on) = 0;  // the 500 ms timer
    virtual bool Polling() const = 0;
    // Modal; `cause` says why the port is not open, empty when it is.
    virtual void ShowSetupWarning(const std::string& cause) = 0;
    // The readings log has something to tell: said on standard error and in a modal box.
    virtual void ShowLogReport(const LogReport& report) = 0;
    // The same on standard error only: at Close, when the window is going, and for a report
    // that is a line only.
    virtual void ShowClosingReport(const LogReport& report) = 0;
    // The standard error display, for what escaped a handler.
    virtual void ShowError(std::exception_ptr error) = 0;

    // A reading (or a failed poll) went into the history: a trend being shown may redraw.
    virtual void HistoryChanged() {}

    // The limits' verdicts changed: the channel panels' colours follow.
    virtual void ShowAlarms(const AlarmDisplay&) {}
    // An alarm was raised (or the device went silent): `line` goes to standard error as the
    // program's other lines do ("ledpanel: channel 3 current 0 mA below 300 mA: fail"), the
    // desktop's attention is asked for (the taskbar flashes), and it beeps when `beep`.
    virtual void TellAlarm(const std::string& line, bool beep) {
        (void)line;
        (void)beep;
    }
    // The limits switched channel index+1 off, or Start left it off: its check box is unticked.
    virtual void UntickChannel(int index) { (void)index; }
    // What the operator should know and need not answer (Start left a channel off; the device
    // may have restarted): on standard error and in the window's status line, never in a box.
    virtual void ShowNotice(const std::string& line) { (void)line; }
    // The device came back (its port reopened after a hang-up, or it replies again after a
    // silence) and may have restarted with every channel off. A view that sets it up again
    // itself (Setup, then Start) returns true; otherwise the operator is told that Setup and
    // Start are needed. Until the next Start no channel counts as driven (none is judged), and
    // the next Setup sends the init command first.
    virtual bool SetUpAgain() { return false; }
    // Every change of an alarm's state as the limits judged it (raised, cleared, acknowledged,
    // the device silent or back), at its reading's time, for a program that keeps its own
    // account of the run.
    virtual void NoteAlarm(const AlarmEvent& event) { (void)event; }

    // On the device thread: an answer is waiting. The window arranges for Panel::Deliver to run
    // on its own thread (a queued call, a posted message) and returns at once.
    virtual void WakeFromDevice() = 0;
};

class Panel {
public:
    // The serial port the panel talks to the device on, and how often it polls while running.
    static constexpr std::uint16_t kPort = 2;
    static constexpr std::chrono::milliseconds kPollPeriod{500};
    // No accepted reply for this long, then one: the device may have restarted (limits that name
    // the device's silence use theirs).
    static constexpr std::chrono::seconds kRestartSilence{5};

    using Consumers = std::vector<std::unique_ptr<ReadingConsumer>>;

    // FormCreate: opens the port through `library` on the device's own thread; every reading goes
    // to the captions, the history, the limits, then `consumers` in their order (the readings log
    // among them), each on its own lane. The events of the run go to `watch.events`.
    Panel(PanelView& view, serial::Library& library, Consumers consumers, Watch watch = {});
    // The same with the readings log alone, when there is one.
    Panel(PanelView& view, serial::Library& library, std::unique_ptr<ReadingsLog> log = nullptr);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // The handlers. Each queues its exchanges and returns at once; the conversion error of a
    // bias that is not a number escapes Setup for the window's error display.
    void FormShow();
    void Start();
    void Stop();
    void PollTick();
    // Closes the device and finishes the consumers; what the log had still to tell (rows lost at
    // the end) goes to the view's ShowClosingReport.
    void FormClose();

    // Setup: queues the method, then the bias (after the init command when the device came
    // back); the bias command's answer decides the warning, which Deliver shows.
    void ApplySetup();
    // Takes a reading into Values (a value that did not arrive keeps its last).
    void ReadValues(const Reading& reading);

    // On the window's thread, after WakeFromDevice: handles every answer waiting. What a
    // handler throws goes to the error display and the next answer is still handled.
    void Deliver();

    // Limits and alarms, on the window's thread. New limits are judged from the next reading;
    // an alarm standing on a quantity they no longer limit clears.
    const LimitsSetting& Limits() const;
    void SetLimits(LimitsSetting setting);
    // "Acknowledge alarms": every raised alarm is acknowledged; a latched one whose value is back
    // inside clears.
    void AcknowledgeAlarms();
    // The channels the limits switched off whose fail is not acknowledged yet, bit n-1 for
    // channel n: Start leaves them off (and unticks them) until it is.
    std::uint16_t HeldOff() const;
    const AlarmDisplay& Alarms() const;
    // Every alarm raised and cleared in this run, oldest first (for the trend's marks); the
    // oldest go beyond kAlarmHistory.
    static constexpr std::size_t kAlarmHistory = 4096;
    const std::vector<AlarmEvent>& AlarmHistory() const;

    const Captions& Shown() const { return captions_; }
    // Every reading of the run with its time, and the gaps, for the trend (empty when the
    // watch keeps no history).
    const core::History& History() const;
    // Exchanges queued and not yet answered (tests wait on it).
    bool Busy() const { return device_->Busy(); }

    std::uint16_t ChannelMask = 0;  // channels to drive, bit n-1 for channel n
    ValueArray Values{};            // the last readings

private:
    class CaptionFeed;
    class HistoryFeed;
    class AlarmFeed;

    void Handle(const Answer& answer);
    // A consumer's report: in a box and on standard error, or there alone when a line only.
    void Tell(const Report& report);
    // The limits' side (core/panel_alarms.cpp).
    std::unique_ptr<ReadingConsumer> MakeAlarmFeed(LimitsSetting setting);
    void AlarmsStart();
    void AlarmsTick();
    void SwitchOff(int channel, std::chrono::system_clock::time_point wall);
    // The device came back (`how`: "its port was reopened"): set up again, or the operator told.
    void DeviceBack(const std::string& how);
    // An accepted reply at `when`: after a silence the device came back, unless its port's
    // reopening said so.
    void NoteReply(std::chrono::steady_clock::time_point when);
    // A row of the run's own in the events file, when there is one.
    void RunEvent(const std::string& state, const std::string& text);
    // Every row goes through here: to the events file and to whoever else takes them.
    void WriteEvent(const EventRow& row);
    void ShowValues(bool failed_poll, bool last_power_missing);
    // The rig's status changed: whoever watches it is told.
    void StatusChanged();

    PanelView& view_;
    Watch watch_;
    Captions captions_;
    RigStatus status_;
    FanOut readers_;                  // the captions', the history's, then the set-up's consumers
    HistoryFeed* history_ = nullptr;  // owned by readers_; null when no history is kept
    AlarmFeed* alarms_ = nullptr;     // owned by readers_
    std::unique_ptr<DeviceThread> device_;  // the one device, behind the thread that talks to it
    bool warning_open_ = false;             // a Setup warning is up: another one would only stack
    bool init_again_ = false;  // the device came back: the next Setup sends the init command first
    bool reopened_ = false;    // the port was reopened since the last accepted reply
    // The last accepted reply (or Start) while polling; none while stopped.
    std::optional<std::chrono::steady_clock::time_point> heard_;
};

}  // namespace core
