// SPDX-License-Identifier: MIT
#include "tests/support/fake_serial.h"

#include <algorithm>
#include <thread>

namespace fake {

// Plays a serial line from shared state guarded by mutex_. Ports from open forward their
// operations, with their port number, to the SerialLine, which logs them in calls and answers from
// the fields the test has set. A write moves the next scripted reply into input, where input_count
// and read find it; pause can park the caller until the test releases it. record takes no lock of
// its own, so its callers must hold mutex_ already. Ports keep a reference to the line, so it must
// outlive them.
void SerialLine::record(Call call) { calls.push_back(std::move(call)); }

namespace {

class FakePort final : public serial::Port {
public:
    FakePort(SerialLine& line, std::uint16_t number) : line_(line), number_(number) {}
    // Runs for a port whose open failed too, since open returns a port either way; "close" is then
    // logged all the same.
    ~FakePort() override { line_.close(number_); }
    FakePort(const FakePort&) = delete;
    FakePort& operator=(const FakePort&) = delete;

    int reconnect() override { return line_.reconnect(number_); }
    int set_line(int baud_code, int mode) override {
        return line_.set_line(number_, baud_code, mode);
    }
    int flush(int direction) override { return line_.flush(number_, direction); }
    int write(const std::uint8_t* data, int count) override {
        return line_.write(number_, data, count);
    }
    int input_count() override { return line_.input_count(number_); }
    int read(std::uint8_t* buffer, int count) override {
        return line_.read(number_, buffer, count);
    }
    serial::Status status() const override { return line_.status(number_); }

private:
    SerialLine& line_;
    const std::uint16_t number_;
};

}  // namespace

std::unique_ptr<serial::Port> SerialLine::open(std::uint16_t port, int* result) {
    {
        const std::lock_guard lock(mutex_);
        record({"open", port, {}, {}});
        *result = open_result;
        // A failed open leaves its code as the cause, which reconnect later returns, and keeps the
        // path the test set. A successful one does not touch port_status.
        if (open_result != serial::kOk) {
            port_status = {serial::State::kWanted, open_result, port_status.path};
        }
    }
    return std::make_unique<FakePort>(*this, port);
}

int SerialLine::reconnect(std::uint16_t port) {
    const std::lock_guard lock(mutex_);
    if (port_status.state == serial::State::kOpen) {
        return serial::kOk;
    }
    record({"reconnect", port, {}, {}});
    // The state is not changed here, so each attempt gives the same cause until port_status is set
    // anew.
    return port_status.cause;
}

serial::Status SerialLine::status(std::uint16_t) const {
    const std::lock_guard lock(mutex_);
    return port_status;
}

int SerialLine::close(std::uint16_t port) {
    const std::lock_guard lock(mutex_);
    record({"close", port, {}, {}});
    return serial::kOk;
}

int SerialLine::set_line(std::uint16_t port, int baud_code, int mode) {
    const std::lock_guard lock(mutex_);
    record({"set_line", port, {baud_code, mode}, {}});
    return set_line_result;
}

int SerialLine::flush(std::uint16_t port, int direction) {
    const std::lock_guard lock(mutex_);
    record({"flush", port, {direction}, {}});
    // This drops bytes that earlier writes brought into input; replies not yet served stay queued.
    if (direction == serial::kFlushInput || direction == serial::kFlushBoth) {
        input.clear();
    }
    return serial::kOk;
}

int SerialLine::write(std::uint16_t port, const std::uint8_t* data, int count) {
    const std::lock_guard lock(mutex_);
    record({"write", port, {count}, Bytes(data, data + count)});
    // One write takes one whole reply, whatever its length, and appends it after unread bytes:
    // with 3 left over and a 4-byte reply, input holds 7.
    if (!replies.empty()) {
        input.insert(input.end(), replies.front().begin(), replies.front().end());
        replies.pop_front();
    }
    return count;
}

int SerialLine::input_count(std::uint16_t port) {
    const std::lock_guard lock(mutex_);
    // Only the reported number is forced; the bytes in input stay as they are and can still be
    // read.
    const int count = forced_count.value_or(static_cast<int>(input.size()));
    record({"input_count", port, {count}, {}});
    return count;
}

int SerialLine::read(std::uint16_t port, std::uint8_t* buffer, int count) {
    const std::lock_guard lock(mutex_);
    // Without read_limit, count stands in for it and limits nothing further. Asked for 92 with 92
    // waiting and a limit of 10, read gives 10 and leaves 82.
    const int n = std::min({count, static_cast<int>(input.size()), read_limit.value_or(count)});
    std::copy_n(input.begin(), n, buffer);
    // args keeps the count asked for, data the bytes given. They are copied before the erase below
    // removes them.
    record({"read", port, {count}, Bytes(input.begin(), input.begin() + n)});
    input.erase(input.begin(), input.begin() + n);
    return n;
}

void SerialLine::pause(std::chrono::milliseconds duration) {
    std::optional<std::chrono::milliseconds> slept;
    {
        std::unique_lock lock(mutex_);
        record({"pause", 0, {static_cast<long>(duration.count())}, {}});
        // Waiting gives up mutex_, so Release and the accessors can get in. The condition is
        // checked first, so a line that is not held passes straight through.
        released_.wait_for(lock, std::chrono::minutes(1), [&] { return !held_; });
        slept = sleep;
    }
    if (slept) {
        std::this_thread::sleep_for(*slept);  // unlocked: the test may look at the calls meanwhile
    }
}

void SerialLine::Hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
}

void SerialLine::Release() {
    {
        const std::lock_guard lock(mutex_);
        held_ = false;
    }
    // Notified after unlocking, so a woken pause need not wait for this thread to let go of the
    // mutex.
    released_.notify_all();
}

void SerialLine::clear_calls() {
    const std::lock_guard lock(mutex_);
    calls.clear();
}

std::vector<Bytes> SerialLine::writes() const {
    const std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (const Call& c : calls) {
        if (c.op == "write") {
            out.push_back(c.data);
        }
    }
    return out;
}

std::vector<std::string> SerialLine::ops() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Call& c : calls) {
        out.push_back(c.op);
    }
    return out;
}

Bytes ack(std::uint8_t code) { return {0x02, 0x06, code, 0x03}; }
Bytes nak(std::uint8_t code) { return {0x02, 0x15, code, 0x03}; }

Bytes status_reply(const std::int16_t (&volts)[12], const std::int16_t (&currents)[12],
                   const std::int16_t (&powers)[12], std::size_t size) {
    // At least 90 bytes are built, so all three tables fit whatever size is asked: the last value
    // goes to bytes 88 and 89.
    Bytes reply(std::max<std::size_t>(size, 90), 0);
    reply[0] = 0x02;
    reply[1] = 0x10;
    // Low byte first: 300 is 0x012C and goes out as 2C 01, and -2 as FE FF.
    auto put = [&](std::size_t at, std::int16_t v) {
        reply[at] = static_cast<std::uint8_t>(v & 0xFF);
        reply[at + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF);
    };
    for (int i = 0; i < 12; ++i) {
        put(18 + 2 * i, volts[i]);
        put(42 + 2 * i, currents[i]);
        put(66 + 2 * i, powers[i]);
    }
    reply.back() = 0x03;
    // The cut comes after the end byte is set, so a size below 90 gives a reply broken off without
    // its 0x03.
    reply.resize(size);
    return reply;
}

}  // namespace fake
