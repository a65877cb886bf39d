// SPDX-License-Identifier: MIT
// The 12-channel LED driver at the far end of the serial line.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "device/Serialcomm.h"
#include "device/readings.h"

class LED_Driver {
public:
    // Opens the port through `library` and sets the line to 9600 baud, 8 data bits, no
    // parity, 1 stop bit.
    explicit LED_Driver(std::uint16_t port, serial::Library& library = serial::system_library());
    ~LED_Driver();
    LED_Driver(const LED_Driver&) = delete;
    LED_Driver& operator=(const LED_Driver&) = delete;

    // Sends one command frame; true when the device acknowledged it.
    bool Command(std::uint8_t code, std::int16_t value);

    // Requests the status reply and unpacks the readings of the 12 channels. On false
    // `readings` is left untouched.
    bool ReadStatus(Readings& readings);

    // The same into three arrays.
    bool ReadStatus(std::span<std::int16_t, 12> volts,     // mV
                    std::span<std::int16_t, 12> currents,  // mA
                    std::span<std::int16_t, 12> powers);   // mW

    // Why the port is not open, for the operator; empty while it is.
    std::string PortProblem() const { return comm->Problem(); }
    // The port went away while open and has not been reopened yet.
    bool PortHungUp() const { return comm->HungUp(); }

private:
    std::unique_ptr<SerialComm> comm;
    std::int16_t replyWord8 = 0;  // the bias (bytes 8-9) of the last accepted status reply
    std::int16_t replyWord6 = 0;  // the method (bytes 6-7) of the last accepted status reply
};
