// SPDX-License-Identifier: MIT
#include "sim/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace sim {
namespace {

// Turns stop signals into readable bytes: stop_signal_pipe() fills these descriptors before it
// installs on_signal(), which writes to them. They are global because a signal handler is passed
// no context.
int g_pipe[2] = {-1, -1};

void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
    // The interrupted code may be about to test errno, as the serving loop does after poll().
    errno = saved;
}

}  // namespace

int stop_signal_pipe() {
    if (::pipe(g_pipe) != 0) {
        return -1;
    }
    for (const int fd : g_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // Its terminal closed: the same clean stop. Started under nohup, it keeps serving.
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) {
        ::sigaction(SIGHUP, &sa, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
    return g_pipe[0];
}

}  // namespace sim
