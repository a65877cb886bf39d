// SPDX-License-Identifier: MIT
#include "device/frame.h"

namespace frame {

// Turns codes and signed values into command frames, and reply bytes back into signed values. Both
// directions put the low byte first, so word_at undoes the split made here: -2 travels as FE FF.
// word_at does not check its offset.
std::array<std::uint8_t, kFrameSize> build(std::uint8_t code, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    return {kStx, code, static_cast<std::uint8_t>(bits & 0xFF),
            static_cast<std::uint8_t>(bits >> 8), kEtx};
}

bool acknowledges(std::uint8_t code, std::span<const std::uint8_t> reply) {
    if (reply.size() < 2) {
        return false;
    }
    // Codes from 0x80 up turn negative here, so they expect ACK, not an echo.
    const auto signed_code = static_cast<std::int8_t>(code);
    if (signed_code < 16) {
        return reply[1] == kAck;
    }
    return reply[1] == code;
}

std::int16_t word_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

Status decode_status(std::span<const std::uint8_t, kStatusEnd> reply) {
    Status s{};
    s.method = word_at(reply, kMethodOffset);
    s.bias = word_at(reply, kBiasOffset);
    for (int i = 0; i < kChannelCount; ++i) {
        s.volts[i] = word_at(reply, kVoltsOffset + 2 * i);
        s.currents[i] = word_at(reply, kCurrentsOffset + 2 * i);
        // Channel 12 takes bytes 88 and 89, the last before kStatusEnd.
        s.powers[i] = word_at(reply, kPowersOffset + 2 * i);
    }
    return s;
}

}  // namespace frame
