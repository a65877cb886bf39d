// SPDX-License-Identifier: MIT
#include "device/Serialcomm.h"

#include <algorithm>

SerialComm::SerialComm(std::uint16_t port_number, serial::Library& library)
    : port(port_number == 0 ? 1 : port_number), mode(0), lib(library) {
    int result = serial::kOk;
    line = lib.open(port, &result);  // a port that did not open stays wanted
}

SerialComm::~SerialComm() = default;  // the port closes with its holder

bool SerialComm::SetLine(std::int32_t baud, std::int32_t mode1, std::int32_t mode2,
                         std::int32_t mode3) {
    mode |= mode1 | mode2 | mode3;
    return line->set_line(baud, mode) == serial::kOk;
}

bool SerialComm::Send(const std::uint8_t* data, std::int32_t count) {
    line->reconnect();  // a port missing, held or hung up is tried again here, and only here
    line->flush(serial::kFlushBoth);
    if (data == nullptr) {
        return false;
    }
    line->write(data, count);
    lib.pause(kReplyWindow);
    return true;
}

bool SerialComm::Receive(std::uint8_t* buffer, std::size_t capacity, std::int32_t* count) {
    const int waiting = line->input_count();
    *count = waiting;
    if (waiting < 0) {
        return false;  // the line reported an error: nothing was received
    }
    if (waiting == 0 || waiting > kMaxReply) {
        line->flush(serial::kFlushBoth);
        return false;
    }
    // What does not fit the caller's buffer stays queued; the next Send flushes it.
    const int wanted = static_cast<int>(std::min<std::size_t>(waiting, capacity));
    if (wanted > 0 && line->read(buffer, wanted) != wanted) {
        return false;  // counted, then gone: a line that hung up flushes its input
    }
    return true;
}

std::string SerialComm::Problem() const {
    const serial::Status status = line->status();
    switch (status.state) {
        case serial::State::kOpen:
            return {};
        case serial::State::kHungUp:
            return serial::report_hung_up(status.path);
        case serial::State::kWanted:
            break;
    }
    return serial::report_cannot_open(status.path, status.cause);
}
