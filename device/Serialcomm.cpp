// SPDX-License-Identifier: MIT
#include "device/Serialcomm.h"

#include <algorithm>


SerialComm::SerialComm(std::uint16_t port_number, serial::Library& library)
    : port(port_number == 0 ? 1 : port_number), mode(0), lib(library) {
    if (lib.open(port) != serial::kOk) {
        // Nothing is reported: every later exchange simply fails.
        lib.close(port);
    }
}

SerialComm::~SerialComm() {
    lib.close(port);
}

bool SerialComm::SetLine(std::int32_t baud, std::int32_t mode1, std::int32_t mode2,
                         std::int32_t mode3) {
    mode |= mode1 | mode2 | mode3;
    return lib.set_line(port, baud, mode) == serial::kOk;
}

bool SerialComm::Send(const std::uint8_t* data, std::int32_t count) {
    lib.flush(port, serial::kFlushBoth);
    if (data == nullptr) {
        return false;
    }
    lib.write(port, data, count);
    lib.pause(kReplyWindow);
    return true;
}

bool SerialComm::Receive(std::uint8_t* buffer, std::size_t capacity, std::int32_t* count) {
    const int waiting = lib.input_count(port);
    *count = waiting;
    if (waiting < 0) {
        return false;  // the line reported an error: nothing was received
    }
    if (waiting == 0 || waiting > kMaxReply) {
        lib.flush(port, serial::kFlushBoth);
        return false;
    }
    // What does not fit the caller's buffer stays queued; the next Send flushes it.
    const int wanted = static_cast<int>(std::min<std::size_t>(waiting, capacity));
    if (wanted > 0) {
        lib.read(port, buffer, wanted);
    }
    return true;
}
