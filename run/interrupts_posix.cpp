// SPDX-License-Identifier: MIT
// The ways out on POSIX: SIGINT, SIGTERM and SIGHUP. A signal handler may do next to nothing, so
// it only writes the signal's number into a pipe; a thread of our own reads it and does the rest.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "run/interrupts.h"

namespace run {

namespace {

constexpr std::array<int, 3> kCaught = {SIGINT, SIGTERM, SIGHUP};
// Written by the destructor, never by a signal: no signal is numbered 0.
constexpr unsigned char kQuit = 0;

// The pipe's write end for the handler; -1 while no Interrupts lives. One at a time: the
// handlers are the process's.
std::atomic<int> g_write_end{-1};

extern "C" void on_signal(int signal) {
    const int saved = errno;
    const int fd = g_write_end.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // Non-blocking: with the pipe full, the first signal is in it already.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

std::string name_of(int signal) {
    switch (signal) {
        case SIGINT:
            return "Ctrl-C";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace

struct Interrupts::Impl {
    std::function<void()> wake;
    int read_end = -1;
    int write_end = -1;
    std::array<struct sigaction, kCaught.size()> old_actions{};
    std::array<bool, kCaught.size()> caught{};
    struct sigaction old_pipe_action {};
    std::thread watcher;
    mutable std::mutex mutex;
    std::string asked;

    void watch() {
        for (;;) {
            unsigned char byte = kQuit;
            const ssize_t got = ::read(read_end, &byte, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got != 1 || byte == kQuit) {
                return;
            }
            bool first = false;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (asked.empty()) {
                    asked = name_of(byte);
                    first = true;
                }
            }
            // Later ones are caught and let go: the run is already ending, and a second Ctrl-C
            // must not cut its Stop short.
            if (first && wake) {
                try {
                    wake();
                } catch (...) {
                    // The run learns of it through Asked() all the same.
                }
            }
        }
    }
};

Interrupts::Interrupts(std::function<void()> wake) : impl_(std::make_unique<Impl>()) {
    impl_->wake = std::move(wake);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe for signals");
    }
    impl_->read_end = ends[0];
    impl_->write_end = ends[1];
    ::fcntl(impl_->write_end, F_SETFL, ::fcntl(impl_->write_end, F_GETFL) | O_NONBLOCK);
    int none = -1;
    if (!g_write_end.compare_exchange_strong(none, impl_->write_end)) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::logic_error("only one run::Interrupts may live at a time");
    }
    try {
        impl_->watcher = std::thread([impl = impl_.get()] { impl->watch(); });
    } catch (...) {
        g_write_end.store(-1);
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCaught) {
        sigaddset(&action.sa_mask, signal);
    }
    // The device's reads and writes go on through a signal.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kCaught.size(); ++i) {
        ::sigaction(kCaught[i], nullptr, &impl_->old_actions[i]);
        // Ignored when we started (nohup, a background job of a script): whoever started us
        // meant the run to go on through it. SIGTERM is what a service manager stops with.
        if (kCaught[i] != SIGTERM && impl_->old_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(kCaught[i], &action, nullptr);
        impl_->caught[i] = true;
    }
    // A reader gone from our standard output or error: a failed write, which the run tells
    // and goes on from, never the end of the process with the channels on.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &impl_->old_pipe_action);
}

Interrupts::~Interrupts() {
    // The system's handling back first: a signal from now on is the system's to act on.
    for (std::size_t i = 0; i < kCaught.size(); ++i) {
        if (impl_->caught[i]) {
            ::sigaction(kCaught[i], &impl_->old_actions[i], nullptr);
        }
    }
    ::sigaction(SIGPIPE, &impl_->old_pipe_action, nullptr);
    g_write_end.store(-1);

    const unsigned char quit = kQuit;
    while (::write(impl_->write_end, &quit, 1) < 0 && errno == EINTR) {
    }
    // A full pipe holds signals the watcher has still to read; closing the write end ends it
    // after them all the same.
    ::close(impl_->write_end);
    impl_->watcher.join();
    ::close(impl_->read_end);
}

std::string Interrupts::Asked() const {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->asked;
}

void Interrupts::Finished() {}

}  // namespace run
