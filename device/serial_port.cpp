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

// How long a write may wait for room in the output queue before the line counts as stuck.
constexpr int kWriteTimeoutMs = 1000;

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

struct Port {
    int fd = -1;
    std::string path;
    bool hung_up = false;
    std::optional<std::pair<int, int>> line;  // baud code and mode last applied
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
        if (ports_.contains(number)) {
            return kBusy;
        }
        Port port;
        const auto named = names_.find(number);
        port.path = named != names_.end() ? named->second : device_path(number);
        const int result = open_path(port.path, &port.fd);
        if (result != kOk) {
            return result;
        }
        ports_.emplace(number, std::move(port));
        return kOk;
    }

    int close(std::uint16_t number) override {
        auto it = ports_.find(number);
        if (it == ports_.end()) {
            return kNotOpen;
        }
        release(it->second.fd);
        ports_.erase(it);  // a port we closed stays closed: no reconnect
        return kOk;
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
        if (port->hung_up) {
            return kHangup;  // applied when the line comes back
        }
        return apply(port->fd, *settings);
    }

    int flush(std::uint16_t number, int direction) override {
        Port* port = usable(number);
        if (port == nullptr) {
            return last_error_;
        }
        static constexpr std::array<int, 3> kQueues = {TCIFLUSH, TCOFLUSH, TCIOFLUSH};
        if (direction < 0 || direction > 2) {
            return kBadArgument;
        }
        if (::tcflush(port->fd, kQueues[direction]) != 0) {
            return fail(*port, errno);
        }
        return kOk;
    }

    int write(std::uint16_t number, const std::uint8_t* data, int count) override {
        Port* port = usable(number);
        if (port == nullptr) {
            return last_error_;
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
            const int ready = ::poll(&p, 1, kWriteTimeoutMs);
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
        if (port->hung_up) {
            return kHangup;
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
        if (port->hung_up) {
            return kHangup;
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

    Port* find(std::uint16_t number) {
        auto it = ports_.find(number);
        return it == ports_.end() ? nullptr : &it->second;
    }

    // The port ready for a new exchange; a line that hung up is reopened on the same path
    // and given its line settings again (an adapter that was pulled and plugged back in).
    Port* usable(std::uint16_t number) {
        Port* port = find(number);
        if (port == nullptr) {
            last_error_ = kNotOpen;
            return nullptr;
        }
        if (!port->hung_up) {
            return port;
        }
        // Let go of the dead descriptor first: its lock would otherwise refuse the reopen.
        release(port->fd);
        port->fd = -1;
        int fd = -1;
        const int result = open_path(port->path, &fd);
        if (result != kOk) {
            last_error_ = result;
            return nullptr;
        }
        if (port->line) {
            const int applied = apply(fd, *decode_line(port->line->first, port->line->second));
            if (applied != kOk) {
                release(fd);
                last_error_ = applied;
                return nullptr;
            }
        }
        port->fd = fd;
        port->hung_up = false;
        return port;
    }

    static int fail(Port& port, int err) {
        const Result r = from_errno(err);
        if (r == kHangup) {
            port.hung_up = true;
        }
        return r;
    }

    std::map<std::uint16_t, std::string> names_;  // ports whose device was chosen for them
    std::map<std::uint16_t, Port> ports_;
    int last_error_ = kOk;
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
