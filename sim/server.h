// SPDX-License-Identifier: MIT
// The serving loop: requests from the terminal, replies paced onto it, live commands from
// stdin, until a stop signal arrives.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "sim/device.h"
#include "sim/faults.h"
#include "sim/frame_parser.h"
#include "sim/line_reader.h"
#include "sim/options.h"
#include "sim/outbox.h"

namespace sim {

class Server {
public:
    using Clock = std::chrono::steady_clock;

    // Serves on the pseudo-terminal's `master`; returns from run() when `stop_fd` is readable.
    Server(const Options& opt, int master, int stop_fd);

    // A live command, logged as the operator will read it.
    void live_command(std::string_view line);

    void run();

private:
    void receive(Clock::time_point now);
    void transmit(Clock::time_point now);
    void read_stdin();
    void answer(Clock::time_point now, const std::string& rx, Reply reply);

    int master_;
    int stop_fd_;
    Device device_;
    Fault_injector faults_;
    Frame_parser parser_;
    Outbox outbox_;
    Clock::time_point last_rx_{};
    Clock::time_point rest_until_{};
    bool blocked_ = false;  // the terminal's input queue is full: wait until it drains
    bool stdin_open_ = true;
    Line_reader stdin_lines_;
};

}  // namespace sim
