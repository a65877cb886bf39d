// SPDX-License-Identifier: MIT
#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace sim {
namespace {

// Opens a terminal pair and puts the terminal side in raw mode; the object counts as ok only once
// both have worked, because master_ is set last.
bool make_raw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

Pseudo_terminal::Pseudo_terminal() {
    int master = -1;
    char name[PATH_MAX] = {};
    if (::openpty(&master, &terminal_, name, nullptr, nullptr) != 0 || !make_raw(terminal_)) {
        // Read before close, which may change errno.
        error_ = std::strerror(errno);
        // The destructor sees only master_, still -1 here, so the local descriptor is closed by
        // hand; terminal_ is a member and is left to the destructor.
        if (master >= 0) ::close(master);
        return;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    master_ = master;
    name_ = name;
}

Pseudo_terminal::~Pseudo_terminal() {
    if (master_ >= 0) ::close(master_);
    if (terminal_ >= 0) ::close(terminal_);
}

}  // namespace sim
