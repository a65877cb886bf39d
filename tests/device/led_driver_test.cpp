// SPDX-License-Identifier: MIT
#include "device/Led_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fake_serial.h"

namespace {

using fake::Bytes;
using Ops = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so recorded calls and queued replies do not carry
// over. The line is a member and each driver a local, so the line outlives the drivers that use
// it.
class LedDriverTest : public ::testing::Test {
protected:
    fake::SerialLine line;
};

TEST_F(LedDriverTest, OpensAndSetsLineTo9600EightNoneOne) {
    { LED_Driver driver(2, line); }
    // The driver lives in its own inner scope, so its destructor has already run and the close is
    // in the record by now.
    EXPECT_EQ(line.ops(), (Ops{"open", "set_line", "close"}));
    EXPECT_EQ(line.calls[1].port, 2);
    // Baud code 12 with mode 3, the pair that stands for 9600 baud, 8 data bits, no parity and one
    // stop bit.
    EXPECT_EQ(line.calls[1].args, (std::vector<long>{12, 3}));
}

TEST_F(LedDriverTest, CommandIsOneExchangeInOrder) {
    LED_Driver driver(2, line);
    // Drops the open and set_line recorded by the constructor, leaving only the exchange to
    // compare.
    line.clear_calls();
    line.replies.push_back(fake::ack(6));
    EXPECT_TRUE(driver.Command(6, 0x0805));
    // The flush has to come before the write, so that old input is not taken for the reply, and
    // the pause before the count, so that the device has time to answer.
    EXPECT_EQ(line.ops(), (Ops{"flush", "write", "pause", "input_count", "read"}));
    EXPECT_EQ(line.writes(), (std::vector<Bytes>{{0x02, 0x06, 0x05, 0x08, 0x03}}));
}

struct ReplyCase {
    const char* what;
    std::uint8_t code;
    std::optional<Bytes> reply;  // nullopt: silence
    bool acknowledged;
};

// The verdict needs at least two bytes and at most 1024, and then rests on byte 1 alone: {0x00,
// 0x06} passes although its first byte is wrong.
TEST_F(LedDriverTest, CommandJudgesOnlyReplyByteOne) {
    // Every byte is 0x06 except byte 1, so a search for an ACK anywhere in the reply would wrongly
    // accept it.
    Bytes stale_ack_tail(40, 0x06);
    stale_ack_tail[1] = 0x15;
    const ReplyCase cases[] = {
        {"ACK acknowledges code 5", 5, fake::ack(5), true},
        {"NAK does not", 5, fake::nak(5), false},
        {"no reply", 5, std::nullopt, false},
        {"one byte reply", 5, Bytes{0x06}, false},
        {"two bytes, ACK second", 3, Bytes{0x00, 0x06}, true},
        {"status code wants its echo", 0x10, Bytes{0x02, 0x10}, true},
        {"long reply judged by byte 1 only", 1, stale_ack_tail, false},
        {"over the bound: nothing read", 1, Bytes(1025, 0x06), false},
    };
    for (const auto& c : cases) {
        LED_Driver driver(2, line);
        if (c.reply) line.replies.push_back(*c.reply);
        EXPECT_EQ(driver.Command(c.code, 1), c.acknowledged) << c.what;
        // A reply over the bound is not read, so it could still be queued and would then answer
        // the next case.
        line.replies.clear();
    }
}

class StatusTest : public LedDriverTest {
protected:
    // Neighbouring channels differ, and the three tables differ from each other, so a shifted
    // index or a swapped array shows up. The 16-bit limits 32767 and -32768 are included to check
    // sign handling.
    static constexpr std::int16_t kVolts[12] = {1000, 3312, -5, 0, 1, 2, 3, 4, 5, 6, 7, 32767};
    static constexpr std::int16_t kCurrents[12] = {250, -1, 20, 30, 40,  50,
                                                   60,  70, 80, 90, 100, 110};
    static constexpr std::int16_t kPowers[12] = {825, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -32768};

    std::int16_t volts[12], currents[12], powers[12];

