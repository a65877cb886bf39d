// SPDX-License-Identifier: MIT
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/clock.h"

// Starts a child with posix_spawn and holds its pid and our ends of its pipes. The constructor
// turns a Launch into stream actions, arguments and environment; write and line then talk over the
// pipes, and wait, wait_for or stop reap the child. A pid_ above zero means a child not yet
// reaped; reaping sets it to -1, and later waits return -1 at once. run sends both outputs to
// temporary files instead, so a talkative child cannot block on a full pipe that nobody reads.
extern char** environ;

namespace test_support {
namespace {

// This process's environment with `extra` set over it, as NAME=VALUE strings.
std::vector<std::string> environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        // Names found in `extra` are left out here and added below, so the child does not get two
        // entries for one name.
        if (!extra.contains(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [name, value] : extra) vars.push_back(name + "=" + value);
    return vars;
}

// The result points into `strings`, which must outlive it and stay unchanged. The closing nullptr
// is how exec finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

void close_all(std::initializer_list<int> fds) {
    for (const int fd : fds) {
        // -1 marks a descriptor that was not opened, so callers can pass their whole set.
        if (fd >= 0) ::close(fd);
    }
}

// The child's side of its streams, set up by posix_spawn between fork and exec.
class StreamActions {
public:
    StreamActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~StreamActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    StreamActions(const StreamActions&) = delete;
    StreamActions& operator=(const StreamActions&) = delete;

    // The copy made by dup2 does not inherit close-on-exec, so it survives into the program while
    // the pipe's original descriptors close.
    void use(int fd, int as) { ::posix_spawn_file_actions_adddup2(&actions_, fd, as); }
    void open(int as, const std::string& path, int flags) {
        ::posix_spawn_file_actions_addopen(&actions_, as, path.c_str(), flags, 0644);
    }
    void close(int fd) { ::posix_spawn_file_actions_addclose(&actions_, fd); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// An empty file of our own under /tmp, gone with the object.
class TempFile {
public:
    TempFile() {
        // An array, not a literal pointer, because mkstemp writes the chosen name over the X's.
        char name[] = "/tmp/ledpanel-test-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
        path_ = name;
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

Process::Process(Launch launch) {
    if (launch.argv.empty()) throw std::invalid_argument("no program to start");
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of other children; a stray copy of a write end would
    // hold back the end of file. If the second pipe fails, the first is closed below, and ends
    // still at -1 are skipped.
    if ((launch.stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0) ||
        (launch.stdout_file.empty() && ::pipe2(out, O_CLOEXEC) != 0)) {
        close_all({in[0], in[1]});
        throw std::runtime_error("pipe failed");
    }
    StreamActions streams;
    if (launch.stdin_pipe) {
        streams.use(in[0], STDIN_FILENO);
    } else {
        streams.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    }
    if (launch.stdout_file.empty()) {
        streams.use(out[1], STDOUT_FILENO);
    } else {
        streams.open(STDOUT_FILENO, launch.stdout_file, O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (launch.stderr_fd >= 0) {
        streams.use(launch.stderr_fd, STDERR_FILENO);
    } else if (!launch.stderr_file.empty()) {
        streams.open(STDERR_FILENO, launch.stderr_file, O_WRONLY | O_CREAT | O_APPEND);
    }
    // Actions run in the order they were added, so these closes come last and undo whatever was
    // set up for the same descriptor.
    for (const int fd : launch.closed) streams.close(fd);
    // Everything the child gets is built before it starts: posix_spawn runs nothing of ours
    // in the child, which is what a process with threads needs.
    std::vector<std::string> env = environment(launch.env);
    const std::vector<char*> argv = pointers(launch.argv);
    const std::vector<char*> envp = pointers(env);
    started_ns_ = monotonic_ns();
    const int failed =
        ::posix_spawn(&pid_, argv[0], streams.get(), nullptr, argv.data(), envp.data());
    // The child has its own copies. If out[1] stayed open here, line() would not see the end of
    // the output when the child exits.
    close_all({in[0], out[1]});
    in_ = in[1];
    out_ = out[0];
    // posix_spawn returns the error number, which is why strerror gets `failed` and not errno. The
    // destructor does not run when a constructor throws, so our pipe ends are closed here.
    if (failed != 0) {
        pid_ = -1;
        close_all({in_, out_});
        throw std::runtime_error("cannot start " + launch.argv[0] + ": " + std::strerror(failed));
    }
}

Process::~Process() {
    if (pid_ > 0) stop(SIGKILL);
    close_all({in_, out_});
}

bool Process::write(const std::string& text) {
    if (in_ < 0 || pid_ <= 0) return false;
    for (std::size_t done = 0; done < text.size();) {  // a large write may land in pieces
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Process::close_stdin() {
    close_all({in_});
    // Resetting it stops the destructor from closing the number again, when it may belong to
    // another file.
    in_ = -1;
}

std::optional<std::string> Process::line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered text comes first, so a line already read is returned even with no time left.
        // After one read of "a\nb\nc", two calls give "a" and "b", and "c" waits for its newline.
        if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string l = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return l;
        }
        // Measured against a fixed deadline, so output arriving in pieces does not extend the
        // wait. The rest is cut to whole milliseconds: under 1 ms counts as time up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

int Process::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> Process::wait_for(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so status is read only when the pid comes back.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        // Checked after waitpid, so even a zero timeout notices a child that has already ended.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        ::usleep(10000);
    }
}

int Process::stop(int signal) {
    // Needed before kill as well: a pid of -1 would send the signal to every process we may
    // signal.
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    return wait();
}

Finished run(Launch launch) {
    // Declared before the child, so they are removed only after it is gone.
    const TempFile out, err;
    launch.stdin_pipe = false;
    launch.stdout_file = out.path();
    launch.stderr_file = err.path();
    Process child(std::move(launch));
    // The files are read after the child has ended, when its output is complete.
    const int status = child.wait();
    return {status, slurp(out.path()), slurp(err.path())};
}

}  // namespace test_support
