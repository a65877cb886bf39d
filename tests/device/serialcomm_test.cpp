// SPDX-License-Identifier: MIT
#include "device/Serialcomm.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/fake_serial.h"

namespace {

using fake::Bytes;
using Ops = std::vector<std::string>;

// Runs SerialComm against a fake line that records every library call in order, so the tests can
// check both what the wrapper returns and which calls it made to get there. A test presets the
// line's answers, calls a method, then compares the recorded calls and their arguments. The
// constructor itself makes an open call, so tests that index from a method's own first call run
// clear_calls() after building the object.
class SerialCommTest : public ::testing::Test {
protected:
    fake::SerialLine line;
};

TEST_F(SerialCommTest, PortZeroOpensPortOne) {
    {
        SerialComm comm(0, line);
        EXPECT_EQ(comm.Port(), 1);
    }
    // Checked after the scope ends, because the close is made by the destructor.
    ASSERT_EQ(line.calls.size(), 2u);
    EXPECT_EQ(line.calls[0].op, "open");
    EXPECT_EQ(line.calls[0].port, 1);
    EXPECT_EQ(line.calls[1].op, "close");
    EXPECT_EQ(line.calls[1].port, 1);
}

TEST_F(SerialCommTest, FailedOpenLivesOnAndTriesThePortAgainBeforeEachExchange) {
    // Set before the object is built, since the open happens in the constructor.
    line.open_result = serial::kNoDevice;
    line.port_status.path = "/dev/ttyS1";
    {
        SerialComm comm(2, line);
        EXPECT_EQ(line.ops(), (Ops{"open"}));
        EXPECT_EQ(comm.Problem(), "cannot open /dev/ttyS1: no such device");
        const std::uint8_t data[] = {1, 2, 3};
        EXPECT_TRUE(comm.Send(data, 3));  // calls still go to the library on the same port
        EXPECT_EQ(line.ops(), (Ops{"open", "reconnect", "flush", "write", "pause"}));
        EXPECT_EQ(line.calls[1].port, 2);
        EXPECT_EQ(line.calls[2].port, 2);
    }
    EXPECT_EQ(line.calls.back().op, "close");  // once, by the destructor
}

TEST_F(SerialCommTest, SetLineOrsModeWordsAndReportsLibraryResult) {
    SerialComm comm(2, line);
    EXPECT_TRUE(comm.SetLine(12, 3, 0, 0));
    EXPECT_EQ(line.calls.back().args, (std::vector<long>{12, 3}));
    line.set_line_result = serial::kBadArgument;
    EXPECT_FALSE(comm.SetLine(12, 4, 0x08, 0));
    // Mode bits accumulate across calls: 3 from the first call, then 4 and 0x08, give 0x0F. They
    // stay in Mode() even though the library refused this second setting.
    EXPECT_EQ(line.calls.back().args, (std::vector<long>{12, 3 | 4 | 8}));  // old bits kept
    EXPECT_EQ(comm.Mode(), 0x0F);
}

TEST_F(SerialCommTest, SendFlushesBothWaysWritesThenPauses) {
    SerialComm comm(2, line);
    line.clear_calls();
    const std::uint8_t data[] = {0x02, 0x01, 0x00, 0x00, 0x03};
    EXPECT_TRUE(comm.Send(data, 5));
    // The order matters: a flush after the write could discard the outgoing frame or its reply.
    EXPECT_EQ(line.ops(), (Ops{"flush", "write", "pause"}));
    EXPECT_EQ(line.calls[0].args[0], serial::kFlushBoth);
    EXPECT_EQ(line.calls[1].data, Bytes(data, data + 5));
    EXPECT_EQ(line.calls[2].args[0], 200);
}

TEST_F(SerialCommTest, SendWithoutDataFlushesButNeitherWritesNorWaits) {
    SerialComm comm(2, line);
    line.clear_calls();
    // The length is nonzero, so it is the null pointer that stops the write; the flush has already
    // happened by then.
    EXPECT_FALSE(comm.Send(nullptr, 5));
    EXPECT_EQ(line.ops(), (Ops{"flush"}));
}

struct ReceiveCase {
    const char* what;
    // May also be an error code such as serial::kHangup instead of a count.
    int waiting;           // what input count reports
    std::size_t capacity;  // the caller's buffer
    bool result;
    Ops ops;                                       // calls after input_count
    long read_asked;                               // bytes asked of read, if it is called
    std::optional<int> read_limit = std::nullopt;  // bytes the read really brings
};

TEST_F(SerialCommTest, ReceiveReadsWhatWaitsWithinBoundAndBuffer) {
    // The bound and the buffer act differently: 1025 waiting bytes are flushed unread though the
    // buffer could take 2048, while 500 bytes for a buffer of 100 are read in part and still
    // succeed.
    const ReceiveCase cases[] = {
        {"nothing arrived", 0, 100, false, {"flush"}, 0},
        {"one byte", 1, 100, true, {"read"}, 1},
        {"exactly the bound", 1024, 1024, true, {"read"}, 1024},
        {"one past the bound", 1025, 2048, false, {"flush"}, 0},
        {"more than the buffer holds", 500, 100, true, {"read"}, 100},
        {"line error", serial::kHangup, 100, false, {}, 0},
        {"counted, then the line went away", 92, 100, false, {"read"}, 92, 0},
        {"counted, then only part of it read", 92, 100, false, {"read"}, 92, 40},
    };
    for (const auto& c : cases) {
        SerialComm comm(2, line);
        // An error code must not be used as a size, so such cases get an empty input.
        line.input.assign(c.waiting > 0 ? c.waiting : 0, 0xAA);
        line.forced_count = c.waiting;
        line.read_limit = c.read_limit;
        line.clear_calls();
        std::vector<std::uint8_t> buffer(c.capacity + 16, 0x55);  // guard bytes after the end
        std::int32_t count = 12345;
        EXPECT_EQ(comm.Receive(buffer.data(), c.capacity, &count), c.result) << c.what;
        // The count is what was waiting, not what was read: it stays 92 when the read brings 40,
        // and it carries the error code on a line error.
        EXPECT_EQ(count, c.waiting) << c.what;
        const Ops ops = line.ops();
        // Drops the leading input count call, so calls[1] below is the flush or read that followed
        // it.
        const Ops after(ops.begin() + 1, ops.end());
        EXPECT_EQ(after, c.ops) << c.what;
        if (!c.ops.empty() && c.ops[0] == "read") {
            EXPECT_EQ(line.calls[1].args[0], c.read_asked) << c.what;
        }
        if (c.ops == Ops{"flush"}) {
            EXPECT_EQ(line.calls[1].args[0], serial::kFlushBoth) << c.what;
        }
        // The input is filled with 0xAA, so a byte written past the capacity would replace a 0x55
        // guard.
        for (std::size_t i = c.capacity; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0x55) << c.what << ": wrote past the buffer at " << i;
        }
    }
}

}  // namespace
