// SPDX-License-Identifier: MIT
#include "device/Led_driver.h"

#include <algorithm>
#include <array>

#include "device/frame.h"
#include "device/serial_port.h"

namespace {
// Runs each exchange with the LED driver as one blocking round trip: build a frame, send it,
// collect what arrived. Send flushes old input and waits out the reply window before it returns,
// so Receive follows it directly. Command judges only the acknowledgement, while ReadStatus checks
// the length, decodes the reply and keeps its method and bias words in the object.
constexpr std::size_t kCommandReplySize = 30;
constexpr std::size_t kStatusReplySize = 100;
}  // namespace

LED_Driver::LED_Driver(std::uint16_t port, serial::Library& library)
    : comm(std::make_unique<SerialComm>(port, library)) {
    comm->SetLine(serial::kBaud9600, serial::kMode8N1, 0, 0);
}

LED_Driver::~LED_Driver() = default;

bool LED_Driver::Command(std::uint8_t code, std::int16_t value) {
    const auto request = frame::build(code, value);
    comm->Send(request.data(), static_cast<std::int32_t>(request.size()));

    // Zeroed, so a reply too short to reach byte 1, or none at all, reads as not acknowledged.
    std::array<std::uint8_t, kCommandReplySize> buffer{};
    std::int32_t count = 0;
    comm->Receive(buffer.data(), buffer.size(), &count);
    // The zero fill can pass for neither form of acknowledgement: ACK is 6, and an echoed code is
    // at least 16.
    return frame::acknowledges(code, buffer);
}

bool LED_Driver::ReadStatus(Readings& readings) {
    // Cleared, so the part of a reply that did not arrive never reads as leftovers.
    std::array<std::uint8_t, kStatusReplySize> buffer{};
    const auto request = frame::build(frame::kStatus, static_cast<std::int16_t>(0xFFFF));
    comm->Send(request.data(), static_cast<std::int32_t>(request.size()));

    std::int32_t count = 0;
    // The count is of bytes waiting and may exceed the 100 that are read; 87 is refused, 88
    // accepted.
    if (!comm->Receive(buffer.data(), buffer.size(), &count) ||
        count < static_cast<std::int32_t>(frame::kStatusMinimum)) {
        return false;
    }
    const frame::Status status =
        frame::decode_status(std::span<const std::uint8_t>(buffer).first<frame::kStatusEnd>());
    replyWord6 = status.method;
    replyWord8 = status.bias;
    readings.volts = status.volts;
    readings.currents = status.currents;
    readings.powers = status.powers;
    // With 89 bytes, powers[11] is a real low byte under a zero high byte, so only this flag tells
    // it from a measured value.
    readings.last_power_missing = count < static_cast<std::int32_t>(frame::kStatusEnd);
    return true;
}

bool LED_Driver::ReadStatus(std::span<std::int16_t, 12> volts, std::span<std::int16_t, 12> currents,
                            std::span<std::int16_t, 12> powers) {
    Readings readings;
    if (!ReadStatus(readings)) {
        return false;
    }
    std::copy(readings.volts.begin(), readings.volts.end(), volts.begin());
    std::copy(readings.currents.begin(), readings.currents.end(), currents.begin());
    std::copy(readings.powers.begin(), readings.powers.end(), powers.begin());
    return true;
}
