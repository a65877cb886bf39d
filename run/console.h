// SPDX-License-Identifier: MIT
// What a run says while it goes on. On a terminal, one status line rewritten in place; to a pipe
// or a file (a service's journal), one line a minute. Events go to standard error as the panel
// says them, each on a line of its own: on a terminal the status line is wiped first and drawn
// again after. Quiet: the verdict alone. Nothing here waits for a reader: the lines go through
// LineWriters, which drop what a stalled reader leaves no room for.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/line_writer.h"

namespace run {

struct Status {
    std::chrono::seconds elapsed{0};
    std::chrono::seconds remaining{0};
    std::uint64_t polls = 0;
    std::uint64_t failed_polls = 0;
    std::array<int, 3> channels{};  // ok, warning, fail
};

// "00:01:30 elapsed, 47:58:30 left, 180 polls (0 failed), channels: 11 ok, 1 warning, 0 fail"
std::string StatusText(const Status& status);

class Console {
public:
    // `out` gets the status and the verdict, `err` the events; each is a terminal or not as the
    // system says (isatty). Both may be one writer.
    Console(std::string program, bool quiet, core::LineWriter& out, core::LineWriter& err);

    // Each call may come from any thread (the publisher says its lines from its own).

    // An event: "<program>: <said>".
    void Event(const std::string& said);
    // Called often (every second at least): draws the status line on a terminal, and to a
    // pipe writes one line each time another minute has passed since the run began.
    void Show(const Status& status);
    // The last word: the status line is wiped and the verdict written as "<program>: <said>".
    void Verdict(const std::string& said);
    bool Quiet() const { return quiet_; }

private:
    // What wipes the status line drawn, and what draws it again.
    std::string Wiped() const;
    std::string Drawn() const;

    std::mutex mutex_;  // one line at a time, and the status line redrawn around it
    std::string program_;
    bool quiet_;
    core::LineWriter& out_;
    core::LineWriter& err_;
    bool out_terminal_;
    bool same_terminal_;  // out and err are one terminal: a line on err must not land in the
                          // status; the wipe, the line and the redraw go as one piece on err, so
                          // the two writers' threads cannot part them
    std::string line_;    // the status line drawn
    std::int64_t minutes_said_ = 0;
};

}  // namespace run
