// SPDX-License-Identifier: MIT
// A stand-in for the serial library layer: records every call and serves scripted replies,
// so tests see exactly what went to the line and can play any device behaviour.
//
// The panel calls it from its device thread. The calls and the accessors below are safe from
// any thread; the public fields are for setting up, while nothing is queued or on the line.
#pragma once

#include <chrono>
#include <condition_variable>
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
    std::string op;  // "open", "close", "set_line", "flush", "write", "input_count", "read",
                     // "pause", "reconnect"
    std::uint16_t port = 0;
    std::vector<long> args;  // the integer arguments after the port
    Bytes data;              // bytes written, or bytes handed out by read
};

// Ports opened on it record their calls here, with their port number; destroying one records
// "close".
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
    // While held, pause waits until Release (a minute at most) before its sleep: an exchange
    // stays on the line until the test has done what must happen while it is there, however
    // slowly the machine runs. Hold before the exchange starts; Release before the end.
    void Hold();
    void Release();

    // When set, read hands out at most this many bytes (a line that went away between the
    // count and the read).
    std::optional<int> read_limit;
    // What status() says of the ports; "reconnect" is recorded only while it is not open.
    serial::Status port_status;

    std::vector<Call> calls;

    // Bytes waiting to be read right now.
    Bytes input;

    std::unique_ptr<serial::Port> open(std::uint16_t port, int* result) override;
    void pause(std::chrono::milliseconds duration) override;

    // What the ports do, for the port objects open() hands out.
    int close(std::uint16_t port);
    int reconnect(std::uint16_t port);
    int set_line(std::uint16_t port, int baud_code, int mode);
    int flush(std::uint16_t port, int direction);
    int write(std::uint16_t port, const std::uint8_t* data, int count);
    int input_count(std::uint16_t port);
    int read(std::uint16_t port, std::uint8_t* buffer, int count);
    serial::Status status(std::uint16_t port) const;

    // Every frame written, in order.
    std::vector<Bytes> writes() const;
    // The names of the calls, in order.
    std::vector<std::string> ops() const;
    void clear_calls();

private:
    void record(Call call);
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

// An acknowledgement as the device sends it, and a status reply of `size` bytes carrying
// the given readings (mV, mA, mW) in their places.
Bytes ack(std::uint8_t code);
Bytes nak(std::uint8_t code);
Bytes status_reply(const std::int16_t (&volts)[12], const std::int16_t (&currents)[12],
                   const std::int16_t (&powers)[12], std::size_t size = 92);

}  // namespace fake
