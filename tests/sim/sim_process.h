// The built simulator as a child process: its terminal path, its stdin for live commands,
// its stdout for answers and its log.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

class Sim_process {
public:
    struct Launch {
        std::vector<std::string> args;
        bool stdin_null = false;  // stdin at /dev/null instead of a pipe
    };

    explicit Sim_process(Launch launch);
    ~Sim_process();
    Sim_process(const Sim_process&) = delete;
    Sim_process& operator=(const Sim_process&) = delete;

    // The first line it printed: the terminal side of its pseudo-terminal.
    const std::string& path() const { return path_; }
    pid_t pid() const { return pid_; }

    // Sends one live command and waits until the simulator has taken it in; returns the
    // state line it prints afterwards.
    std::string live(const std::string& command);

    // The device state line.
    std::string state() { return live(""); }

    // Sends `signal`, then returns its exit status.
    int stop(int signal = SIGTERM);

    // Everything it logged so far.
    std::string log() const;

    // Runs it to completion with these arguments: exit status, stdout, stderr.
    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    static Run run(const std::vector<std::string>& args);

private:
    std::string read_line();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string log_path_;
    std::string path_;
    std::string pending_;
};
