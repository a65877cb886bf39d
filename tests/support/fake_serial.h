// SPDX-License-Identifier: MIT
// A stand-in for the serial library layer: records every call and serves scripted replies,
// so tests see exactly what went to the line and can play any device behaviour.
//
// The panel calls it from its device thread. The calls and the accessors below are safe from
// any thread; the public fields are for setting up, while nothing is queued or on the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/serial_port.h"

namespace fake {

using Bytes = std::vector<std::uint8_t>;

struct Call {
    std::string op;  // "open", "close", "set_line", "flush", "write", "input_count", "read", "pause"
    std::uint16_t port = 0;
    std::vector<long> args;  // the integer arguments after the port
    Bytes data;              // bytes written, or bytes handed out by read
};

class SerialLine final : public serial::Library {
public:
    // What open and set_line return.
    int open_result = serial::kOk;
    int set_line_result = serial::kOk;

    // Replies the device gives, one per write, in order; an empty deque means silence.
    std::deque<Bytes> replies;
    // When set, input_count reports this instead of the queued byte count (e.g. a line error).
    std::optional<int> forced_count;
    // When set, pause sleeps this long instead of returning at once: the reply window as the
    // real line takes it, or a device slower than that.
    std::optional<std::chrono::milliseconds> sleep;

    std::vector<Call> calls;

    // Bytes waiting to be read right now.
    Bytes input;

    int open(std::uint16_t port) override;
    int close(std::uint16_t port) override;
    int set_line(std::uint16_t port, int baud_code, int mode) override;
    int flush(std::uint16_t port, int direction) override;
    int write(std::uint16_t port, const std::uint8_t* data, int count) override;
    int input_count(std::uint16_t port) override;
    int read(std::uint16_t port, std::uint8_t* buffer, int count) override;
    void pause(std::chrono::milliseconds duration) override;

    // Every frame written, in order.
    std::vector<Bytes> writes() const;
    // The names of the calls, in order.
    std::vector<std::string> ops() const;
    void clear_calls();

private:
    void record(Call call);
    mutable std::mutex mutex_;
};

// An acknowledgement as the device sends it, and a status reply of `size` bytes carrying
// the given readings (mV, mA, mW) in their places.
Bytes ack(std::uint8_t code);
Bytes nak(std::uint8_t code);
Bytes status_reply(const std::int16_t (&volts)[12], const std::int16_t (&currents)[12],
                   const std::int16_t (&powers)[12], std::size_t size = 92);

}  // namespace fake
