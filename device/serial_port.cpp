// SPDX-License-Identifier: MIT
// termios implementation of the serial library layer.
#include "device/serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "device/terminal.h"

namespace serial {
namespace {

using namespace terminal;

enum class State {
    kOpen,
    kHungUp,  // the line went away while open; reopened at the next exchange
    kWanted,  // open() failed; opened at the next exchange
};

struct Port {
    int fd = -1;  // -1 while nothing is open (a hung-up line keeps its dead one until reopened)
    std::string path;
    State state = State::kOpen;
    int error = kOk;  // while not open: kHangup, or what the last open attempt returned
    bool attempt_to_tidy = false;  // open() just failed; the close() after it tidies up only
    std::optional<std::pair<int, int>> line;  // baud code and mode last given
};

class TermiosLibrary final : public Library {
public:
    explicit TermiosLibrary(std::map<std::uint16_t, std::string> names = {})
        : names_(std::move(names)) {}

    ~TermiosLibrary() override {
        for (auto& [number, port] : ports_) {
            release(port.fd);
        }
    }

    int open(std::uint16_t number) override {
        if (number == 0) {
            return kBadArgument;
        }
        if (const Port* held = find(number); held != nullptr && held->state != State::kWanted) {
            return kBusy;
        }
        // A port still wanted from an earlier failed open() is replaced by this attempt.
        Port port;
        const auto named = names_.find(number);
        port.path = named != names_.end() ? named->second : device_path(number);
        const int result = open_raw(port.path, &port.fd);
        if (result != kOk) {
            port.state = State::kWanted;
            port.error = result;
            port.attempt_to_tidy = true;
        }
        ports_.insert_or_assign(number, std::move(port));
        return result;
    }

    int close(std::uint16_t number) override {
        auto it = ports_.find(number);
        if (it == ports_.end()) {
            return kNotOpen;
        }
        Port& port = it->second;
        if (port.state == State::kWanted && port.attempt_to_tidy) {
            port.attempt_to_tidy = false;  // tidying up after the failed open: still wanted
            return kNotOpen;
        }
        const int result = port.state == State::kWanted ? kNotOpen : kOk;
        release(port.fd);
        ports_.erase(it);  // a port the program closed stays closed: no reconnect
        return result;
    }

    int set_line(std::uint16_t number, int baud_code, int mode) override {
        Port* port = find(number);
        if (port == nullptr) {
            return kNotOpen;
        }
        const auto settings = decode_line(baud_code, mode);
        if (!settings) {
            return kBadArgument;
        }
        port->line = {baud_code, mode};
        if (port->state != State::kOpen) {
            return port->error;  // applied once the port opens
        }
        return apply(port->fd, *settings);
    }

    int flush(std::uint16_t number, int direction) override {
        Port* port = find(number);
        if (port == nullptr) {
            return kNotOpen;
        }
        static constexpr std::array<int, 3> kQueues = {TCIFLUSH, TCOFLUSH, TCIOFLUSH};
        if (direction < 0 || direction > 2) {
            return kBadArgument;
        }
        // Every exchange begins here: the one place a port that is not open is tried again.
        if (port->state != State::kOpen) {
            if (const int result = reopen(*port); result != kOk) {
                return result;
            }
        }
        if (::tcflush(port->fd, kQueues[direction]) != 0) {
            return fail(*port, errno);
        }
        return kOk;
    }

    int write(std::uint16_t number, const std::uint8_t* data, int count) override {
        Port* port = find(number);
        if (port == nullptr) {
            return kNotOpen;
        }
        if (port->state != State::kOpen) {
            return port->error;
        }
        if (data == nullptr || count < 0) {
            return kBadArgument;
        }
        int done = 0;
        while (done < count) {
            const ssize_t n = ::write(port->fd, data + done, static_cast<std::size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return fail(*port, errno);
            }
            // Output queue full: wait for room, but not forever.
            pollfd p{port->fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(kWriteTimeout.count()));
            if (ready == 0) {
                return kTimeout;
            }
            if (ready < 0 && errno != EINTR) {
                return fail(*port, errno);
            }
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                return fail(*port, EIO);
            }
        }
        return done;
    }

    int input_count(std::uint16_t number) override {
        Port* port = find(number);
        if (port == nullptr) {
            return kNotOpen;
        }
        if (port->state != State::kOpen) {
            return port->error;
        }
        int waiting = 0;
        if (::ioctl(port->fd, FIONREAD, &waiting) != 0) {
            return fail(*port, errno);
        }
        if (waiting == 0 && line_gone(port->fd)) {
            return fail(*port, EIO);
        }
        return waiting;
    }

    int read(std::uint16_t number, std::uint8_t* buffer, int count) override {
        Port* port = find(number);
        if (port == nullptr) {
            return kNotOpen;
        }
        if (port->state != State::kOpen) {
            return port->error;
        }
        if (buffer == nullptr || count < 0) {
            return kBadArgument;
        }
        int done = 0;
        while (done < count) {
            const ssize_t n = ::read(port->fd, buffer + done, static_cast<std::size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno != EAGAIN) {
                return fail(*port, errno);
            } else {
                break;  // nothing more waiting: VMIN = 0, VTIME = 0
            }
        }
        return done;
    }

    void pause(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }

private:
    // The port's record. Any call on it but close() means the caller has moved on from a
    // failed open(), so the next close() is the program's own.
    Port* find(std::uint16_t number) {
        auto it = ports_.find(number);
        if (it == ports_.end()) {
            return nullptr;
        }
        it->second.attempt_to_tidy = false;
        return &it->second;
    }

    // One attempt to open a port that is wanted or hung up, on its path, with its line
    // settings (a device that appeared late, an adapter pulled and plugged back in).
    static int reopen(Port& port) {
        // Let go of a dead descriptor first: its lock would otherwise refuse the reopen.
        release(port.fd);
        port.fd = -1;
        int fd = -1;
        int result = open_raw(port.path, &fd);
        if (result == kOk && port.line) {
            result = apply(fd, *decode_line(port.line->first, port.line->second));
            if (result != kOk) {
                release(fd);
            }
        }
        if (result != kOk) {
            if (port.state == State::kWanted) {
                port.error = result;  // a hung-up line keeps reporting kHangup
            }
            return result;
        }
        port.fd = fd;
        port.state = State::kOpen;
        port.error = kOk;
        return kOk;
    }

    static int fail(Port& port, int err) {
        const Result r = from_errno(err);
        if (r == kHangup) {
            port.state = State::kHungUp;
            port.error = kHangup;
        }
        return r;
    }

    std::map<std::uint16_t, std::string> names_;  // ports whose device was chosen for them
    std::map<std::uint16_t, Port> ports_;
};

}  // namespace

Library& termios_library() {
    static TermiosLibrary instance;
    return instance;
}

std::unique_ptr<Library> make_termios_library(std::map<std::uint16_t, std::string> names) {
    return std::make_unique<TermiosLibrary>(std::move(names));
}

std::string device_path(std::uint16_t port) {
    const std::string name = "LEDPANEL_COM" + std::to_string(port);
    if (const char* path = std::getenv(name.c_str()); path != nullptr && *path != '\0') {
        return path;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace serial
