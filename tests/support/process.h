// SPDX-License-Identifier: MIT
// A program started as a child process: arguments, extra environment, where its standard
// streams lead, its stdout read a line at a time, its exit status. The tests and the
// benchmarks start every program they run through this.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct Launch {
    explicit Launch(std::vector<std::string> program_and_args,
                    std::map<std::string, std::string> extra_env = {})
        : argv(std::move(program_and_args)), env(std::move(extra_env)) {}

    std::vector<std::string> argv;           // argv[0]: the program's path
    std::map<std::string, std::string> env;  // set for the child, over this process's environment
    bool stdin_pipe = false;                 // write() feeds its stdin; otherwise /dev/null
    std::string stdout_file;  // "": a pipe, read with line(); otherwise written there
    std::string stderr_file;  // "": this process's stderr; otherwise appended there
    int stderr_fd = -1;       // >= 0: this descriptor of ours instead (a pipe the test holds)
    std::vector<int> closed;  // of 0, 1 and 2: those it starts without, whatever is set above
};

class Process {
public:
    explicit Process(Launch launch);
    ~Process();  // a child still running is killed (SIGKILL) and reaped
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // CLOCK_MONOTONIC right before the child was started, in ns.
    long long started_ns() const { return started_ns_; }

    // Writes `text` to its stdin; false when it cannot be written (no pipe, or the child is gone).
    bool write(const std::string& text);
    void close_stdin();

    // The next line it printed on stdout, without the newline; nullopt at the end of its
    // output or after `timeout`.
    std::optional<std::string> line(std::chrono::milliseconds timeout);

    // Waits for it to end. Exit status, or 128 + the signal that ended it.
    int wait();
    // The same, waiting `timeout` at most: std::nullopt while it still runs.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // Sends `signal`, then waits; -1 when it had already been reaped.
    int stop(int signal = SIGTERM);

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    long long started_ns_ = 0;
    std::string pending_;
};

// Runs a program to completion with stdin at /dev/null: exit status (128 + signal when a
// signal ended it), stdout and stderr. `launch`'s stream settings are not used.
struct Finished {
    int status;
    std::string out;
    std::string err;
};
Finished run(Launch launch);

}  // namespace test_support
