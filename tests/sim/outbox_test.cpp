// SPDX-License-Identifier: MIT
#include "sim/outbox.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

using namespace std::chrono_literals;
using Clock = Outbox::Clock;
// Checks when queued reply bytes fall due on a paced line. The caller pushes bytes with the
// current time, asks due for those ready at some moment, and reports what it sent with written,
// which removes them; next_due is empty once nothing is left. Time is passed in as plain values,
// so the tests never sleep.
constexpr auto kByte = Outbox::kByteTime;

std::vector<std::uint8_t> bytes(std::size_t n) { return std::vector<std::uint8_t>(n, 0xAB); }

TEST(Outbox, PacesAReplyLikeA9600BaudLine) {
    Outbox out(15ms, kByte);
    const Clock::time_point t0{};
    out.push(t0, bytes(92));
    EXPECT_EQ(out.due(t0 + 15ms + kByte - 1ns).size(), 0u);  // latency, then one byte time per byte
    EXPECT_EQ(out.due(t0 + 15ms + kByte).size(), 1u);
    EXPECT_EQ(out.due(t0 + 15ms + 91 * kByte + kByte / 2).size(), 91u);
    EXPECT_EQ(out.due(t0 + 15ms + 92 * kByte).size(), 92u);
}

TEST(Outbox, WrittenBytesAreNotDueAgain) {
    Outbox out(0ms, kByte);
    const Clock::time_point t0{};
    out.push(t0, bytes(4));
    out.written(out.due(t0 + 2 * kByte).size());
    // Two of the four bytes are gone, so the third is next, at three byte times.
    EXPECT_EQ(out.next_due(), t0 + 3 * kByte);
    EXPECT_EQ(out.due(t0 + 4 * kByte).size(), 2u);
    out.written(2);
    EXPECT_FALSE(out.next_due());
}

TEST(Outbox, RepliesQueueBehindEachOther) {
    Outbox out(15ms, kByte);
    const Clock::time_point t0{};
    out.push(t0, bytes(4));
    out.push(t0 + 1ms, bytes(4));
    out.written(out.due(t0 + 15ms + 4 * kByte).size());
    EXPECT_EQ(out.next_due(),
              t0 + 15ms + 5 * kByte);  // right after the first, not latency after its request
}

TEST(Outbox, BurstsAndUnpacedRepliesGoAtOnce) {
    const Clock::time_point t0{};
    Outbox paced(15ms, kByte);
    paced.push(t0, bytes(2000), true);
    // The third argument to push makes this a burst: latency still applies, byte times do not.
    EXPECT_EQ(paced.due(t0 + 15ms).size(), 2000u);

    Outbox unpaced(0ms, 0ns);
    unpaced.push(t0, bytes(92));
    EXPECT_EQ(unpaced.due(t0).size(), 92u);
}

TEST(Outbox, ClearDropsEverythingQueued) {
    Outbox out(15ms, kByte);
    const Clock::time_point t0{};
    out.push(t0, bytes(5000));
    out.push(t0, bytes(92));
    out.written(out.due(t0 + 15ms + 10 * kByte).size());
    // Ten bytes were due and written, so 5000 + 92 - 10 are dropped.
    EXPECT_EQ(out.clear(), 5082u);
    EXPECT_FALSE(out.next_due());
    out.push(t0 + 1s, bytes(4));
    EXPECT_EQ(out.next_due(),
              t0 + 1s + 15ms + kByte);  // latency after its request, not behind the old queue
}

}  // namespace
}  // namespace sim
