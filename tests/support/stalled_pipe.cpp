// SPDX-License-Identifier: MIT
#include "tests/support/stalled_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

// Fills a pipe until it takes no more and keeps the byte count in filled_, so that a writer given
// the write end has to wait. read_until() later drains the pipe and returns only what came after
// that filler.
StalledPipe::StalledPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end_ = ends[0];
    write_end_ = ends[1];
    // Whole pages until none is left; then blocking again, as the writer is given it.
    ::fcntl(write_end_, F_SETFL, O_NONBLOCK);
    const std::string page = std::string(4095, '.') + '\n';
    while (::write(write_end_, page.data(), page.size()) > 0) filled_ += page.size();
    ::fcntl(write_end_, F_SETFL, 0);
}

StalledPipe::~StalledPipe() {
    close_write_end();
    ::close(read_end_);
}

void StalledPipe::close_write_end() {
    if (write_end_ >= 0) ::close(write_end_);
    write_end_ = -1;
}

std::string StalledPipe::read_until(const std::string& ending) {
    std::string seen;
    // The search starts at filled_, so the newlines inside the filler cannot match an ending such
    // as "\n".
    while (seen.size() < filled_ || seen.find(ending, filled_) == std::string::npos) {
        pollfd ready{read_end_, POLLIN, 0};
        char buffer[4096];
        if (::poll(&ready, 1, 30000) != 1) return "";
        const ssize_t got = ::read(read_end_, buffer, sizeof buffer);
        if (got <= 0) return "";
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string after = seen.substr(filled_);
    // The filler is there to skip only once; the next call returns everything it reads.
    filled_ = 0;
    return after;
}

}  // namespace test_support
