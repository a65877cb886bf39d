// SPDX-License-Identifier: MIT
#include "sim/protocol.h"

#include <gtest/gtest.h>

#include <numeric>

namespace sim {
namespace {

// Checks the exact bytes of encoded replies. The short ack and nak replies are compared whole,
// while the status reply is filled with values that differ by channel and then read back at fixed
// offsets. word joins two bytes, low byte first, into an unsigned value, so negative fields are
// expected in two's complement.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(CommandReply, AckAndNakCarryTheCode) {
    EXPECT_EQ(encode_ack(5), (std::vector<std::uint8_t>{0x02, 0x06, 0x05, 0x03}));
    EXPECT_EQ(encode_nak(9), (std::vector<std::uint8_t>{0x02, 0x15, 0x09, 0x03}));
}

TEST(StatusReply, Layout) {
    Status s;
    s.initialised = true;
    s.method = Method::apc;
    s.bias = -2;
    s.mask = 0x0805;
    s.compliance = 0x0004;
    s.sequence = 513;
    s.temperature_decidegrees = 301;
    for (int i = 0; i < kChannels; ++i) {
        s.readings[i] = {static_cast<std::int16_t>(3000 + i), static_cast<std::int16_t>(100 + i),
                         static_cast<std::int16_t>(-1 - i)};
    }
    const auto b = encode_status(s);

    ASSERT_EQ(b.size(), 92u);
    EXPECT_EQ(b[0], 0x02);
    EXPECT_EQ(b[1], 0x10);
    EXPECT_EQ(b[91], 0x03);
    // The sum runs over bytes 1 to 89, leaving out the start byte and the checksum itself, and
    // keeps the low 8 bits.
    EXPECT_EQ(b[90], std::accumulate(b.begin() + 1, b.begin() + 90, 0u) & 0xFF);
    EXPECT_EQ(b[4], 0x03);  // initialised, a channel at compliance
    EXPECT_EQ(b[5], 12);

    struct Field {
        const char* what;
        std::size_t offset;
        std::uint16_t expected;
    };
    // Channels are two bytes apart, so channel 12 lies 22 bytes after channel 1, as in 18 and 40.
    // Its power of -12 reads as 0xFFF4.
    const Field fields[] = {
        {"length", 2, 92},          {"method", 6, 1},           {"bias", 8, 0xFFFE},
        {"mask", 10, 0x0805},       {"compliance", 12, 0x0004}, {"sequence", 14, 513},
        {"temperature", 16, 301},   {"volts ch1", 18, 3000},    {"volts ch12", 40, 3011},
        {"current ch1", 42, 100},   {"current ch12", 64, 111},  {"power ch1", 66, 0xFFFF},
        {"power ch12", 88, 0xFFF4},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(word(b, f.offset), f.expected) << f.what;
    }
}

}  // namespace
}  // namespace sim
