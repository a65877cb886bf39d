// SPDX-License-Identifier: MIT
#include "sim/protocol.h"

#include <numeric>

namespace sim {
namespace {

// Builds the frames the device sends back: four-byte ACK and NAK replies, and a fixed-size status
// reply filled in by offset. Words go low byte first whatever the host's byte order, and signed
// values pass through a cast to unsigned, so -2 goes out as FE FF.
void put_word(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t word) {
    out[offset] = static_cast<std::uint8_t>(word & 0xFF);
    out[offset + 1] = static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

std::vector<std::uint8_t> encode_ack(std::uint8_t code) { return {kStx, kAck, code, kEtx}; }

std::vector<std::uint8_t> encode_nak(std::uint8_t code) { return {kStx, kNak, code, kEtx}; }

std::vector<std::uint8_t> encode_status(const Status& status) {
    namespace at = status_layout;
    std::vector<std::uint8_t> out(at::kSize, 0);
    out[0] = kStx;
    out[1] = kStatus;
    put_word(out, at::kLength, at::kSize);
    out[at::kFlags] =
        static_cast<std::uint8_t>((status.initialised ? 1 : 0) | (status.compliance != 0 ? 2 : 0));
    out[at::kChannelCount] = kChannels;
    put_word(out, at::kMethod, static_cast<std::uint16_t>(status.method));
    put_word(out, at::kBias, static_cast<std::uint16_t>(status.bias));
    put_word(out, at::kMask, status.mask);
    put_word(out, at::kCompliance, status.compliance);
    put_word(out, at::kSequence, status.sequence);
    put_word(out, at::kTemperature, static_cast<std::uint16_t>(status.temperature_decidegrees));
    // ch counts from 0, so channel 12 has its voltage at 18 + 22 = 40, just before the currents
    // begin at 42.
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const Reading& r = status.readings[ch];
        put_word(out, at::kVolts + 2 * ch, static_cast<std::uint16_t>(r.mv));
        put_word(out, at::kCurrents + 2 * ch, static_cast<std::uint16_t>(r.ma));
        put_word(out, at::kPowers + 2 * ch, static_cast<std::uint16_t>(r.mw));
    }
    // Must follow the other fields, since it sums them. STX is left out, and the cast keeps the
    // low 8 bits: a sum of 300 is sent as 44.
    out[at::kChecksum] = static_cast<std::uint8_t>(
        std::accumulate(out.begin() + 1, out.begin() + at::kChecksum, 0u));
    out[at::kEnd] = kEtx;
    return out;
}

}  // namespace sim
