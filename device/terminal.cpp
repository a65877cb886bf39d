// SPDX-License-Identifier: MIT
#include "device/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace serial::terminal {
namespace {

// Baud codes: index into this table. 7200 has no termios speed and is refused.
constexpr std::array<speed_t, 19> kBaudTable = {
    B50,   B75,           B110,  B134,   B150,   B300,   B600,    B1200,   B1800,   B2400,
    B4800, B0 /* 7200 */, B9600, B19200, B38400, B57600, B115200, B230400, B460800,
};

}  // namespace

// Turns a baud code and mode word into termios values, or nothing if either is invalid. Code 12
// with mode 3 gives B9600 and CS8; mode 26 (binary 011010) gives CS7 with even parity and one stop
// bit.
std::optional<LineSettings> decode_line(int baud_code, int mode) {
    if (baud_code < 0 || baud_code >= static_cast<int>(kBaudTable.size()) ||
        kBaudTable[baud_code] == B0) {
        return std::nullopt;
    }
    // Refuses bits above the six defined ones, and with them negative values.
    if ((mode & ~0x3F) != 0) {
        return std::nullopt;
    }
    static constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
    tcflag_t cflag = kSizes[mode & 0x3];
    if (mode & 0x4) {
        cflag |= CSTOPB;
    }
    switch ((mode >> 3) & 0x7) {
        case 0:
            break;  // none
        case 1:
            cflag |= PARENB | PARODD;
            break;  // odd
        case 3:
            cflag |= PARENB;
            break;  // even
        case 5:
            cflag |= PARENB | PARODD | CMSPAR;
            break;  // mark
        case 7:
            cflag |= PARENB | CMSPAR;
            break;  // space
        // Values 2, 4 and 6 set parity type bits without the enable bit; they are refused, not
        // read as no parity.
        default:
            return std::nullopt;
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
        // Linux reports EIO on a terminal that has hung up, and kHangup is what makes the port
        // layer close and reopen.
        case EIO:
            return kHangup;
        case ENOTTY:
            return kNotTerminal;
        default:
            return kIoError;
    }
}

int open_raw(const std::string& path, int* fd_out, termios* saved) {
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
    ::ioctl(fd, TIOCEXCL);  // best effort: root gets past it

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        // Kept before release, whose own system calls may overwrite errno.
        const int err = errno;
        release(fd);
        return from_errno(err);
    }
    *saved = tio;
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem status lines, so a cable without carrier works; CREAD turns the
    // receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;
    // With software flow control off, bytes 0x11 and 0x13 pass as data.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads return at once, with 0 when nothing waits; TerminalDevice::read ends its loop on that.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int err = errno;
        release(fd, saved);
        return from_errno(err);
    }
    *fd_out = fd;
    return kOk;
}

int apply(int fd, const LineSettings& settings) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return from_errno(errno);
    }
    // Old bits go first because the size is a field: CS7 OR-ed onto CS8 would stay CS8. Everything
    // else, the raw mode included, is kept.
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_cflag |= settings.cflag;
    ::cfsetispeed(&tio, settings.speed);
    ::cfsetospeed(&tio, settings.speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return from_errno(errno);
    }
    return kOk;
}

// Settings are restored while the lock is still held, so they cannot overwrite those of the next
// holder.
void release(int fd, const termios* saved) {
    if (fd < 0) {
        return;
    }
    if (saved != nullptr) {
        ::tcsetattr(fd, TCSANOW, saved);  // fails harmlessly on a line that has gone away
    }
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

// Zero timeout, so it never waits. Waiting input alone does not count as gone, nor does a failed
// poll.
bool line_gone(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace serial::terminal
