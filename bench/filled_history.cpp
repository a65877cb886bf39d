// SPDX-License-Identifier: MIT
#include "bench/filled_history.h"

#include <cmath>

namespace bench {

void Polls::AddTo(core::History& history) {
    Readings r;
    // One swing of the sine takes 2π * 5000, about 31416 polls, or some 4.4 hours at 500 ms each.
    const double drift = std::sin(count_ / 5000.0);
    for (int c = 0; c < 12; ++c) {
        // The unsigned product wraps modulo 2^32, and the top four bits, 0 to 15, less 8 give a
        // jitter of -8 to 7, shared by the channel's three readings.
        noise_ = noise_ * 1664525u + 1013904223u;
        const int jitter = static_cast<int>(noise_ >> 28) - 8;
        r.currents[c] = static_cast<std::int16_t>(350 + c + 20 * drift + jitter);
        r.volts[c] = static_cast<std::int16_t>(3312 + 7 * c + 30 * drift + jitter);
        r.powers[c] = static_cast<std::int16_t>(1159 + 11 * c + 60 * drift + jitter);
    }
    history.Add(kHistoryStart + count_ * kPoll, r);
    ++count_;
}

void Polls::AddTo(core::History& history, int count) {
    for (int i = 0; i < count; ++i) AddTo(history);
}

std::unique_ptr<core::History> FilledHistory(int replies, Polls* polls) {
    auto history = std::make_unique<core::History>();
    // Without a caller's generator, a fresh one starts at poll 0, so equal counts give equal
    // histories.
    Polls own;
    (polls != nullptr ? *polls : own).AddTo(*history, replies);
    return history;
}

}  // namespace bench
