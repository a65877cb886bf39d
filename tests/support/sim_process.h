// The device simulator as a child process: its terminal path, its stdin for live commands,
// its log. Tests use it as the far end of a real serial line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace sim_test {

class SimProcess {
public:
    // Starts ledpanel-sim with `args` and waits for the terminal path it prints first.
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& path() const { return path_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // Sends one live command line, e.g. "silent on".
    void command(const std::string& line);
    // The next line the simulator prints on stdout, or "" after `timeout`.
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Everything the simulator has logged so far.
    std::string log() const;
    // Ends it with `signal` (SIGKILL pulls the plug: no clean-up) and reaps it.
    void stop(int signal);

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string log_path_;
    std::string path_;
    std::string pending_;
};

}  // namespace sim_test
