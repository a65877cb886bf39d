// SPDX-License-Identifier: MIT
#include "tests/support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace pty_test {

namespace fs = std::filesystem;

// Plays the device's end of a serial line through a pseudo-terminal master. plug opens a terminal
// and points the link at it; request, serve and send move bytes over master_, and hold_output
// stalls the program's writes through a second descriptor, holder_. unplug closes both and removes
// the link, as does the destructor. Call unplug before plugging again, since plug overwrites
// master_.
PtyPeer::PtyPeer(fs::path link, bool plugged) : link_(std::move(link)) {
    if (plugged) {
        plug();
    }
}

PtyPeer::~PtyPeer() { unplug(); }

void PtyPeer::plug() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    ::close(slave);  // only the program under test holds the terminal side
    slave_path_ = name;
    const fs::path tmp = link_.string() + ".new";
    // A leftover from an interrupted run would make create_symlink fail.
    fs::remove(tmp);
    fs::create_symlink(slave_path_, tmp);
    // rename replaces an existing link in one step, so a program opening it never finds the name
    // missing halfway.
    fs::rename(tmp, link_);
}

void PtyPeer::unplug() {
    if (holder_ >= 0) {
        ::close(holder_);
        holder_ = -1;
    }
    // Only a plugged peer removes the link, so a second unplug does nothing.
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
        fs::remove(link_);
    }
}

Bytes PtyPeer::request(std::chrono::milliseconds timeout) {
    Bytes got;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (got.size() < 5) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{master_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        if ((p.revents & POLLIN) == 0) {
            // Hung up: the program has not opened the terminal side yet. Wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        std::uint8_t b[5];
        // Asks only for what is missing, 3 bytes after 2 have come, so the start of a following
        // request stays in the terminal.
        const ssize_t n = ::read(master_, b, 5 - got.size());
        // On Linux a master reads EIO while nobody has the terminal side open; that is retried
        // until the deadline.
        if (n < 0 && errno == EIO) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (n <= 0) break;
        got.insert(got.end(), b, b + n);
    }
    return got;
}

Bytes PtyPeer::serve(const Bytes& reply) {
    Bytes got = request();
    // The reply goes out even when the request came short or not at all, so the test should check
    // what is returned.
    if (!reply.empty()) {
        send(reply);
    }
    return got;
}

void PtyPeer::send(const Bytes& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("the terminal did not take the peer's bytes");
    }
}

termios PtyPeer::line() const {
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) {  // a master reports its terminal side's settings
        throw std::runtime_error("tcgetattr on the master failed");
    }
    return tio;
}

void PtyPeer::hold_output(bool held) {
    // Flow is the terminal's own state: set through a descriptor of our own, it holds for all.
    if (holder_ < 0) {
        // O_NOCTTY keeps this terminal from becoming the test's controlling terminal.
        holder_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (holder_ < 0) {
            throw std::runtime_error("cannot open the terminal side");
        }
    }
    if (::tcflow(holder_, held ? TCOOFF : TCOON) != 0) {
        throw std::runtime_error("tcflow failed");
    }
    if (!held) {
        ::close(holder_);
        holder_ = -1;
    }
}

}  // namespace pty_test
