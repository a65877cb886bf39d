// SPDX-License-Identifier: MIT
#include "run/run_record.h"

#include <algorithm>

namespace run {

// Keeps the figures of a run for its driven channels as readings, gaps and alarm events come in.
// Take adds the values that arrived to the channel's spreads, TakeGap counts failed polls, and
// Note raises a channel's worst level and fixes when it first warned and failed. AnyFailed and
// Tally look only at those worst levels, so they rest on the alarm events and not on the measured
// values.
void Spread::Add(double value) {
    min = std::min(min, value);
    max = std::max(max, value);
    sum += value;
    ++count;
}

void RunRecord::Take(const core::Reading& reading, std::uint16_t now_driven) {
    ++readings_;
    // Set for every reading, even when no channel is measured, because the runner judges from it
    // whether the device still answers.
    last_reply_ = reading.when;
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        if (!Driven(channel) || ((now_driven >> (channel - 1)) & 1U) == 0) continue;
        for (int q = 0; q < 3; ++q) {
            const int series = core::SeriesOf(static_cast<core::Quantity>(q), channel - 1);
            if (!reading.Arrived(series)) continue;  // never counted as a 0
            channels_[static_cast<std::size_t>(channel - 1)]
                .quantities[static_cast<std::size_t>(q)]
                .Add(reading.values[static_cast<std::size_t>(series)]);
        }
    }
}

void RunRecord::TakeGap(const core::Gap& gap) {
    if (gap.cause == core::Gap::Cause::kFailedPoll) ++failed_polls_;
}

void RunRecord::Note(const core::AlarmEvent& event) {
    using Entered = core::AlarmEvent::Entered;
    // The range is checked first, since the channel is then used as a shift and as an index.
    if (event.channel < 1 || event.channel > core::kChannels || !Driven(event.channel)) return;
    ChannelRecord& record = channels_[static_cast<std::size_t>(event.channel - 1)];
    if (event.entered == Entered::kWarning) {
        // The maximum keeps a channel that has failed at kFail when it later enters a warning.
        record.worst = std::max(record.worst, core::AlarmLevel::kWarning);
        if (!record.first_warning) record.first_warning = event.wall;
    } else if (event.entered == Entered::kFail) {
        record.worst = core::AlarmLevel::kFail;
        if (!record.first_fail) record.first_fail = event.wall;
    }
}

bool RunRecord::AnyFailed() const {
    return std::any_of(channels_.begin(), channels_.end(), [](const ChannelRecord& channel) {
        return channel.worst == core::AlarmLevel::kFail;
    });
}

std::array<int, 3> RunRecord::Tally() const {
    std::array<int, 3> tally{};
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        if (Driven(channel)) ++tally[static_cast<std::size_t>(Channel(channel).worst)];
    }
    return tally;
}

}  // namespace run
