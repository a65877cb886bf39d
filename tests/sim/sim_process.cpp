/*
 * Starts the simulator as a child and talks to it over pipes, with its stderr going to a temporary
 * file that log reads back. The constructor waits for the first output line and keeps it as the
 * path, so later reads see only answers. live writes a command plus a state request and takes one
 * line in return. run is separate: it captures both outputs in files and waits for the child to
 * exit.
 */
#include "tests/sim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int kReadTimeoutMs = 5000;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file stays behind under a unique name after its descriptor is closed; the caller has to
// unlink it.
std::string temp_file() {
    char name[] = "/tmp/ledpanel-sim-test-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    return name;
}

pid_t spawn(const std::vector<std::string>& args, int in, int out, int err) {
    std::vector<char*> argv;
    std::string program = LEDPANEL_SIM_PATH;
    argv.push_back(program.data());
    // execv takes non-const pointers, and argv points into these strings, so they must stay in
    // place until the fork.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork");
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is reported as 128 plus its number, so SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Sim_process::Sim_process(Launch launch) : log_path_(temp_file()) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int err = ::open(log_path_.c_str(), O_WRONLY | O_CLOEXEC);
    pid_ = spawn(launch.args, launch.stdin_null ? null : in[0], out[1], err);
    ::close(null);
    ::close(err);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed in this process by now; if out[1] stayed open, read_line would
    // not see end of file when the child exits.
    in_ = in[1];
    out_ = out[0];
    if (launch.stdin_null) {
        ::close(in_);
        in_ = -1;
    }
    path_ = read_line();
}

Sim_process::~Sim_process() {
    if (pid_ > 0) stop();
    if (in_ >= 0) ::close(in_);
    ::close(out_);
    ::unlink(log_path_.c_str());
}

std::string Sim_process::read_line() {
    for (;;) {
        if (const auto eol = pending_.find('\n'); eol != std::string::npos) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        // The limit applies to each wait for data, not to the whole line. Timeout, end of file and
        // error all return an empty string.
        if (::poll(&p, 1, kReadTimeoutMs) <= 0) return {};
        char buf[256];
        const auto n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return {};
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Sim_process::live(const std::string& command) {
    const std::string text = command.empty() ? "state\n" : command + "\nstate\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
    return read_line();
}

int Sim_process::stop(int signal) {
    ::kill(pid_, signal);
    const int status = wait_status(pid_);
    // Keeps the destructor from signalling and waiting for a child already reaped.
    pid_ = -1;
    return status;
}

std::string Sim_process::log() const { return slurp(log_path_); }

Sim_process::Run Sim_process::run(const std::vector<std::string>& args) {
    const std::string out_path = temp_file();
    const std::string err_path = temp_file();
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CLOEXEC);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn(args, null, out, err);
    ::close(null);
    ::close(out);
    ::close(err);
    // Braced initialisers are evaluated left to right, so the child has exited before its output
    // files are read.
    Run r{wait_status(pid), slurp(out_path), slurp(err_path)};
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    return r;
}
