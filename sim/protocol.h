// SPDX-License-Identifier: MIT
// The device's side of the wire: byte values, request codes and the replies it sends.
// Written apart from the panel's driver (device/) on purpose and sharing no code with it: the
// simulator is the driver's oracle, and a mistake shared by both ends would pass for right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;

inline constexpr std::size_t kRequestSize = 5;  // STX, code, value low, value high, ETX
inline constexpr int kChannels = 12;

// Request codes.
inline constexpr std::uint8_t kSetMethod = 1;  // 0 ACC, 1 APC
inline constexpr std::uint8_t kSetAccBias = 3;
inline constexpr std::uint8_t kSetApcBias = 5;
inline constexpr std::uint8_t kSetMask = 6;    // bit n-1 drives channel n
inline constexpr std::uint8_t kInit = 7;       // value 1
inline constexpr std::uint8_t kStatus = 0x10;  // value 0xFFFF

enum class Method : std::uint8_t { acc = 0, apc = 1 };

// What one channel reports.
struct Reading {
    std::int16_t mv = 0;
    std::int16_t ma = 0;
    std::int16_t mw = 0;
    friend bool operator==(const Reading&, const Reading&) = default;
};
using Readings = std::array<Reading, kChannels>;

// Status reply layout (little-endian words).
namespace status_layout {
inline constexpr std::size_t kLength = 2;  // whole reply, bytes
inline constexpr std::size_t kFlags = 4;   // bit 0 initialised, bit 1 a channel at compliance
inline constexpr std::size_t kChannelCount = 5;
inline constexpr std::size_t kMethod = 6;  // 0 ACC, 1 APC
inline constexpr std::size_t kBias = 8;    // bias of the method in force, as sent
inline constexpr std::size_t kMask = 10;
inline constexpr std::size_t kCompliance = 12;   // channels held at the compliance voltage
inline constexpr std::size_t kSequence = 14;     // status replies sent so far, wrapping
inline constexpr std::size_t kTemperature = 16;  // hottest LED junction, 0.1 degC
inline constexpr std::size_t kVolts = 18;        // mV, channel 1 first
inline constexpr std::size_t kCurrents = 42;     // mA
inline constexpr std::size_t kPowers = 66;       // mW
inline constexpr std::size_t kChecksum = 90;     // 8-bit sum of bytes 1..89
inline constexpr std::size_t kEnd = 91;          // ETX
inline constexpr std::size_t kSize = 92;
}  // namespace status_layout

struct Status {
    bool initialised = false;
    Method method = Method::acc;
    std::int16_t bias = 0;
    std::uint16_t mask = 0;
    std::uint16_t compliance = 0;
    std::uint16_t sequence = 0;
    std::int16_t temperature_decidegrees = 0;
    Readings readings{};
};

// Short replies to a command: STX, ACK or NAK, the request's code, ETX.
std::vector<std::uint8_t> encode_ack(std::uint8_t code);
std::vector<std::uint8_t> encode_nak(std::uint8_t code);

std::vector<std::uint8_t> encode_status(const Status& status);

}  // namespace sim
