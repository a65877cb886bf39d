// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/standard_lines.h"

namespace core {

namespace {

// A write waits this long at most for room before the writer looks whether it is let go.
constexpr int kStepMs = 100;

class Descriptor final : public LineSink {
public:
    explicit Descriptor(int fd) : fd_(fd) {
        struct stat status {};
        if (::isatty(fd) == 1 && ::fstat(fd, &status) == 0) terminal_ = status.st_rdev;
    }

    std::ptrdiff_t Put(std::string_view text) override {
        pollfd ready{fd_, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, kStepMs);
        if (polled == 0 || (polled < 0 && errno == EINTR)) return 0;
        if (polled < 0 || (ready.revents & POLLNVAL) != 0) return -1;
        // Room for PIPE_BUF bytes once a pipe polls writable: no more, so the write does not
        // wait (a shared descriptor stays blocking for everyone else who writes to it).
        const ssize_t written =
            ::write(fd_, text.data(), std::min(text.size(), std::size_t{PIPE_BUF}));
        if (written >= 0) return written;
        return errno == EINTR || errno == EAGAIN ? 0 : -1;
    }

    std::optional<std::uint64_t> Terminal() const override { return terminal_; }

private:
    int fd_;
    std::optional<std::uint64_t> terminal_;
};

}  // namespace

void OpenMissingStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

std::unique_ptr<LineSink> DescriptorSink(int fd) { return std::make_unique<Descriptor>(fd); }

}  // namespace core
