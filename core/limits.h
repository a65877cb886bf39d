// SPDX-License-Identifier: MIT
// Limits and alarms: each channel's current, voltage and power judged against bands the operator
// sets, so a channel that leaves its band is told at once instead of waiting for someone to look.
// Plain C++, no toolkit. Judging a reading allocates nothing: the state is in fixed arrays and the
// events go into a fixed buffer the caller owns, so it can run on the device thread every poll.
// Time is what the readings and ticks carry: the steady clock for delays and silence, the wall
// clock for the events.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reading.h"
#include "core/reading_consumer.h"

namespace core {

// A band a value must stay in; a side left out is not judged. Neither side: no band.
struct Band {
    std::optional<double> low;
    std::optional<double> high;
    bool Set() const { return low.has_value() || high.has_value(); }
};

// The limits of one channel's current (mA), voltage (V) or power (mW).
struct Limit {
    Band fail;
    Band warning;  // inside the fail band
    // How long a value must stay outside before its alarm is raised; 0: at the first reading.
    std::chrono::milliseconds delay{0};
    // How far back inside, in the quantity's unit, a value must come before its alarm clears.
    double hysteresis = 0;
    // A latched alarm stays raised until acknowledged, even when the value is back inside.
    bool latch_fail = true;
    bool latch_warning = false;
    bool Set() const { return fail.Set() || warning.Set(); }
};

struct ChannelLimits {
    std::array<Limit, 3> quantities;  // by Quantity
    bool switch_off = false;          // a channel that fails asks to be switched off
};

struct LimitsConfig {
    std::array<ChannelLimits, kChannels> channels;  // channel n at [n - 1]
    // No accepted reply for this long while polling: the whole device is in alarm.
    std::optional<std::chrono::milliseconds> silence;

    Limit& Of(int channel, Quantity q) {
        return channels[static_cast<std::size_t>(channel - 1)]
            .quantities[static_cast<std::size_t>(q)];
    }
    const Limit& Of(int channel, Quantity q) const {
        return channels[static_cast<std::size_t>(channel - 1)]
            .quantities[static_cast<std::size_t>(q)];
    }
};

// What is wrong with a configuration, one sentence each, e.g. "channel 3 current: the fail
// band's low 400 mA is above its high 300 mA"; empty when it can be used.
std::vector<std::string> LimitsProblems(const LimitsConfig& config);

enum class AlarmLevel { kOk = 0, kWarning = 1, kFail = 2 };

// The state of one channel's quantity, or a channel's verdict: the worst of its three.
struct AlarmState {
    AlarmLevel level = AlarmLevel::kOk;
    bool acknowledged = false;  // a raised alarm the operator has seen
    bool operator==(const AlarmState&) const = default;
};

struct AlarmEvent {
    enum class Entered { kWarning, kFail, kClear, kAcknowledged, kDeviceSilent, kDeviceBack };
    enum class Side { kNone, kLow, kHigh };

    std::chrono::system_clock::time_point wall{};
    int channel = 0;  // 1..12; 0 for the whole device
    Quantity quantity = Quantity::kCurrent;
    Entered entered = Entered::kClear;
    // The value judged (for the device: the seconds without a reply).
    double value = 0;
    // The band crossed: which side and its limit (for the device: the silence time in seconds).
    Side side = Side::kNone;
    double limit = 0;
    bool switch_off = false;  // a fail of a channel that asks to be switched off
    // A clear of a channel no longer driven: the value it last read says nothing now.
    bool undriven = false;
};

// The line the operator reads, e.g. "channel 3 current 0 mA below 300 mA: fail".
std::string AlarmText(const AlarmEvent& event);

// The events of one call, in a buffer that never grows: one call raises, clears or acknowledges
// each of the 36 quantities at most twice, and the device once.
class AlarmEvents {
public:
    static constexpr std::size_t kCapacity = 2 * kSeries + 1;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const AlarmEvent& operator[](std::size_t i) const { return items_[i]; }
    const AlarmEvent* begin() const { return items_.data(); }
    const AlarmEvent* end() const { return items_.data() + size_; }
    void clear() { size_ = 0; }
    void push_back(const AlarmEvent& event);

private:
    std::array<AlarmEvent, kCapacity> items_{};
    std::size_t size_ = 0;
};

// Judges readings against a configuration and tells each change of state. Each call clears
// `out` and fills it with that call's events, oldest first.
class LimitsJudge {
public:
    explicit LimitsJudge(const LimitsConfig& config);

