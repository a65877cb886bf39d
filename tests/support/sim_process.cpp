// SPDX-License-Identifier: MIT
#include "tests/support/sim_process.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef LEDPANEL_SIM
#error "LEDPANEL_SIM must name the simulator binary"
#endif

namespace sim_test {
namespace {

// Runs the simulator as a child and talks to it in lines. The constructor sends its stderr to a
// temporary log and waits for the terminal path, its first line of output; command and live then
// write to its stdin, and log rereads the file. The destructor stops the child before deleting the
// log. run is separate: it runs the simulator to its end and returns what it printed.
std::string temp_file() {
    char name[] = "/tmp/ledpanel-sim-test-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return name;
}

test_support::Launch sim_launch(const std::vector<std::string>& args) {
    std::vector<std::string> argv{LEDPANEL_SIM};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::Launch(std::move(argv));
}

test_support::Launch serving(const std::vector<std::string>& args, bool stdin_null,
                             const std::string& log) {
    test_support::Launch launch = sim_launch(args);
    launch.stdin_pipe = !stdin_null;
    launch.stderr_file = log;
    return launch;
}

}  // namespace

// The launch uses log_path_, so that member must be declared before process_.
SimProcess::SimProcess(const std::vector<std::string>& args, bool stdin_null)
    : log_path_(temp_file()), process_(serving(args, stdin_null, log_path_)) {
    path_ = read_line();
    if (path_.empty()) {
        // Read before the file is unlinked, for the message. The destructor will not run after
        // this throw, so child and log are dealt with here.
        const std::string said = log();
        process_.stop(SIGKILL);
        ::unlink(log_path_.c_str());
        throw std::runtime_error("simulator printed no terminal path; log: " + said);
    }
}

SimProcess::~SimProcess() {
    stop(SIGTERM);  // lets it remove its link
    ::unlink(log_path_.c_str());
}

void SimProcess::command(const std::string& line) {
    if (!process_.write(line + "\n")) throw std::runtime_error("cannot talk to the simulator");
}

// Takes the next stdout line as the answer to "state", so earlier output must have been read by
// then.
std::string SimProcess::live(const std::string& line) {
    if (!line.empty()) command(line);
    command("state");
    return read_line();
}

std::string SimProcess::read_line(std::chrono::milliseconds timeout) {
    // A timeout, the end of output and a blank line all come back as "".
    return process_.line(timeout).value_or("");
}

std::string SimProcess::log() const {
    std::ifstream in(log_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int SimProcess::stop(int signal) { return process_.stop(signal); }

SimProcess::Run SimProcess::run(const std::vector<std::string>& args) {
    test_support::Finished f = test_support::run(sim_launch(args));
    return Run{f.status, std::move(f.out), std::move(f.err)};
}

// Adds no newline, unlike command, so a test can send part of a line or several at once.
void SimProcess::write_stdin(const std::string& bytes) {
    if (!process_.write(bytes)) throw std::runtime_error("cannot talk to the simulator");
}

}  // namespace sim_test
