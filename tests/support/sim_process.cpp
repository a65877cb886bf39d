#include "tests/support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef LEDPANEL_SIM
#error "LEDPANEL_SIM must name the simulator binary"
#endif

namespace sim_test {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string temp_file() {
    char name[] = "/tmp/ledpanel-sim-test-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return name;
}

pid_t spawn(const std::vector<std::string>& args, int in, int out, int err) {
    std::vector<std::string> strings{LEDPANEL_SIM};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args, bool stdin_null) : log_path_(temp_file()) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int err = ::open(log_path_.c_str(), O_WRONLY | O_CLOEXEC);
    pid_ = spawn(args, stdin_null ? null : in[0], out[1], err);
    ::close(null);
    ::close(err);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (stdin_null) {
        ::close(in_);
        in_ = -1;
    }
    path_ = read_line();
    if (path_.empty()) {
        stop(SIGKILL);
        throw std::runtime_error("simulator printed no terminal path; log: " + log());
    }
}

SimProcess::~SimProcess() {
    stop(SIGTERM);
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    ::unlink(log_path_.c_str());
}

void SimProcess::command(const std::string& line) {
    const std::string text = line + "\n";
    if (in_ < 0 || ::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot talk to the simulator");
    }
}

std::string SimProcess::live(const std::string& line) {
    if (!line.empty()) command(line);
    command("state");
    return read_line();
}

std::string SimProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return "";
        }
        char buf[512];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return "";
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string SimProcess::log() const { return slurp(log_path_); }

int SimProcess::stop(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    const int status = wait_status(pid_);
    pid_ = -1;
    return status;
}

SimProcess::Run SimProcess::run(const std::vector<std::string>& args) {
    const std::string out_path = temp_file();
    const std::string err_path = temp_file();
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CLOEXEC);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn(args, null, out, err);
    ::close(null);
    ::close(out);
    ::close(err);
    Run r{wait_status(pid), slurp(out_path), slurp(err_path)};
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    return r;
}

void SimProcess::write_stdin(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = in_ < 0 ? -1 : ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("cannot talk to the simulator");
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace sim_test
