// SPDX-License-Identifier: MIT
// The simulator's terminal opened by hand, for byte-exact and timed exchanges.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim_test {

class Raw_port {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit Raw_port(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~Raw_port() { ::close(fd_); }
    Raw_port(const Raw_port&) = delete;
    Raw_port& operator=(const Raw_port&) = delete;

    bool ok() const { return fd_ >= 0; }
    void write(const Bytes& b) {
        ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Reads until `count` bytes came or `patience` passed without any (by default generous, for
    // a busy machine).
    Bytes read(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
        Bytes got;
        while (got.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(patience.count())) <= 0) break;
            std::uint8_t buf[256];
            const auto n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int fd_;
};

}  // namespace sim_test
