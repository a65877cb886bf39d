// SPDX-License-Identifier: MIT
// ledpanel-run publishing to a real mosquitto while one of the broker's subscribers has stopped
// reading: the broker's buffers towards it fill, and the rig's polls keep their cadence while
// another subscriber still gets the readings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/publish/broker.h"
#include "tests/support/process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using publish_test::Broker;
using publish_test::Received;
using publish_test::Subscriber;

std::string Bytes(std::initializer_list<int> bytes, const std::string& tail = "") {
    std::string out;
    for (const int b : bytes) out.push_back(static_cast<char>(b));
    return out + tail;
}

// An MQTT 3.1.1 client on a raw socket with the smallest receive buffer the kernel allows: it
// subscribes to everything at QoS 1, takes the broker's two answers, and never reads again.
class StuckSubscriber {
public:
    explicit StuckSubscriber(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        const int small = 1;  // the kernel rounds it up to its minimum
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("the stuck subscriber could not connect");
        }
        // CONNECT: clean session, keep-alive off (it will never ping), client id "stuck".
        Send(Bytes({0x10, 17, 0, 4}, "MQTT") + Bytes({4, 0x02, 0, 0, 0, 5}, "stuck"));
        // SUBSCRIBE, packet id 1: "ledpanel/#" at QoS 1.
        Send(Bytes({0x82, 15, 0, 1, 0, 10}, "ledpanel/#") + Bytes({1}));
        // CONNACK (4 bytes) and SUBACK (5 bytes), then nothing more is read.
        char answers[9];
        std::size_t got = 0;
        while (got < sizeof answers) {
            const ssize_t n = recv(fd_, answers + got, sizeof answers - got, 0);
            if (n <= 0) throw std::runtime_error("the broker did not answer the stuck subscriber");
            got += static_cast<std::size_t>(n);
        }
        if (answers[0] != 0x20 || answers[3] != 0 || answers[4] != static_cast<char>(0x90) ||
            answers[8] != 1) {
            throw std::runtime_error("the broker refused the stuck subscriber");
        }
    }
    ~StuckSubscriber() { close(fd_); }

    // Bytes the broker has sent it that it has not read.
    int Unread() const {
        int n = 0;
        ioctl(fd_, FIONREAD, &n);
        return n;
    }

    // Bytes the broker's socket towards it holds, sent and not acknowledged or not yet sent
    // (the kernel's tx_queue of that connection in /proc/net/tcp); -1 when it is not found.
    long BrokerBacklog(int broker_port) const {
        sockaddr_in own{};
        socklen_t size = sizeof own;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &size);
        char local[32], remote[32];
        std::snprintf(local, sizeof local, "0100007F:%04X", broker_port);
        std::snprintf(remote, sizeof remote, "0100007F:%04X", ntohs(own.sin_port));
        std::ifstream tcp("/proc/net/tcp");
        for (std::string line; std::getline(tcp, line);) {
            std::istringstream words(line);
            std::string slot, from, to, state, queues;
            if (words >> slot >> from >> to >> state >> queues && from == local && to == remote) {
                return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
            }
        }
        return -1;
    }

private:
    void Send(const std::string& bytes) {
        if (send(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("the stuck subscriber could not send");
        }
    }
    int fd_;
};

TEST(SlowSubscriber, NeverSlowsTheRigsPolls) {
    test_support::TempDir dir("slow-subscriber");
    Broker broker(dir);
    broker.Start();
    StuckSubscriber stuck(broker.Port());
    // A megabyte for every subscriber first: the stuck one's socket is full before the rig starts.
    const std::string bulk = (dir / "bulk.bin").string();
    std::ofstream(bulk) << std::string(1 << 20, 'x');
    const test_support::Finished sent = test_support::run(
        test_support::Launch({"/usr/bin/mosquitto_pub", "-p", std::to_string(broker.Port()), "-q",
                              "1", "-t", "ledpanel/bulk/data", "-f", bulk}));
    ASSERT_EQ(sent.status, 0) << sent.err;
    Subscriber healthy(broker.Port(), "ledpanel/+/readings");

    sim_test::SimProcess sim({"--no-pacing"});
    const std::string recipe = (dir / "recipe.toml").string();
    std::ofstream(recipe) << "bias = 350\nchannels = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]\n"
                             "duration = \"6s\"\n";
    test_support::Launch launch({LEDPANEL_RUN, "--port", sim.path(), "--publish", broker.Url(),
                                 "--rig", "rig-slow", "--report", (dir / "report.json").string(),
                                 recipe});
    launch.stderr_file = (dir / "stderr.txt").string();
    test_support::Process run(launch);
    const auto status = run.wait_for(60s);
    ASSERT_TRUE(status.has_value()) << "the run did not end";
    EXPECT_EQ(*status, 0) << std::ifstream(dir / "stderr.txt").rdbuf();

    // 6 s at one poll every 500 ms is 12: a generous bound for a busy machine.
    std::ifstream report(dir / "report.json");
    const auto polls = nlohmann::json::parse(report)["counts"]["polls"].get<int>();
    EXPECT_GE(polls, 8);
    // The healthy subscriber had the readings all along; the stuck one still holds a full buffer.
    EXPECT_GE(static_cast<int>(healthy.On("ledpanel/rig-slow/readings").size()), polls / 2);
    EXPECT_GT(stuck.Unread(), 0);
    EXPECT_GT(stuck.BrokerBacklog(broker.Port()), 10000);
}

}  // namespace
