// SPDX-License-Identifier: MIT
// The LED driver's wire format as pure functions on bytes: building command frames,
// judging acknowledgements, unpacking the status reply.
//
// The simulator (sim/protocol.h) speaks the same format from the device's side with code of its
// own, on purpose: it is the oracle this driver is tested against, so the two share no code,
// only the names of the fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace frame {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::size_t kFrameSize = 5;

// Command codes.
inline constexpr std::uint8_t kMethod = 1;  // 0 ACC, 1 APC
inline constexpr std::uint8_t kAccBias = 3;
inline constexpr std::uint8_t kApcBias = 5;
inline constexpr std::uint8_t kChannels = 6;  // mask, bit n-1 for channel n
inline constexpr std::uint8_t kInit = 7;
inline constexpr std::uint8_t kStatus = 0x10;  // value 0xFFFF

inline constexpr int kChannelCount = 12;

// STX, code, value low byte, value high byte, ETX.
std::array<std::uint8_t, kFrameSize> build(std::uint8_t code, std::int16_t value);

// A reply acknowledges codes below 16 (the code taken as signed 8-bit) with ACK in
// byte 1, and codes 16..127 by echoing the code in byte 1.
bool acknowledges(std::uint8_t code, std::span<const std::uint8_t> reply);

// Status reply layout: little-endian 16-bit words.
inline constexpr std::size_t kStatusMinimum = 88;   // shorter replies are refused
inline constexpr std::size_t kMethodOffset = 6;     // the method in force, 0 ACC, 1 APC
inline constexpr std::size_t kBiasOffset = 8;       // the bias of that method, as sent
inline constexpr std::size_t kVoltsOffset = 18;     // mV, channel 1 first
inline constexpr std::size_t kCurrentsOffset = 42;  // mA
inline constexpr std::size_t kPowersOffset = 66;    // mW
inline constexpr std::size_t kStatusEnd = 90;

std::int16_t word_at(std::span<const std::uint8_t> bytes, std::size_t offset);

struct Status {
    std::int16_t method;                               // bytes 6-7
    std::int16_t bias;                                 // bytes 8-9
    std::array<std::int16_t, kChannelCount> volts;     // mV
    std::array<std::int16_t, kChannelCount> currents;  // mA
    std::array<std::int16_t, kChannelCount> powers;    // mW
};

// Unpacks a reply of at least kStatusEnd bytes.
Status decode_status(std::span<const std::uint8_t, kStatusEnd> reply);

}  // namespace frame
