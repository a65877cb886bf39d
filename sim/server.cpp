// SPDX-License-Identifier: MIT
#include "sim/server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <variant>

#include "sim/log.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using Clock = Server::Clock;

// A frame torn by this much silence will not be completed: the sender has given up on it.
constexpr auto kFrameGap = 100ms;
// How long to leave the terminal alone if it ever reports a hang-up, so that cannot spin.
constexpr auto kHangupRest = 100ms;

// Serves requests in a poll() loop. Each pass of run() writes the bytes that are due, drops a
// partial frame after silence, works out the nearest deadline and sleeps until that or a
// descriptor event. Terminal input goes through receive() to the parser and on to the device, and
// answer() lets the fault injector shape the reply before it is queued for transmit(). Lines from
// stdin reach the same device and fault state through live_command(). The members blocked_,
// last_rx_ and rest_until_ carry what one pass learns into the next.
int poll_timeout(Clock::time_point now, std::optional<Clock::time_point> deadline) {
    if (!deadline) {
        return -1;
    }
    if (*deadline <= now) {
        return 0;
    }
    // Rounded up: with 0.4 ms left this gives 1, where truncation would give 0 and spin until the
    // deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
}

}  // namespace

// Both descriptors are borrowed: nothing here closes them, so they must stay open while run() uses
// them.
Server::Server(const Options& opt, int master, int stop_fd)
    : master_(master),
      stop_fd_(stop_fd),
      device_(opt.seed),
      faults_(opt.seed),
      outbox_(opt.latency, opt.pacing ? Outbox::kByteTime : std::chrono::nanoseconds::zero()) {}

void Server::run() {
    for (;;) {
        Clock::time_point now = Clock::now();
        transmit(now);
        // Expiry comes before the deadlines: a partial frame kept past its gap would give a
        // deadline already gone, and a timeout of 0.
        if (parser_.partial() && now - last_rx_ >= kFrameGap) {
            const auto dropped = parser_.expire();
            log_line("rx " + hex_bytes(dropped) + "  partial frame dropped after silence");
        }

        std::optional<Clock::time_point> deadline;
        const auto sooner = [&](Clock::time_point t) {
            deadline = deadline ? std::min(*deadline, t) : t;
        };
        // While blocked_, overdue bytes set no deadline, since that would make poll() return at
        // once; POLLOUT wakes the loop instead.
        if (!blocked_ && outbox_.next_due()) sooner(*outbox_.next_due());
        if (parser_.partial()) sooner(last_rx_ + kFrameGap);
        const bool resting = now < rest_until_;
        if (resting) sooner(rest_until_);

        // poll() skips a negative descriptor and reports no events for it, so a resting terminal
        // or closed stdin keeps its slot.
        pollfd fds[3] = {
            {stop_fd_, POLLIN, 0},
            {resting ? -1 : master_, static_cast<short>(POLLIN | (blocked_ ? POLLOUT : 0)), 0},
            {stdin_open_ ? STDIN_FILENO : -1, POLLIN, 0},
        };
        if (::poll(fds, 3, poll_timeout(now, deadline)) < 0) {
            if (errno == EINTR) continue;
            log_line(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        now = Clock::now();
        if (fds[1].revents & POLLOUT) {
            blocked_ = false;
        }
        // Waiting input is read even if a hang-up is reported with it.
        if (fds[1].revents & POLLIN) {
            receive(now);
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            rest_until_ = now + kHangupRest;
        }
        if (fds[2].revents != 0) {
            read_stdin();
        }
    }
}

void Server::receive(Clock::time_point now) {
    std::uint8_t buf[4096];
    const auto n = ::read(master_, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR) rest_until_ = now + kHangupRest;
        return;
    }
    last_rx_ = now;
    for (const auto& event : parser_.feed(std::span(buf, static_cast<std::size_t>(n)))) {
        if (const auto* r = std::get_if<Request>(&event)) {
            // Rebuilds the frame for the log, low byte first: 321 is 0x0141 and appears as 41 01.
            const auto v = static_cast<std::uint16_t>(r->value);
            const std::uint8_t raw[] = {kStx, r->code, static_cast<std::uint8_t>(v & 0xFF),
                                        static_cast<std::uint8_t>(v >> 8), kEtx};
            answer(now, hex_bytes(raw), device_.handle(*r, faults_.faults()));
        } else if (const auto* m = std::get_if<Malformed>(&event)) {
            answer(now, hex_bytes(m->bytes), device_.handle(*m));
        } else {
            log_line("rx " + std::to_string(std::get<Stray>(event).count) + " stray bytes skipped");
        }
    }
}

void Server::answer(Clock::time_point now, const std::string& rx, Reply reply) {
    Transmission tx = faults_.shape(std::move(reply.bytes), reply.kind);
    log_line("rx " + rx + "  " + reply.text + " -> " + tx.summary);
    outbox_.push(now, std::move(tx.bytes), tx.burst);
}

void Server::transmit(Clock::time_point now) {
    while (!blocked_) {
        const auto due = outbox_.due(now);
        if (due.empty()) return;
        const auto n = ::write(master_, due.data(), due.size());
        // A short write is normal: the count taken is reported, and the next turn asks for what is
        // still due.
        if (n >= 0) {
            outbox_.written(static_cast<std::size_t>(n));
        } else if (errno == EAGAIN) {
            blocked_ = true;
        } else if (errno != EINTR) {
            log_line(std::string("write failed, reply discarded: ") + std::strerror(errno));
            // Counted as written although lost; otherwise the same bytes would come up again and
            // fail without end.
            outbox_.written(due.size());
        }
    }
}

void Server::read_stdin() {
    char buf[65536];
    const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        stdin_open_ = false;  // no more commands, but the device keeps serving
        if (const auto last = stdin_lines_.finish()) live_command(last->text);
        return;
    }
    for (const auto& line : stdin_lines_.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
        if (line.too_long) {
            log_line("ignored: line too long (over " + std::to_string(Line_reader::kMaxLine) +
                     " bytes)");
        } else {
            live_command(line.text);
        }
    }
}

void Server::live_command(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return;  // a blank line is no command
    }
    // For "  state\r", first is 2 and the last kept index is 6, so the length is 6 + 1 - 2 = 5.
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    if (line == "state") {
        const std::string state = device_.describe();
        std::cout << state << std::endl;
        log_line("state " + state);
        return;
    }
    auto outcome = faults_.command(line);
    if (outcome.clears_line) {
        if (const auto dropped = outbox_.clear()) {
            outcome.text += ", " + std::to_string(dropped) + " queued bytes dropped";
        }
    }
    log_line(outcome.ok ? "fault " + outcome.text : "ignored: " + outcome.text);
}

}  // namespace sim
