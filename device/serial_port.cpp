// SPDX-License-Identifier: MIT
// termios implementation of the serial library layer.
#include "device/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

namespace serial {
namespace {

// Baud codes: index into this table. 7200 has no termios speed and is refused.
constexpr std::array<speed_t, 19> kBaudTable = {
    B50,   B75,   B110,  B134,   B150,   B300,   B600,    B1200,   B1800, B2400,
    B4800, B0 /* 7200 */, B9600, B19200, B38400, B57600, B115200, B230400, B460800,
};

struct LineSettings {
    speed_t speed;
    tcflag_t cflag;  // CSIZE, CSTOPB and parity bits
};

std::optional<LineSettings> decode_line(int baud_code, int mode) {
    if (baud_code < 0 || baud_code >= static_cast<int>(kBaudTable.size()) ||
        kBaudTable[baud_code] == B0) {
        return std::nullopt;
    }
    if ((mode & ~0x3F) != 0) {
        return std::nullopt;
    }
    static constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
    tcflag_t cflag = kSizes[mode & 0x3];
    if (mode & 0x4) {
        cflag |= CSTOPB;
    }
    switch ((mode >> 3) & 0x7) {
        case 0: break;                                       // none
        case 1: cflag |= PARENB | PARODD; break;             // odd
        case 3: cflag |= PARENB; break;                      // even
        case 5: cflag |= PARENB | PARODD | CMSPAR; break;    // mark
        case 7: cflag |= PARENB | CMSPAR; break;             // space
        default: return std::nullopt;
    }
    return LineSettings{kBaudTable[baud_code], cflag};
}

Result from_errno(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
        case ELOOP:
            return kNoDevice;
        case EACCES:
        case EPERM:
        case EROFS:
            return kNoAccess;
        case EBUSY:
        case EWOULDBLOCK:
            return kBusy;
        case EIO:
            return kHangup;
        case ENOTTY:
            return kNotTerminal;
        default:
            return kIoError;
    }
}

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
        const int result = open_path(port.path, &port.fd);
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
    static int open_path(const std::string& path, int* fd_out) {
        // Non-blocking, so a port without carrier cannot hang the open.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return from_errno(errno);
        }
        if (!::isatty(fd)) {
            ::close(fd);
            return kNotTerminal;
        }
        // Exclusive use: another program's frames must not interleave with ours.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? kBusy : from_errno(err);
        }
        ::ioctl(fd, TIOCEXCL);  // best effort: pseudo-terminals and root ignore it

        termios tio{};
        if (::tcgetattr(fd, &tio) != 0) {
            const int err = errno;
            release(fd);
            return from_errno(err);
        }
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
            const int err = errno;
            release(fd);
            return from_errno(err);
        }
        *fd_out = fd;
        return kOk;
    }

    static int apply(int fd, const LineSettings& settings) {
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0) {
            return from_errno(errno);
        }
        tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
        tio.c_cflag |= settings.cflag;
        ::cfsetispeed(&tio, settings.speed);
        ::cfsetospeed(&tio, settings.speed);
        if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
            return from_errno(errno);
        }
        return kOk;
    }

    static void release(int fd) {
        if (fd < 0) {
            return;
        }
        ::ioctl(fd, TIOCNXCL);
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }

    // A line that hung up (peer gone, adapter pulled) polls as HUP or ERR.
    static bool line_gone(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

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
        int result = open_path(port.path, &fd);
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
