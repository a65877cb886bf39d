// SPDX-License-Identifier: MIT
#include "device/Led_driver.h"

#include <algorithm>
#include <array>

#include "device/frame.h"
#include "device/serial_port.h"

namespace {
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
    return frame::acknowledges(code, buffer);
}

bool LED_Driver::ReadStatus(std::span<std::int16_t, 12> volts, std::span<std::int16_t, 12> currents,
                            std::span<std::int16_t, 12> powers) {
    // Cleared, so the last power word of an 88- or 89-byte reply reads as 0, never as leftovers.
    std::array<std::uint8_t, kStatusReplySize> buffer{};
    const auto request = frame::build(frame::kStatus, static_cast<std::int16_t>(0xFFFF));
    comm->Send(request.data(), static_cast<std::int32_t>(request.size()));

    std::int32_t count = 0;
    if (!comm->Receive(buffer.data(), buffer.size(), &count) ||
        count < static_cast<std::int32_t>(frame::kStatusMinimum)) {
        return false;
    }
    const frame::Status status =
        frame::decode_status(std::span<const std::uint8_t>(buffer).first<frame::kStatusEnd>());
    replyWord6 = status.method;
    replyWord8 = status.bias;
    std::copy(status.volts.begin(), status.volts.end(), volts.begin());
    std::copy(status.currents.begin(), status.currents.end(), currents.begin());
    std::copy(status.powers.begin(), status.powers.end(), powers.begin());
    return true;
}
