// SPDX-License-Identifier: MIT
// What a run says while it goes on. On a terminal, one status line rewritten in place; to a pipe
// or a file (a service's journal), one line a minute. Events go to standard error as the panel
// says them, each on a line of its own: on a terminal the status line is wiped first and drawn
// again after. Quiet: the verdict alone.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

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
    // system says (isatty).
    Console(std::string program, bool quiet, std::FILE* out = stdout, std::FILE* err = stderr);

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
    void Wipe();
    void Draw();

    std::mutex mutex_;  // one line at a time, and the status line redrawn around it
    std::string program_;
    bool quiet_;
    std::FILE* out_;
    std::FILE* err_;
    bool out_terminal_;
    bool same_terminal_;  // out and err are both terminals: a line on err must not land in the
                          // status
    std::string line_;    // the status line drawn
    std::int64_t minutes_said_ = 0;
};

}  // namespace run
