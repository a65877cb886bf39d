// SPDX-License-Identifier: MIT
// The account of a run that its verdict and report are made of: per channel the worst alarm it
// entered and when it first warned and failed, the minimum, maximum and mean of its three
// quantities, and the counts of polls. It takes the readings on the run's own thread (the one the
// panel delivers to), so nothing in it is shared.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/limits.h"
#include "core/reading.h"
#include "core/reading_consumer.h"

namespace run {

// One quantity's values over the run.
struct Spread {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;
    std::uint64_t count = 0;
    void Add(double value);
    double Mean() const { return count == 0 ? 0 : sum / static_cast<double>(count); }
};

struct ChannelRecord {
    core::AlarmLevel worst = core::AlarmLevel::kOk;  // the worst alarm entered
    std::optional<std::chrono::system_clock::time_point> first_warning;
    std::optional<std::chrono::system_clock::time_point> first_fail;
    std::array<Spread, 3> quantities;  // by core::Quantity
};

class RunRecord {
public:
    // `driven`: bit n-1 for channel n; only those are judged and measured.
    explicit RunRecord(std::uint16_t driven) : driven_(driven) {}

    // An accepted reply, on the run's thread; `now_driven` are the channels driven when it came
    // (a channel the limits switched off reads 0 by design, and is not measured from then on).
    void Take(const core::Reading& reading, std::uint16_t now_driven);
    // A failed poll (a Stop's gap is not one).
    void TakeGap(const core::Gap& gap);
    // An alarm's change of state, as the limits told it.
    void Note(const core::AlarmEvent& event);

    const ChannelRecord& Channel(int channel) const {
        return channels_[static_cast<std::size_t>(channel - 1)];
    }
    bool Driven(int channel) const { return (driven_ >> (channel - 1)) & 1U; }
    bool AnyFailed() const;
    // Driven channels by their worst level so far: ok, warning, fail.
    std::array<int, 3> Tally() const;

    std::uint64_t Readings() const { return readings_; }
    std::uint64_t FailedPolls() const { return failed_polls_; }
    std::uint64_t Polls() const { return readings_ + failed_polls_; }
    // The device came back and was set up again.
    void CountSetUpAgain() { ++set_ups_again_; }
    std::uint64_t SetUpsAgain() const { return set_ups_again_; }
    // When the last reply was accepted, on the steady clock; none yet.
    std::optional<std::chrono::steady_clock::time_point> LastReply() const { return last_reply_; }

    // A consumer of the panel's readings that keeps this record, on the window's lane.
    class Feed final : public core::ReadingConsumer {
    public:
        // `driven`: the channels driven now (the panel's mask), asked when each reading comes.
        Feed(RunRecord& record, std::function<std::uint16_t()> driven)
            : record_(record), driven_(std::move(driven)) {}
        Lane TakesOn() const override { return Lane::kWindowThread; }
        std::string Name() const override { return "the run's record"; }
        void Take(const core::Reading& reading) override { record_.Take(reading, driven_()); }
        void TakeGap(const core::Gap& gap) override { record_.TakeGap(gap); }

    private:
        RunRecord& record_;
        std::function<std::uint16_t()> driven_;
    };

private:
    std::uint16_t driven_;
    std::array<ChannelRecord, core::kChannels> channels_{};
    std::uint64_t readings_ = 0;
    std::uint64_t failed_polls_ = 0;
    std::uint64_t set_ups_again_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_reply_;
};

}  // namespace run
