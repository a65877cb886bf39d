// SPDX-License-Identifier: MIT
#include "bench/runner/mqtt.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/clock.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// Starts a mosquitto broker and a mosquitto_sub as child processes and turns the text the
// subscriber writes into arrival times on CLOCK_MONOTONIC. The constructor works in a fixed order:
// free port, configuration, broker, subscriber, then the offset between the two clocks, which
// received() later subtracts from each stamp. The file received.txt is the only link between the
// subscriber and this code, and it is read again from the start on each call. The two functions at
// the end pair those arrivals with the reply times logged by the exchange clock.
constexpr const char* kBroker = "/usr/sbin/mosquitto";
constexpr const char* kSubscriber = "/usr/bin/mosquitto_sub";
constexpr const char* kPublisher = "/usr/bin/mosquitto_pub";
// The runner's own message, sent until the subscriber has it: then it is subscribed.
constexpr const char* kCheckTopic = "ledpanel/bench-check/hello";

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// Binding to port 0 makes the kernel choose a free port, and getsockname() reads back which one.
// The socket has to be closed again so that the broker can bind the same port.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("no free port on the loopback");
    return ntohs(a.sin_port);
}

// A probe: the connection is closed at once and carries no data. On the loopback a port nobody
// listens on refuses immediately, so the caller does the waiting between tries.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

long long realtime_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// CLOCK_REALTIME less CLOCK_MONOTONIC: the pair read closest together of a few.
long long clock_offset() {
    long long best_gap = -1, offset = 0;
    for (int i = 0; i < 20; ++i) {
        const long long m0 = test_support::monotonic_ns();
        const long long r = realtime_ns();
        const long long m1 = test_support::monotonic_ns();
        // The negative start value lets the first pair in; after that a pair must be strictly
        // closer together to replace it.
        if (best_gap < 0 || m1 - m0 < best_gap) {
            best_gap = m1 - m0;
            // The realtime read is taken to fall midway between its neighbours, so the error is at
            // most half the gap. With m0 = 1000, r = 5000 and m1 = 1200 the offset is 5000 - 1100
            // = 3900.
            offset = r - (m0 + m1) / 2;
        }
    }
    return offset;
}

