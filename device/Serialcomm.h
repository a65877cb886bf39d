// SPDX-License-Identifier: MIT
// One serial port for the lifetime of the object: configure the line, send a block,
// collect what came back. Results are plain flags; nothing here throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/serial_port.h"

class SerialComm {
public:
    // The pause after every write: the device answers within it, and nothing else
    // tells where its reply ends.
    static constexpr std::chrono::milliseconds kReplyWindow{200};
    // A reply larger than this is not a reply but noise: it is discarded unread.
    static constexpr std::int32_t kMaxReply = 1024;

    // Opens the port (port 0 means 1) through `library`. A failed open is not reported here:
    // the object lives on, and each exchange tries the port again first.
    explicit SerialComm(std::uint16_t port, serial::Library& library = serial::system_library());
    ~SerialComm();
    SerialComm(const SerialComm&) = delete;
    SerialComm& operator=(const SerialComm&) = delete;

    // ORs the three mode codes into the line mode and applies it with the baud code.
    bool SetLine(std::int32_t baud, std::int32_t mode1, std::int32_t mode2, std::int32_t mode3);

    // Tries a port that is not open once more, then flushes both directions, writes `count`
    // bytes and waits out the reply window. False, without writing or waiting, when `data` is
    // null.
    bool Send(const std::uint8_t* data, std::int32_t count);

    // Stores the number of bytes waiting through `count`, then reads them into `buffer`,
    // at most `capacity` of them. False when nothing or more than kMaxReply bytes are
    // waiting (both directions are then flushed), when the line reports an error, or when the
    // read brings fewer bytes than were counted (the line went away in between).
    bool Receive(std::uint8_t* buffer, std::size_t capacity, std::int32_t* count);

    std::uint16_t Port() const { return port; }
    std::int32_t Mode() const { return mode; }
    // Why the port is not open ("cannot open /dev/ttyS1: no such device"); empty while it is.
    std::string Problem() const;
    // The line went away while open and is not back yet.
    bool HungUp() const { return line->status().state == serial::State::kHungUp; }

private:
    std::uint16_t port;
    std::int32_t mode;
    std::unique_ptr<serial::Port> line;  // the port as this object holds it
    serial::Library& lib;                // what the port is reached through, and its sleep
};
