// SPDX-License-Identifier: MIT
// Feeds the driver arbitrary replies: any bytes, any count the line may report.
// A read must never run past the driver's buffers, and a refused status reply must leave
// the caller's readings untouched.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/Led_driver.h"
#include "device/frame.h"
#include "device/serial_port.h"

namespace {

// A line that reports `count` bytes waiting and hands out exactly as many as are asked
// for, repeating the reply bytes if it must, so an oversized read would show at once.
class FuzzLine final : public serial::Library, public serial::Port {
public:
    int count = 0;
    std::vector<std::uint8_t> reply;

    std::unique_ptr<serial::Port> open(std::uint16_t, int* result) override {
        *result = serial::kOk;
        return serial::borrowed(*this);
    }
    int reconnect() override { return serial::kOk; }
    int set_line(int, int) override { return serial::kOk; }
    int flush(int) override { return serial::kOk; }
    int write(const std::uint8_t*, int n) override { return n; }
    int input_count() override { return count; }
    serial::Status status() const override { return {}; }
    int read(std::uint8_t* buffer, int n) override {
        for (int i = 0; i < n; ++i) {
            buffer[i] = reply.empty() ? 0 : reply[static_cast<std::size_t>(i) % reply.size()];
        }
        return n;
    }
    void pause(std::chrono::milliseconds) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    FuzzLine line;
    const bool status = data[0] & 1;
    const std::uint8_t code = data[1];
    line.count = static_cast<std::int16_t>(data[2] | (data[3] << 8));
    line.reply.assign(data + 4, data + size);

    LED_Driver driver(2, line);
    if (!status) {
        const bool acked = driver.Command(code, 0);
        bool expected = false;  // unread or one byte short: byte 1 stays cleared
        if (line.count >= 2 && line.count <= 1024 && !line.reply.empty()) {
            const std::uint8_t byte1 = line.reply[1 % line.reply.size()];
            expected = static_cast<std::int8_t>(code) < 16 ? byte1 == frame::kAck : byte1 == code;
        }
        if (acked != expected) std::abort();
        return 0;
    }
    std::int16_t v[12], c[12], p[12];
    std::fill_n(v, 12, 0x5A5A), std::fill_n(c, 12, 0x5A5A), std::fill_n(p, 12, 0x5A5A);
    const bool ok = driver.ReadStatus(v, c, p);
    const bool expected = line.count >= 88 && line.count <= 1024;
    if (ok != expected) std::abort();
    if (!ok && (std::count(v, v + 12, 0x5A5A) != 12 || std::count(c, c + 12, 0x5A5A) != 12 ||
                std::count(p, p + 12, 0x5A5A) != 12)) {
        std::abort();
    }
    return 0;
}
