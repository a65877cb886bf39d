// SPDX-License-Identifier: MIT
// Histories for the trend benchmarks: a poll every 500 ms, fed straight into core::History.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/history.h"

namespace bench {

inline const core::History::Time kHistoryStart(std::chrono::seconds(1797400800));
inline constexpr std::chrono::milliseconds kPoll{500};
inline constexpr int kMinuteOfPolls = 120;
inline constexpr int kDayOfPolls = 24 * 7200;

// Polls from kHistoryStart on, one every 500 ms; the readings drift slowly and carry a little
// noise, as the simulator's.
class Polls {
public:
    // Adds the next poll's reading.
    void AddTo(core::History& history);
    // Adds the next `count`.
    void AddTo(core::History& history, int count);

private:
    int count_ = 0;
    std::uint32_t noise_ = 1;
};

// A history of `replies` polls; `polls` goes on from there when given.
std::unique_ptr<core::History> FilledHistory(int replies, Polls* polls = nullptr);

}  // namespace bench