    // Gives the otherwise uninitialised outputs a known value, so that a later check can tell
    // whether ReadStatus wrote to them.
    void fill(std::int16_t v) {
        std::fill(std::begin(volts), std::end(volts), v);
        std::fill(std::begin(currents), std::end(currents), v);
        std::fill(std::begin(powers), std::end(powers), v);
    }
    bool untouched(std::int16_t v) const {
        // Taking the array by reference keeps its length of 12, which std::end needs; a plain
        // pointer parameter would lose it.
        auto same = [v](const std::int16_t(&a)[12]) {
            return std::all_of(std::begin(a), std::end(a), [v](std::int16_t x) { return x == v; });
        };
        return same(volts) && same(currents) && same(powers);
    }
};

TEST_F(StatusTest, RequestsStatusAndUnpacksAllChannels) {
    LED_Driver driver(2, line);
    line.clear_calls();
    line.replies.push_back(fake::status_reply(kVolts, kCurrents, kPowers, 92));
    // -99 occurs in none of the three tables, so an element left unwritten cannot match by chance.
    fill(-99);
    ASSERT_TRUE(driver.ReadStatus(volts, currents, powers));
    EXPECT_EQ(line.writes(), (std::vector<Bytes>{{0x02, 0x10, 0xFF, 0xFF, 0x03}}));
    EXPECT_TRUE(std::equal(std::begin(volts), std::end(volts), kVolts));
    EXPECT_TRUE(std::equal(std::begin(currents), std::end(currents), kCurrents));
    EXPECT_TRUE(std::equal(std::begin(powers), std::end(powers), kPowers));
}

struct StatusSizeCase {
    const char* what;
    std::size_t size;
    bool accepted;
};

// Both ends of the accepted range, 88 and 1024, are tested together with the sizes just outside
// them. At 88 and 89 bytes the last power word, at offsets 88 and 89, is missing or cut in half,
// and the reply is still accepted.
TEST_F(StatusTest, AcceptsFrom88BytesUpToTheBound) {
    const StatusSizeCase cases[] = {
        {"87 bytes: refused", 87, false},
        {"88 bytes: accepted", 88, true},
        {"89 bytes: accepted", 89, true},
        {"90 bytes: accepted", 90, true},
        {"more than the buffer: accepted, read within it", 600, true},
        {"1024 bytes: accepted", 1024, true},
        {"1025 bytes: refused, nothing read", 1025, false},
    };
    for (const auto& c : cases) {
        LED_Driver driver(2, line);
        line.replies.push_back(fake::status_reply(kVolts, kCurrents, kPowers, c.size));
        // Refilled for each case, or the values of an accepted reply would still be there when a
        // refused one is checked.
        fill(-99);
        EXPECT_EQ(driver.ReadStatus(volts, currents, powers), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(volts[0], 1000) << c.what;
            // The last current lies at bytes 64 and 65, inside even the shortest accepted reply,
            // so this holds for each accepted size.
            EXPECT_EQ(currents[11], 110) << c.what;
        } else {
            EXPECT_TRUE(untouched(-99)) << c.what;
        }
        line.replies.clear();
    }
}

TEST_F(StatusTest, TruncatedLastPowerWordReadsAsZeroNotLeftovers) {
    LED_Driver driver(2, line);
    // A first, full reply leaves its bytes behind in memory the next exchange may reuse.
    line.replies.push_back(fake::status_reply(kVolts, kCurrents, kPowers, 92));
    ASSERT_TRUE(driver.ReadStatus(volts, currents, powers));
    line.replies.push_back(fake::status_reply(kVolts, kCurrents, kPowers, 88));
    ASSERT_TRUE(driver.ReadStatus(volts, currents, powers));
    // The 88-byte reply ends just before this word. Zero shows it was cleared, since the first
    // reply had put -32768 here; powers[10], at bytes 86 and 87, is the last one that arrives
    // whole.
    EXPECT_EQ(powers[11], 0);
    EXPECT_EQ(powers[10], 10);
}

TEST_F(StatusTest, SilenceOrLineErrorLeavesArraysUntouched) {
    LED_Driver driver(2, line);
    fill(7);
    EXPECT_FALSE(driver.ReadStatus(volts, currents, powers));
    // The first read fails because no reply is queued, this one because the input count itself
    // reports an error. The arrays are checked once after both, so a write by either would show.
    line.forced_count = serial::kHangup;
    EXPECT_FALSE(driver.ReadStatus(volts, currents, powers));
    EXPECT_TRUE(untouched(7));
}

}  // namespace
