// ledpanel-sim: the LED driver device on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sim/device.h"
#include "sim/faults.h"
#include "sim/frame_parser.h"
#include "sim/options.h"
#include "sim/outbox.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A frame torn by this much silence will not be completed: the sender has given up on it.
constexpr auto kFrameGap = 100ms;
// How long to leave the terminal alone if it ever reports a hang-up, so that cannot spin.
constexpr auto kHangupRest = 100ms;

int g_signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

void log_line(const std::string& text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&secs, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    const std::string line = stamp + text + "\n";
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());  // one write: lines stay whole
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const auto b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%s%02X", out.empty() ? "" : " ", b);
        out += two;
    }
    return out;
}

int poll_timeout(Clock::time_point now, std::optional<Clock::time_point> deadline) {
    if (!deadline) {
        return -1;
    }
    if (*deadline <= now) {
        return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
}

// The terminal side as a real port would be before anyone configures it: raw 9600 8N1.
bool make_raw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Points `link` at `target` in one step, so a restarted simulator reappears under the same
// name the way a re-plugged adapter does.
bool make_link(const std::string& target, const std::string& link) {
    const std::string temp = link + ".tmp-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        return false;
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Removes the link unless another simulator has taken the name over since.
void remove_link(const std::string& target, const std::string& link) {
    char buf[PATH_MAX];
    const auto n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n >= 0 && std::string_view(buf, static_cast<std::size_t>(n)) == target) {
        ::unlink(link.c_str());
    }
}

class Server {
public:
    Server(const sim::Options& opt, int master)
        : master_(master),
          device_(opt.seed),
          faults_(opt.seed),
          outbox_(opt.latency, opt.pacing ? sim::Outbox::kByteTime : std::chrono::nanoseconds::zero()) {}

    sim::Fault_injector& faults() { return faults_; }

    void run();

private:
    void receive(Clock::time_point now);
    void transmit(Clock::time_point now);
    void read_stdin();
    void live_command(std::string_view line);
    void answer(Clock::time_point now, const std::string& rx, sim::Reply reply);

    int master_;
    sim::Device device_;
    sim::Fault_injector faults_;
    sim::Frame_parser parser_;
    sim::Outbox outbox_;
    Clock::time_point last_rx_{};
    Clock::time_point rest_until_{};
    bool blocked_ = false;  // the terminal's input queue is full: wait until it drains
    bool stdin_open_ = true;
    std::string stdin_text_;
};

void Server::run() {
    for (;;) {
        Clock::time_point now = Clock::now();
        transmit(now);
        if (parser_.partial() && now - last_rx_ >= kFrameGap) {
            const auto dropped = parser_.expire();
            log_line("rx " + hex_bytes(dropped) + "  partial frame dropped after silence");
        }

        std::optional<Clock::time_point> deadline;
        const auto sooner = [&](Clock::time_point t) { deadline = deadline ? std::min(*deadline, t) : t; };
        if (!blocked_ && outbox_.next_due()) sooner(*outbox_.next_due());
        if (parser_.partial()) sooner(last_rx_ + kFrameGap);
        const bool resting = now < rest_until_;
        if (resting) sooner(rest_until_);

        pollfd fds[3] = {
            {g_signal_pipe[0], POLLIN, 0},
            {resting ? -1 : master_, static_cast<short>(POLLIN | (blocked_ ? POLLOUT : 0)), 0},
            {stdin_open_ ? STDIN_FILENO : -1, POLLIN, 0},
        };
        if (::poll(fds, 3, poll_timeout(now, deadline)) < 0) {
            if (errno == EINTR) continue;
            log_line(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        now = Clock::now();
        if (fds[1].revents & POLLOUT) {
            blocked_ = false;
        }
        if (fds[1].revents & POLLIN) {
            receive(now);
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            rest_until_ = now + kHangupRest;
        }
        if (fds[2].revents != 0) {
            read_stdin();
        }
    }
}

void Server::receive(Clock::time_point now) {
    std::uint8_t buf[4096];
    const auto n = ::read(master_, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR) rest_until_ = now + kHangupRest;
        return;
    }
    last_rx_ = now;
    for (const auto& event : parser_.feed(std::span(buf, static_cast<std::size_t>(n)))) {
        if (const auto* r = std::get_if<sim::Request>(&event)) {
            const auto v = static_cast<std::uint16_t>(r->value);
            const std::uint8_t raw[] = {sim::kStx, r->code, static_cast<std::uint8_t>(v & 0xFF),
                                        static_cast<std::uint8_t>(v >> 8), sim::kEtx};
            answer(now, hex_bytes(raw), device_.handle(*r, faults_.faults()));
        } else if (const auto* m = std::get_if<sim::Malformed>(&event)) {
            answer(now, hex_bytes(m->bytes), device_.handle(*m));
        } else {
            log_line("rx " + std::to_string(std::get<sim::Stray>(event).count) + " stray bytes skipped");
        }
    }
}

void Server::answer(Clock::time_point now, const std::string& rx, sim::Reply reply) {
    sim::Transmission tx = faults_.shape(std::move(reply.bytes), reply.kind);
    log_line("rx " + rx + "  " + reply.text + " -> " + tx.summary);
    outbox_.push(now, std::move(tx.bytes), tx.burst);
}

void Server::transmit(Clock::time_point now) {
    while (!blocked_) {
        const auto due = outbox_.due(now);
        if (due.empty()) return;
        const auto n = ::write(master_, due.data(), due.size());
        if (n >= 0) {
            outbox_.written(static_cast<std::size_t>(n));
        } else if (errno == EAGAIN) {
            blocked_ = true;
        } else if (errno != EINTR) {
            log_line(std::string("write failed, reply discarded: ") + std::strerror(errno));
            outbox_.written(due.size());
        }
    }
}

void Server::read_stdin() {
    char buf[1024];
    const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        stdin_open_ = false;  // no more commands, but the device keeps serving
        if (!stdin_text_.empty()) live_command(std::exchange(stdin_text_, {}));
        return;
    }
    stdin_text_.append(buf, static_cast<std::size_t>(n));
    for (auto eol = stdin_text_.find('\n'); eol != std::string::npos; eol = stdin_text_.find('\n')) {
        const std::string line = stdin_text_.substr(0, eol);
        stdin_text_.erase(0, eol + 1);
        live_command(line);
    }
}

void Server::live_command(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return;
    }
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    if (line == "state") {
        std::cout << device_.describe() << std::endl;
        return;
    }
    const auto outcome = faults_.command(line);
    log_line(outcome.ok ? "fault " + outcome.text : "ignored: " + outcome.text);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = sim::parse_options(args);
    if (const auto* error = std::get_if<sim::Option_error>(&parsed)) {
        std::cerr << "ledpanel-sim: " << error->message << "\n";
        return 2;
    }
    const sim::Options& opt = std::get<sim::Options>(parsed);
    if (opt.help) {
        std::cout << sim::usage();
        return 0;
    }

    int master = -1;
    int terminal = -1;  // kept open: without it the master reads as hung up while the panel is away
    char name[PATH_MAX] = {};
    if (::openpty(&master, &terminal, name, nullptr, nullptr) != 0 || !make_raw(terminal)) {
        std::cerr << "ledpanel-sim: cannot set up a pseudo-terminal: " << std::strerror(errno) << "\n";
        return 1;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    if (!opt.link.empty() && !make_link(name, opt.link)) {
        std::cerr << "ledpanel-sim: cannot link " << opt.link << ": " << std::strerror(errno) << "\n";
        return 1;
    }

    if (::pipe(g_signal_pipe) != 0) {
        std::cerr << "ledpanel-sim: pipe: " << std::strerror(errno) << "\n";
        return 1;
    }
    for (const int fd : g_signal_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    Server server(opt, master);
    std::cout << name << std::endl;
    log_line(std::string("serving ") + name + (opt.link.empty() ? "" : " as " + opt.link) + ", seed " +
             std::to_string(opt.seed) + ", latency " + std::to_string(opt.latency.count()) + " ms, " +
             (opt.pacing ? "9600-baud pacing" : "no pacing"));
    for (const auto& command : opt.faults) {
        log_line("fault " + server.faults().command(command).text);
    }

    server.run();

    log_line("stopping");
    if (!opt.link.empty()) {
        remove_link(name, opt.link);
    }
    ::close(master);
    ::close(terminal);
    return 0;
}
