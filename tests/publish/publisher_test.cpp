// SPDX-License-Identifier: MIT
// The publisher against a real mosquitto started here on a free loopback port, read back by a
// subscriber: what each topic carries, the last will, a refused password, and a broker that is
// absent, restarted or never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/publish_json.h"
#include "core/publisher.h"
#include "core/row_writer.h"
#include "tests/publish/broker.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using publish_test::Broker;
using publish_test::Received;
using publish_test::Subscriber;

// A reconnect waits 1 s, then 2 s, 4 s: a test that takes the broker away allows for a few.
constexpr auto kBack = 20s;
constexpr auto kSoon = 10s;

std::shared_ptr<core::Publisher> StartPublisher(const std::string& url, const std::string& rig,
                                                std::optional<core::Credentials> credentials = {}) {
    core::Publisher::Options options;
    options.url = std::get<core::PublishUrl>(core::ParsePublishUrl(url));
    options.rig = rig;
    options.credentials = std::move(credentials);
    options.first_connect_grace = 0ms;
    std::string error;
    auto publisher = core::Publisher::Start(std::move(options), &error);
    EXPECT_TRUE(publisher) << error;
    return publisher;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// What the publisher had to tell, all of it.
std::vector<std::string> Reports(core::Publisher& publisher) {
    std::vector<std::string> said;
    while (auto report = publisher.TakeReport()) said.push_back(report->text);
    return said;
}

std::function<bool(const std::vector<Received>&)> Has(const std::string& topic,
                                                      const std::string& payload_part,
                                                      std::size_t count = 1) {
    return [=](const std::vector<Received>& all) {
        std::size_t seen = 0;
        for (const Received& received : all) {
            if (received.topic == topic && received.payload.find(payload_part) != std::string::npos)
                ++seen;
        }
        return seen >= count;
    };
}

core::Reading SomeReading() {
    core::Reading reading;
    reading.wall = std::chrono::system_clock::now();
    for (int series = 0; series < core::kSeries; ++series) {
        reading.values[static_cast<std::size_t>(series)] = series + 0.5;
        reading.arrived.set(static_cast<std::size_t>(series));
    }
    return reading;
}

// How a rig goes away: killed outright (the broker's last will speaks for it) or closed.
struct Ending {
    const char* name;
    bool kill;
};
class RigGoes : public testing::TestWithParam<Ending> {};

TEST_P(RigGoes, ItsRetainedStatusSaysOnlineThenOffline) {
    test_support::TempDir dir("publish");
    Broker broker(dir);
    broker.Start();
    test_support::Launch launch({PUBLISH_PROBE, broker.Url("lab"), "rig-7"});
    launch.stdin_pipe = true;
    test_support::Process probe(launch);
    ASSERT_EQ(probe.line(kSoon), "connected");
    Subscriber watcher(broker.Port(), "lab/rig-7/status");
    ASSERT_TRUE(watcher.WaitFor(Has("lab/rig-7/status", R"("state":"online")"), kSoon));
    {
        // Retained: whoever subscribes now is told (a message seen live never carries the flag).
        Subscriber joining(broker.Port(), "lab/rig-7/status");
        ASSERT_TRUE(joining.WaitFor(Has("lab/rig-7/status", R"("run":"idle")"), kSoon));
        EXPECT_TRUE(joining.On("lab/rig-7/status").back().retained);
    }

    if (GetParam().kill) {
        probe.stop(SIGKILL);
    } else {
        probe.close_stdin();
        EXPECT_EQ(probe.wait(), 0);
    }
    ASSERT_TRUE(watcher.WaitFor(Has("lab/rig-7/status", R"({"state":"offline"})"), kSoon));
    // Whoever looks later is told too.
    Subscriber later(broker.Port(), "lab/rig-7/status");
    ASSERT_TRUE(later.WaitFor(Has("lab/rig-7/status", "offline"), kSoon));
    EXPECT_TRUE(later.On("lab/rig-7/status").back().retained);
    EXPECT_EQ(later.On("lab/rig-7/status").size(), 1U);
}
INSTANTIATE_TEST_SUITE_P(Publisher, RigGoes,
                         testing::Values(Ending{"Killed", true}, Ending{"Closed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Publisher, ReadingsAndEventsAreJsonWithWhatDidNotArriveAbsent) {
    test_support::TempDir dir("publish");
    Broker broker(dir);
    broker.Start();
    Subscriber all(broker.Port(), "ledpanel/#");
    auto publisher = StartPublisher(broker.Url(), "bench");
    ASSERT_TRUE(WaitUntil([&] { return publisher->Connected(); }, kSoon));

    core::Reading reading = SomeReading();
    reading.arrived.reset(core::kLastPower);
    reading.values[core::kLastPower] = 0;
    publisher->PublishReading(reading);
    core::EventRow fail = core::RunEventRow(reading.wall, "fail", "channel 3 current 0 mA: fail");
    fail.channel = 3;
    fail.quantity = "current";
    fail.value = 0;
    fail.low = 300;
    fail.high = 900.5;
    publisher->TakeEvent(fail);
    publisher->TakeEvent(core::RunEventRow(reading.wall, "start", "start: channels 1, 3"));
    ASSERT_TRUE(all.WaitFor(Has("ledpanel/bench/events", "start"), kSoon));
    ASSERT_TRUE(all.WaitFor(Has("ledpanel/bench/readings", "time"), kSoon));

    const json got = json::parse(all.On("ledpanel/bench/readings").at(0).payload);
    EXPECT_EQ(got.at("time"), core::RowTime(reading.wall));
    const json& channels = got.at("channels");
    EXPECT_EQ(channels.size(), 12U);
    EXPECT_EQ(channels.at("1"),
              json::parse(R"({"current_mA":0.5,"voltage_V":12.5,"power_mW":24.5})"));
    EXPECT_EQ(channels.at("12"), json::parse(R"({"current_mA":11.5,"voltage_V":23.5})"));
    EXPECT_FALSE(all.On("ledpanel/bench/readings").at(0).retained);

    const auto events = all.On("ledpanel/bench/events");
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(json::parse(events[0].payload), json({{"time", core::RowTime(reading.wall)},
                                                    {"channel", 3},
                                                    {"quantity", "current"},
                                                    {"state", "fail"},
                                                    {"value", 0.0},
                                                    {"low", 300.0},
                                                    {"high", 900.5},
                                                    {"text", "channel 3 current 0 mA: fail"}}));
    // The run's own rows: no channel, quantity or numbers, rather than zeros.
    EXPECT_EQ(json::parse(events[1].payload), json({{"time", core::RowTime(reading.wall)},
                                                    {"state", "start"},
                                                    {"text", "start: channels 1, 3"}}));
    EXPECT_TRUE(Reports(*publisher).empty());
}

TEST(Publisher, ARefusedPasswordIsSaidOnceNamingTheBrokerAndNeverThePassword) {
    test_support::TempDir dir("publish");
    const std::string users = (dir / "users").string();
    publish_test::AddUser(users, "rig", "right-secret");
    Broker broker(dir, users);
    broker.Start();

    auto refused = StartPublisher(broker.Url(), "r1", core::Credentials{"rig", "wrong-secret"});
    auto admitted = StartPublisher(broker.Url(), "r2", core::Credentials{"rig", "right-secret"});
    ASSERT_TRUE(WaitUntil([&] { return admitted->Connected(); }, kSoon));
    // Refused, then tried again after 1 s and 2 s: still said once.
    std::vector<std::string> said;
    WaitUntil(
        [&] {
            for (std::string& text : Reports(*refused)) said.push_back(std::move(text));
            return false;
        },
        4s);
    ASSERT_EQ(said.size(), 1U);
    EXPECT_NE(said[0].find(broker.Url()), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("refused"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("'rig'"), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find("secret"), std::string::npos) << said[0];
    EXPECT_FALSE(refused->Connected());
    EXPECT_TRUE(Reports(*admitted).empty());
}

// The broker's certificate is verified against the CA file given: one that signed it is
// connected to; another CA's is said once, naming the broker and the cause.
TEST(Publisher, ABrokersCertificateIsVerifiedAndOneThatDoesNotIsSaidOnce) {
    test_support::TempDir dir("publish");
    publish_test::MakeCertificates(dir, "lab");
    publish_test::MakeCertificates(dir, "other");
    Broker broker(dir, "", Broker::Tls{(dir / "lab.crt").string(), (dir / "lab.key").string()});
    broker.Start();
    const auto start = [&](const std::string& ca, const std::string& rig) {
        core::Publisher::Options options;
        options.url = std::get<core::PublishUrl>(core::ParsePublishUrl(broker.Url()));
        options.rig = rig;
        options.url.ca_file = (dir / ca).string();
        std::string error;
        auto publisher = core::Publisher::Start(std::move(options), &error);
        EXPECT_TRUE(publisher) << error;
        return publisher;
    };
    auto trusting = start("lab-ca.crt", "r1");
    auto doubting = start("other-ca.crt", "r2");
    ASSERT_TRUE(WaitUntil([&] { return trusting->Connected(); }, kSoon));
    // Refused, then tried again after 1 s and 2 s: still said once.
    std::vector<std::string> said;
    WaitUntil(
        [&] {
            for (std::string& text : Reports(*doubting)) said.push_back(std::move(text));
            return false;
        },
        4s);
    ASSERT_EQ(said.size(), 1U);
    EXPECT_NE(said[0].find(broker.Url()), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("certificate does not verify"), std::string::npos) << said[0];
    EXPECT_FALSE(doubting->Connected());
    EXPECT_TRUE(Reports(*trusting).empty());
}

TEST(Publisher, ABrokerAbsentAtStartIsPublishedToOnceItComes) {
    test_support::TempDir dir("publish");
    Broker broker(dir);
    auto publisher = StartPublisher(broker.Url(), "late");
    for (int i = 0; i < 3; ++i) publisher->PublishReading(SomeReading());
    publisher->TakeEvent(core::RunEventRow(std::chrono::system_clock::now(), "setup", "early"));
    std::this_thread::sleep_for(1500ms);  // a retry or two find nobody
    EXPECT_FALSE(publisher->Connected());
    broker.Start();
    Subscriber all(broker.Port(), "ledpanel/#");
    ASSERT_TRUE(WaitUntil([&] { return publisher->Connected(); }, kBack));
    // The event waited; the status is retained; readings flow again.
    ASSERT_TRUE(all.WaitFor(Has("ledpanel/late/events", "early"), kSoon));
    ASSERT_TRUE(all.WaitFor(Has("ledpanel/late/status", "online"), kSoon));
    publisher->PublishReading(SomeReading());
    ASSERT_TRUE(all.WaitFor(Has("ledpanel/late/readings", "time"), kSoon));
    const std::vector<std::string> said = Reports(*publisher);
    ASSERT_EQ(said.size(), 2U);
    EXPECT_NE(said[0].find("not reachable"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("3 readings were dropped"), std::string::npos) << said[1];
}

TEST(Publisher, ARestartedBrokerGetsTheStatusAgainAndTheEventsKept) {
    test_support::TempDir dir("publish");
    Broker broker(dir);
    broker.Start();
    auto publisher = StartPublisher(broker.Url(), "rig");
    ASSERT_TRUE(WaitUntil([&] { return publisher->Connected(); }, kSoon));
    publisher->PublishStatus(R"({"state":"online","run":"running"})");

    broker.Stop();  // without its store: the retained status goes with it
    ASSERT_TRUE(WaitUntil([&] { return !publisher->Connected(); }, kSoon));
    const auto wall = std::chrono::system_clock::now();
    for (const char* text : {"one", "two", "three"}) {
        publisher->TakeEvent(core::RunEventRow(wall, "port", text));
    }
    broker.Start();
    Subscriber all(broker.Port(), "ledpanel/#");
    ASSERT_TRUE(all.WaitFor(Has("ledpanel/rig/events", "three"), kBack));
    ASSERT_TRUE(all.WaitFor(Has("ledpanel/rig/status", "running"), kSoon));
    const auto events = all.On("ledpanel/rig/events");
    ASSERT_EQ(events.size(), 3U);
    EXPECT_NE(events[0].payload.find("one"), std::string::npos);
    EXPECT_NE(events[2].payload.find("three"), std::string::npos);
    // Retained again: whoever subscribes now is told (a message seen live never carries the
    // flag).
    Subscriber later(broker.Port(), "ledpanel/rig/status");
    ASSERT_TRUE(later.WaitFor(Has("ledpanel/rig/status", "running"), kSoon));
    EXPECT_TRUE(later.On("ledpanel/rig/status").back().retained);
}

// Events the library had sent and the broker not yet acknowledged when it died are sent again to
// the next one; those still queued follow.
TEST(Publisher, EventsInFlightWhenTheBrokerDiesAreSentAgainWhenItIsBack) {
    test_support::TempDir dir("publish");
    Broker broker(dir);
    broker.Start();
    auto publisher = StartPublisher(broker.Url(), "rig");
    ASSERT_TRUE(WaitUntil([&] { return publisher->Connected(); }, kSoon));
    broker.Pause();
    const std::size_t count = core::Publisher::kAcksInFlight + 10;
    for (std::size_t i = 0; i < count; ++i) {
        publisher->TakeEvent(core::RunEventRow(std::chrono::system_clock::now(), "port",
                                               "event " + std::to_string(i) + "."));
    }
    std::this_thread::sleep_for(200ms);  // handed to the library, never acknowledged
    broker.Kill();
    // Restarted once the publisher's first retry (after 1 s) has found nobody: its next is 2 s
    // later, by when the subscriber is there.
    std::this_thread::sleep_for(1500ms);
    broker.Start();
    Subscriber all(broker.Port(), "ledpanel/rig/events");
    ASSERT_TRUE(WaitUntil([&] { return publisher->Connected(); }, kBack));
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(
            all.WaitFor(Has("ledpanel/rig/events", "event " + std::to_string(i) + "."), kSoon))
            << i;
    }
}

// A listener that never accepts: the connection is never answered.
class Silent {
public:
    Silent() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Silent() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// A broker that never answers, and one whose host name does not resolve: the caller is never
// held up, the queues stay bounded, and Close does not hang.
TEST(Publisher, ABrokerNeverReachedNeverDelaysTheCallerAndItsQueuesStayBounded) {
    Silent silent;
    for (const std::string& url : {"mqtt://127.0.0.1:" + std::to_string(silent.Port()),
                                   std::string("mqtt://no-such-broker.invalid")}) {
        SCOPED_TRACE(url);
        auto publisher = StartPublisher(url, "stuck");
        const auto wall = std::chrono::system_clock::now();
        const core::Reading reading = SomeReading();
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i) {
            publisher->PublishReading(reading);
            publisher->TakeEvent(core::RunEventRow(wall, "port", std::to_string(i)));
            publisher->PublishStatus(R"({"state":"online"})");
        }
        // Generous: each call is a queue's push, well under a millisecond.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
        const std::vector<std::string> said = Reports(*publisher);
        ASSERT_EQ(said.size(), 2U);
        EXPECT_NE(said[0].find("not reachable"), std::string::npos) << said[0];
        EXPECT_NE(said[1].find("oldest waiting are being dropped"), std::string::npos) << said[1];
        std::this_thread::sleep_for(1500ms);  // a retry or two
        EXPECT_FALSE(publisher->Connected());
        const auto closing = std::chrono::steady_clock::now();
        publisher->Close();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, core::Publisher::kCloseWait + 3s);
    }
}

}  // namespace