// "1797489590.530519672 812 ledpanel/rig-1/readings": seconds and nine digits of ns, the
// payload's length, the topic.
bool parse_line(const std::string& line, long long& ns, Received& r) {
    std::istringstream words(line);
    std::string stamp;
    if (!(words >> stamp >> r.bytes >> r.topic)) return false;
    const auto dot = stamp.find('.');
    // The dot and exactly nine digits make 10 characters. The fraction is added below as plain
    // nanoseconds, which is right only at that length: ".5" would count as 5 ns.
    if (dot == std::string::npos || stamp.size() - dot != 10) return false;
    try {
        ns = std::stoll(stamp.substr(0, dot)) * 1'000'000'000LL + std::stoll(stamp.substr(dot + 1));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

// If the constructor throws, ~Mqtt() does not run, but the members built so far are destroyed, in
// reverse order of declaration: the processes go before the folder they write to.
Mqtt::Mqtt(const Programs& programs) : dir_("bench-mqtt"), port_(free_port()) {
    const std::string config = (dir_ / "mosquitto.conf").string();
    // Debian's broker on the loopback, its defaults but one: set_tcp_nodelay, as the README
    // advises a lab whose dashboards want each reading at once. Without it a message the broker
    // writes to a subscriber while the one before is unacknowledged waits for the subscriber's
    // delayed ACK, 40 ms on Linux.
    std::ofstream(config) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
                          << "persistence false\nset_tcp_nodelay true\n"
                          << (::geteuid() == 0 ? "user root\n" : "");
    // The temporary ofstream above is closed at the end of its statement, so the configuration is
    // written out before the broker starts.
    test_support::Launch broker({kBroker, "-c", config});
    broker.stdout_file = programs.log();
    broker.stderr_file = programs.log();
    broker_ = std::make_unique<test_support::Process>(broker);
    // One deadline covers both waits, so a slow broker leaves the subscriber less of the 10 s.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!accepts(port_)) {
        if (broker_->wait_for(0ms) || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("mosquitto did not listen on port " + std::to_string(port_));
        }
        std::this_thread::sleep_for(20ms);
    }
    const std::string port = std::to_string(port_);
    // The format gives stamp, payload length and topic in the order parse_line() reads them;
    // change the two together. The filter also covers kCheckTopic.
    test_support::Launch subscriber({kSubscriber, "-h", "127.0.0.1", "-p", port, "-q", "1", "-t",
                                     "ledpanel/#", "-F", "%U %l %t"});
    subscriber.stdout_file = (dir_ / "received.txt").string();
    subscriber.stderr_file = programs.log();
    subscriber_ = std::make_unique<test_support::Process>(subscriber);
    const auto subscribed = [&] {
        std::ifstream in(dir_ / "received.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.ends_with(kCheckTopic)) return true;
        }
        return false;
    };
    // A message published before the subscription is in place is not delivered, so each pass sends
    // another. Several copies may reach the file, and received() skips them by topic.
    while (!subscribed()) {
        if (subscriber_->wait_for(0ms) || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("mosquitto_sub did not subscribe on port " + port);
        }
        test_support::run(test_support::Launch(
            {kPublisher, "-h", "127.0.0.1", "-p", port, "-q", "1", "-t", kCheckTopic, "-m", "."}));
        std::this_thread::sleep_for(50ms);
    }
    // Measured once for the whole run, so the converted stamps rely on CLOCK_REALTIME not being
    // stepped meanwhile.
    realtime_less_monotonic_ = clock_offset();
}

Mqtt::~Mqtt() { stop(); }

std::string Mqtt::url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

std::vector<Received> Mqtt::received() const {
    std::vector<Received> out;
    std::ifstream in(dir_ / "received.txt");
    for (std::string line; std::getline(in, line);) {
        Received r;
        long long realtime = 0;
        if (!parse_line(line, realtime, r) || r.topic == kCheckTopic) continue;
        // With the offset 3900, a realtime stamp of 5000 becomes 1100 on the monotonic clock.
        r.at_ns = realtime - realtime_less_monotonic_;
        out.push_back(std::move(r));
    }
    return out;
}

// The checks allow an explicit call to be followed by the one in the destructor.
void Mqtt::stop() {
    if (subscriber_ && subscriber_->running()) subscriber_->stop(SIGTERM);
    if (broker_ && broker_->running()) broker_->stop(SIGTERM);
}

std::vector<long long> status_replies_ns(const std::string& file) {
    std::vector<long long> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        long long request_ns = 0, wall_ns = 0;
        long bytes = 0;
        if (!(words >> request_ns >> wall_ns >> bytes)) continue;
        if (bytes >= 88) out.push_back(request_ns + wall_ns);  // a status reply is 92 bytes
    }
    // reply_to_subscriber_ms() does a binary search over this list, so it has to be in ascending
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<double> reply_to_subscriber_ms(const std::vector<Received>& received,
                                           const std::string& topic,
                                           const std::vector<long long>& replies, long long from_ns,
                                           long long to_ns, int* unmatched) {
    std::vector<double> out;
    for (const Received& r : received) {
        if (r.topic != topic || r.at_ns < from_ns || r.at_ns > to_ns) continue;
        // This finds the first reply later than the arrival, so the one before it is the latest
        // not after it. With replies at 100 and 600 ms, an arrival at 603.5 ms gives 3.5 ms. An
        // arrival at 50 ms, or an empty list, yields begin() and counts as unmatched.
        const auto after = std::upper_bound(replies.begin(), replies.end(), r.at_ns);
        if (after == replies.begin()) {
            if (unmatched != nullptr) ++*unmatched;
            continue;
        }
        out.push_back(static_cast<double>(r.at_ns - *std::prev(after)) / 1e6);
    }
    return out;
}

}  // namespace bench
