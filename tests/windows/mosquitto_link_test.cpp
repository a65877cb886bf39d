// SPDX-License-Identifier: MIT
// libmosquitto as the Windows build links it (cross-built from Debian's source package), under
// Wine, against a real broker on a free loopback port: the probe (tests/windows/mosquitto_probe.cpp)
// publishes, and Debian's mosquitto_sub on Linux receives what it published.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_prefix.h"

namespace {

using namespace std::chrono_literals;
using test_support::Launch;
using test_support::Process;
using windows_test::WinePrefix;

// A loopback port nothing listens on (the kernel's pick; free again once closed).
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Debian's broker on a port of its own, anonymous clients allowed, its log kept for a failure.
class Broker {
public:
    Broker() : dir_("mosquitto"), port_(free_port()), process_(launch()) {
        for (int i = 0; i < 100 && !accepts(port_); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        if (!accepts(port_)) {
            throw std::runtime_error("the broker never listened:\n" + log());
        }
    }

    int port() const { return port_; }
    std::string log() const { return read_file(dir_ / "broker.log"); }
    // Whether its log comes to say `text` within 10 s.
    bool logged(const std::string& text) const {
        for (int i = 0; i < 200; ++i) {
            if (log().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    Launch launch() {
        std::ofstream(dir_ / "mosquitto.conf") << "listener " << port_ << " 127.0.0.1\n"
                                               << "allow_anonymous true\n"
                                               << "log_type all\n";
        Launch l({"/usr/sbin/mosquitto", "-c", (dir_ / "mosquitto.conf").string()});
        l.stdout_file = l.stderr_file = (dir_ / "broker.log").string();
        return l;
    }

    test_support::TempDir dir_;
    int port_;
    Process process_;
};

test_support::Finished run_probe(const WinePrefix& wine, int port, const std::string& topic,
                                 const std::string& payload) {
    return test_support::run(wine.launch({windows_test::required_env("LEDPANEL_MOSQUITTO_PROBE"),
                                          "127.0.0.1", std::to_string(port), topic, payload}));
}

TEST(MosquittoUnderWine, PublishesThroughTheBrokerToASubscriberOnLinux) {
    Broker broker;
    const std::string topic = "ledpanel/link-test/status";
    const std::string payload = R"({"state": "online", "from": "Windows"})";

    // Nothing is published before the broker has the subscription (its log says so: the
    // subscriber's own output comes through a pipe, in a block when it ends).
    Process sub(Launch({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
                        std::to_string(broker.port()), "-t", "ledpanel/#", "-v", "-C", "1", "-W",
                        "240"}));
    ASSERT_TRUE(broker.logged("Sending SUBACK")) << "mosquitto_sub never subscribed\n"
                                                 << broker.log();

    WinePrefix wine;
    const test_support::Finished probe = run_probe(wine, broker.port(), topic, payload);
    EXPECT_EQ(probe.status, 0) << probe.out << probe.err << broker.log();
    EXPECT_EQ(probe.out, "published\n") << probe.err;

    const std::optional<std::string> line = sub.line(30s);
    ASSERT_TRUE(line) << "mosquitto_sub received nothing\n" << broker.log();
    EXPECT_EQ(*line, topic + " " + payload);
    EXPECT_EQ(sub.wait(), 0);
}

// The library says a refused connection through errno, which holds Winsock's error there
// (WSAECONNREFUSED, 10061), not a C library one: what names the cause must read it as such.
TEST(MosquittoUnderWine, ARefusedConnectionIsWinsocksErrorInErrno) {
    WinePrefix wine;
    const test_support::Finished probe = run_probe(wine, free_port(), "ledpanel/x", "x");
    EXPECT_EQ(probe.status, 1) << probe.err;
    EXPECT_EQ(probe.out.rfind("mosquitto_connect: ", 0), 0u) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("(error 10061)"), std::string::npos) << probe.out;
}

}  // namespace
