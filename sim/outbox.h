// SPDX-License-Identifier: MIT
// Replies waiting for the line. Each starts after the response latency and goes out at the
// pace a 9600-baud UART delivers it: a byte reaches the other end one byte time after the
// previous one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class Outbox {
public:
    using Clock = std::chrono::steady_clock;
    // Start bit, 8 data bits, stop bit at 9600 baud.
    static constexpr std::chrono::nanoseconds kByteTime{1'041'667};

    // A byte time of zero sends every reply at once.
    Outbox(std::chrono::nanoseconds latency, std::chrono::nanoseconds byte_time)
        : latency_(latency), byte_time_(byte_time) {}

    // Queues a reply to a request that arrived at `now`; a burst ignores the byte time.
    void push(Clock::time_point now, std::vector<std::uint8_t> bytes, bool burst = false);

    // Bytes whose time has come and that are not yet written.
    std::span<const std::uint8_t> due(Clock::time_point now) const;
    void written(std::size_t count);

    // Drops every byte not yet written, of a reply under way too; returns how many.
    std::size_t clear();

    // When the next byte falls due; none when nothing waits.
    std::optional<Clock::time_point> next_due() const;

private:
    struct Chunk {
        Clock::time_point start;
        std::chrono::nanoseconds per_byte;
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        Clock::time_point end() const { return start + per_byte * bytes.size(); }
    };

    std::chrono::nanoseconds latency_;
    std::chrono::nanoseconds byte_time_;
    std::deque<Chunk> chunks_;
};

}  // namespace sim
