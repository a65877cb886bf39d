// SPDX-License-Identifier: MIT
#include "bench/instant_line.h"

#include <algorithm>
#include <cstring>

#include "device/frame.h"

namespace bench {

namespace {
// Stores the low byte first: 3312 (0x0CF0) becomes F0 0C. The caller must keep offset + 1 inside
// the vector.
void put_word(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}
}  // namespace

std::vector<std::uint8_t> status_reply(const std::array<std::int16_t, 12>& volts,
                                       const std::array<std::int16_t, 12>& currents,
                                       const std::array<std::int16_t, 12>& powers) {
    // Bytes that nothing below sets stay 0.
    std::vector<std::uint8_t> bytes(92, 0);
    bytes[0] = frame::kStx;
    bytes[1] = frame::kStatus;
    put_word(bytes, 2, 92);
    for (int i = 0; i < 12; ++i) {
        put_word(bytes, frame::kVoltsOffset + 2 * i, volts[i]);
        put_word(bytes, frame::kCurrentsOffset + 2 * i, currents[i]);
        put_word(bytes, frame::kPowersOffset + 2 * i, powers[i]);
    }
    bytes[91] = frame::kEtx;
    return bytes;
}

// Drops whatever part of the last reply is still unread.
int InstantLine::flush(int) {
    pending_.clear();
    return serial::kOk;
}

// Builds the whole reply during the write, so input_count() and read() see it at once; an unread
// earlier reply is replaced, not queued.
int InstantLine::write(const std::uint8_t* data, int count) {
    if (count >= 2 && data[1] == frame::kStatus) {
        if (changing) {
            // Wrapping from 999 to 0 still changes every reading and keeps the largest voltage at
            // 3312 + 77 + 999 = 4388, well within 16 bits.
            step_ = static_cast<std::int16_t>((step_ + 1) % 1000);
        }
        std::array<std::int16_t, 12> volts{}, currents{}, powers{};
        for (int i = 0; i < 12; ++i) {
            volts[i] = static_cast<std::int16_t>(3312 + 7 * i + step_);
            currents[i] = static_cast<std::int16_t>(350 + i + step_);
            powers[i] = static_cast<std::int16_t>(1159 + 11 * i + step_);
        }
        pending_ = status_reply(volts, currents, powers);
    } else {
        // The acknowledgement echoes the request's second byte, or 0 when the write was too short
        // to have one.
        pending_ = {frame::kStx, frame::kAck, count >= 2 ? data[1] : std::uint8_t{0}, frame::kEtx};
    }
    return count;
}

// Takes at most what is pending and leaves the rest for the next call; with nothing pending it
// returns 0 without waiting.
int InstantLine::read(std::uint8_t* buffer, int count) {
    const int n = std::min(count, static_cast<int>(pending_.size()));
    std::memcpy(buffer, pending_.data(), static_cast<std::size_t>(n));
    pending_.erase(pending_.begin(), pending_.begin() + n);
    return n;
}

}  // namespace bench
