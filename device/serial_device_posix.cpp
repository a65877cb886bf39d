// SPDX-License-Identifier: MIT
// The serial device on a POSIX terminal (termios).
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "device/serial_device.h"
#include "device/serial_port.h"
#include "device/terminal.h"

namespace serial::platform {
namespace {

using namespace terminal;

// Carries one opened terminal line from open to close on top of the shared terminal helpers.
// Device::open gets a locked descriptor and the settings found on it from open_raw and hands both
// to this object, whose destructor passes them to release. System errors go through from_errno, so
// a lost line comes out as kHangup and the port layer can drop the device. The descriptor is
// non-blocking, so write waits in poll while read takes only what is there.
class TerminalDevice final : public Device {
public:
    TerminalDevice(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
    ~TerminalDevice() override { release(fd_, &saved_); }
    // A copy would restore and close the same descriptor a second time.
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;

    int set_line(int baud_code, int mode) override {
        const auto settings = decode_line(baud_code, mode);
        if (!settings) {
            return kBadArgument;
        }
        return apply(fd_, *settings);
    }

    int flush(int direction) override {
        // Indexed by kFlushInput, kFlushOutput and kFlushBoth (0, 1, 2), so the order must match
        // them.
        static constexpr std::array<int, 3> kQueues = {TCIFLUSH, TCOFLUSH, TCIOFLUSH};
        if (direction < 0 || direction > 2) {
            return kBadArgument;
        }
        return ::tcflush(fd_, kQueues[direction]) == 0 ? kOk : from_errno(errno);
    }

    // Returns count or a failure, not a partial count: if 10 of 32 bytes are taken, the loop
    // offers the other 22. The time limit restarts at each wait, so it bounds a stall and not the
    // whole call.
    int write(const std::uint8_t* data, int count) override {
        if (data == nullptr || count < 0) {
            return kBadArgument;
        }
        int done = 0;
        while (done < count) {
            const ssize_t n = ::write(fd_, data + done, static_cast<std::size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return from_errno(errno);
            }
            // Output queue full: wait for room, but not forever.
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(kWriteTimeout.count()));
            if (ready == 0) {
                return kTimeout;
            }
            if (ready < 0 && errno != EINTR) {
                return from_errno(errno);
            }
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                return kHangup;
            }
        }
        return done;
    }

    int input_count() override {
        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
            return from_errno(errno);
        }
        // Bytes that came in before a hang-up are still counted, so they can be read first. Only
        // an empty queue needs the check, which tells a quiet line from a lost one.
        if (waiting == 0 && line_gone(fd_)) {
            return kHangup;
        }
        return waiting;
    }

    int read(std::uint8_t* buffer, int count) override {
        if (buffer == nullptr || count < 0) {
            return kBadArgument;
        }
        int done = 0;
        while (done < count) {
            const ssize_t n = ::read(fd_, buffer + done, static_cast<std::size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno != EAGAIN) {
                return from_errno(errno);
            } else {
                break;  // nothing more waiting: VMIN = 0, VTIME = 0
            }
        }
        return done;
    }

private:
    int fd_;
    termios saved_;  // the line as it was before we opened it
};

}  // namespace

int Device::open(const std::string& path, std::unique_ptr<Device>* out) {
    int fd = -1;
    termios saved{};
    // On failure open_raw has already closed what it opened, and *out stays as it was.
    if (const int result = open_raw(path, &fd, &saved); result != kOk) {
        return result;
    }
    *out = std::make_unique<TerminalDevice>(fd, saved);
    return kOk;
}

// Device nodes count from 0, so port 1 is /dev/ttyS0; the library's open turns port 0 into 1
// beforehand.
std::string default_path(std::uint16_t number) { return "/dev/ttyS" + std::to_string(number - 1); }

std::string normalise_path(const std::string& name) { return name; }

std::string hint(int result) {
    return result == kNoAccess ? " (is your user in the dialout group?)" : "";
}

void sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace serial::platform
