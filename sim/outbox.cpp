// SPDX-License-Identifier: MIT
#include "sim/outbox.h"

#include <algorithm>

namespace sim {

// Schedules replies on one simulated line. A pushed reply starts after the latency or when the one
// before it ends, whichever is later; due offers the unsent bytes of the front reply whose time
// has come, and the caller confirms what it wrote through written, which retires a finished reply.
void Outbox::push(Clock::time_point now, std::vector<std::uint8_t> bytes, bool burst) {
    if (bytes.empty()) {
        return;
    }
    Clock::time_point start = now + latency_;
    if (!chunks_.empty()) {
        start = std::max(start, chunks_.back().end());  // one line: replies never overlap
    }
    const auto per_byte = burst ? std::chrono::nanoseconds::zero() : byte_time_;
    chunks_.push_back({start, per_byte, std::move(bytes)});
}

std::span<const std::uint8_t> Outbox::due(Clock::time_point now) const {
    if (chunks_.empty() || now < chunks_.front().start) {
        return {};
    }
    const Chunk& c = chunks_.front();
    std::size_t arrived = c.bytes.size();
    if (c.per_byte.count() > 0) {
        // Counts whole byte times only: 2.5 ms after the start at 1.04 ms a byte, two bytes have
        // arrived.
        arrived = std::min<std::size_t>(arrived, (now - c.start) / c.per_byte);
    }
    return std::span(c.bytes).subspan(c.sent, arrived - std::min(arrived, c.sent));
}

void Outbox::written(std::size_t count) {
    if (chunks_.empty()) {
        return;
    }
    Chunk& c = chunks_.front();
    c.sent = std::min(c.bytes.size(), c.sent + count);
    if (c.sent == c.bytes.size()) {
        chunks_.pop_front();
    }
}

std::size_t Outbox::clear() {
    std::size_t dropped = 0;
    for (const Chunk& c : chunks_) dropped += c.bytes.size() - c.sent;
    chunks_.clear();
    return dropped;
}

std::optional<Outbox::Clock::time_point> Outbox::next_due() const {
    if (chunks_.empty()) {
        return std::nullopt;
    }
    const Chunk& c = chunks_.front();
    // The first byte falls due one byte time after the start; a burst, with no byte time, at the
    // start itself.
    return c.start + c.per_byte * (c.sent + 1);
}

}  // namespace sim
