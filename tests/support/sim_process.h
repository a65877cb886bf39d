// SPDX-License-Identifier: MIT
// The built simulator as a child process: its terminal path, its stdin for live commands,
// its stdout for answers and its log. Tests and benchmarks use it as the far end of a real
// serial line.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace sim_test {

class SimProcess {
public:
    // Starts ledpanel-sim with `args` and waits for the terminal path it prints first.
    // With `stdin_null` its stdin is /dev/null and live commands are not available.
    explicit SimProcess(const std::vector<std::string>& args, bool stdin_null = false);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The first line it printed: the terminal side of its pseudo-terminal.
    const std::string& path() const { return path_; }
    pid_t pid() const { return process_.pid(); }
    bool running() const { return process_.running(); }

    // Sends one live command line, e.g. "silent on", without waiting.
    void command(const std::string& line);
    // Sends a live command and waits until the simulator has taken it in; returns the
    // device state line it prints afterwards.
    std::string live(const std::string& line);
    // The device state line.
    std::string state() { return live(""); }

    // The next line it prints on stdout, or "" after `timeout` (generous: a busy machine).
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Everything it logged so far.
    std::string log() const;
    // Sends `signal` (SIGKILL pulls the plug: no clean-up), reaps it, returns its exit status.
    int stop(int signal = SIGTERM);

    // Runs it to completion with these arguments: exit status, stdout, stderr.
    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    static Run run(const std::vector<std::string>& args);

    // Writes `bytes` to its stdin as they are, no newline added; blocks while the pipe is full.
    void write_stdin(const std::string& bytes);

private:
    std::string log_path_;  // its stderr
    test_support::Process process_;
    std::string path_;
};

}  // namespace sim_test