    // Polling begins: silence is counted from here.
    void Start(std::chrono::steady_clock::time_point when);
    // An accepted reply. A value that did not arrive is not judged, nor a channel outside
    // `driven` (bit n-1 for channel n): a channel the device does not drive reads 0 by design.
    void Take(const Reading& reading, AlarmEvents& out, std::uint16_t driven = 0xFFFF);
    // A failed poll is a tick; a Stop ends the judging of silence (and of delays begun) until
    // the next Start or reading.
    void TakeGap(const Gap& gap, AlarmEvents& out);
    // Time passes without a reading: the device may have gone silent.
    void Tick(std::chrono::steady_clock::time_point when,
              std::chrono::system_clock::time_point wall, AlarmEvents& out);
    // The operator has seen every raised alarm: each is acknowledged, and a latched one whose
    // value is back inside clears.
    void Acknowledge(std::chrono::system_clock::time_point wall, AlarmEvents& out);
    // The channel was switched off: as a reading that finds it not driven, now, so a latched
    // alarm clears at the acknowledgement and the channel driven again is judged afresh.
    void Undrive(int channel, std::chrono::system_clock::time_point wall, AlarmEvents& out);

    // New limits, judged from the next reading: an alarm stands as it is where the quantity is
    // still limited, and clears where it no longer is (and the device's silence, when no longer
    // watched).
    void Reconfigure(const LimitsConfig& config, std::chrono::system_clock::time_point wall,
                     AlarmEvents& out);
    const LimitsConfig& Config() const { return config_; }

    AlarmState StateOf(int channel, Quantity q) const;
    AlarmState VerdictOf(int channel) const;  // the worst of the channel's three
    bool DeviceSilent() const { return silent_; }
    // The whole device: kFail while it is silent.
    AlarmState DeviceState() const {
        return {silent_ ? AlarmLevel::kFail : AlarmLevel::kOk, silent_ && silent_acknowledged_};
    }

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    // One channel's quantity.
    struct Cell {
        AlarmLevel raised = AlarmLevel::kOk;  // the alarm standing, latched or not
        AlarmLevel live = AlarmLevel::kOk;    // what the value says, its delay served
        bool acknowledged = false;
        // Since when the value has been at least at warning, at least at fail.
        std::optional<SteadyTime> warning_since;
        std::optional<SteadyTime> fail_since;
        double value = 0;                                 // the last value judged
        AlarmEvent::Side side = AlarmEvent::Side::kNone;  // the band crossed by the alarm
        double limit = 0;
        bool undriven = false;  // its channel was not driven at the last reading
    };

    void Undriven(int series, std::chrono::system_clock::time_point wall, AlarmEvents& out);
    void Judge(int series, double value, SteadyTime when,
               std::chrono::system_clock::time_point wall, AlarmEvents& out);
    AlarmLevel LevelWithHysteresis(const Limit& limit, const Cell& cell, double value) const;
    static AlarmLevel Delayed(Cell& cell, AlarmLevel now, SteadyTime when,
                              std::chrono::milliseconds delay);
    void Enter(int series, AlarmLevel level, std::chrono::system_clock::time_point wall,
               AlarmEvents& out);
    bool Latched(int series) const;
    AlarmEvent EventOf(int series, AlarmEvent::Entered entered,
                       std::chrono::system_clock::time_point wall) const;

    LimitsConfig config_;
    std::array<Cell, kSeries> cells_{};
    std::optional<SteadyTime> last_reply_;  // counting silence from here; none while stopped
    bool silent_ = false;
    bool silent_acknowledged_ = false;
};

}  // namespace core
