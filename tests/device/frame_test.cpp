// SPDX-License-Identifier: MIT
#include "device/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The wire field holds the complete frame, so the fixed first and last bytes, 0x02 and 0x03, are
// checked along with code and value.
struct FrameCase {
    const char* what;
    std::uint8_t code;
    std::int16_t value;
    Bytes wire;
};

// The value goes out as its 16-bit pattern, low byte first: 0x0805 is sent as 05 08. For 70000,
// which is 0x11170, the cast keeps 0x1170, sent as 70 11.
TEST(Frame, BuildsFiveBytesLowByteFirst) {
    const FrameCase cases[] = {
        {"mask of channels 1, 3 and 12", 6, 0x0805, {0x02, 0x06, 0x05, 0x08, 0x03}},
        {"-1 as two's complement", 3, -1, {0x02, 0x03, 0xFF, 0xFF, 0x03}},
        {"zero bytes are sent", 1, 0, {0x02, 0x01, 0x00, 0x00, 0x03}},
        {"status request", 0x10, static_cast<std::int16_t>(0xFFFF), {0x02, 0x10, 0xFF, 0xFF, 0x03}},
        {"most negative", 5, -32768, {0x02, 0x05, 0x00, 0x80, 0x03}},
        {"low 16 bits of 70000",
         3,
         static_cast<std::int16_t>(70000),
         {0x02, 0x03, 0x70, 0x11, 0x03}},
    };
    for (const auto& c : cases) {
        const auto f = frame::build(c.code, c.value);
        EXPECT_EQ(Bytes(f.begin(), f.end()), c.wire) << c.what;
    }
}

struct AckCase {
    const char* what;
    std::uint8_t code;
    Bytes reply;
    bool acknowledged;
};

// The second reply byte decides. The code is compared as a signed 8-bit number: from 16 to 127
// that byte must repeat the code, below 16 it must be 0x06. 0x80 is -128 and 0xFF is -1, so both
// fall on the 0x06 side. A reply shorter than two bytes is never an acknowledgement.
TEST(Frame, AcknowledgementRuleTurnsOnCodeSixteen) {
    const AckCase cases[] = {
        {"ACK for a low code", 5, {0x02, 0x06, 0x05, 0x03}, true},
        {"NAK for a low code", 5, {0x02, 0x15, 0x05, 0x03}, false},
        {"low code echoed is not an ACK", 5, {0x02, 0x05}, false},
        {"code 15 still wants ACK", 15, {0x02, 0x06}, true},
        {"code 16 wants its echo", 16, {0x02, 0x10}, true},
        {"code 16 with ACK is refused", 16, {0x02, 0x06}, false},
        {"code 127 wants its echo", 127, {0x02, 0x7F}, true},
        {"code 0x80 is negative as signed 8-bit: wants ACK", 0x80, {0x02, 0x06}, true},
        {"code 0x80 echoed is not an ACK", 0x80, {0x02, 0x80}, false},
        {"code 0xFF wants ACK", 0xFF, {0x02, 0x06}, true},
        {"one byte only", 5, {0x06}, false},
        {"nothing", 5, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame::acknowledges(c.code, c.reply), c.acknowledged) << c.what;
    }
}

TEST(Frame, DecodesStatusWordsLittleEndianAndSigned) {
    // Zero-filled, so a word not set below must decode as 0; the check of powers[0] relies on it.
    std::array<std::uint8_t, frame::kStatusEnd> reply{};
    // Each word takes two bytes, low byte first. Channel n has its voltage at 18 + 2(n - 1), its
    // current at 42 + 2(n - 1) and its power at 66 + 2(n - 1), so channel 12 power sits at 88 and
    // 89. As a signed example, 18 FC is 0xFC18, which is 64536 - 65536 = -1000.
    reply[6] = 0x34, reply[7] = 0x12;    // word 6
    reply[8] = 0xFE, reply[9] = 0xFF;    // word 8: -2
    reply[18] = 0xE8, reply[19] = 0x03;  // channel 1 voltage 1000 mV
    reply[40] = 0x18, reply[41] = 0xFC;  // channel 12 voltage -1000 mV
    reply[42] = 0xFA, reply[43] = 0x00;  // channel 1 current 250 mA
    reply[88] = 0xFF, reply[89] = 0x7F;  // channel 12 power 32767 mW

    const frame::Status s = frame::decode_status(reply);
    EXPECT_EQ(s.method, 0x1234);
    EXPECT_EQ(s.bias, -2);
    EXPECT_EQ(s.volts[0], 1000);
    EXPECT_EQ(s.volts[11], -1000);
    EXPECT_EQ(s.currents[0], 250);
    EXPECT_EQ(s.powers[11], 32767);
    EXPECT_EQ(s.powers[0], 0);
}

}  // namespace
