// SPDX-License-Identifier: MIT
// ledpanel-run publishing as a user runs it: the built program against the simulator, a real
// mosquitto started here on a free loopback port, and a subscriber reading what it carries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/publish/broker.h"
#include "tests/run/run_frames.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using publish_test::Broker;
using publish_test::Received;
using publish_test::Subscriber;
using run_test::kStatus;
using run_test::Slurp;

class RunPublishing : public ::testing::Test {
protected:
    RunPublishing() : sim({"--no-pacing"}) {}
    std::string Recipe(const std::string& text) {
        const std::filesystem::path path = dir / "recipe.toml";
        std::ofstream(path) << text;
        return path.string();
    }
    test_support::Launch Launch(std::vector<std::string> args,
                                std::map<std::string, std::string> env = {}) {
        args.insert(args.begin(), {LEDPANEL_RUN, "--port", sim.path()});
        test_support::Launch launch(std::move(args), std::move(env));
        launch.stderr_file = (dir / "stderr.txt").string();
        return launch;
    }
    std::size_t Polls() {
        const std::vector<std::string> frames = sim_test::FramesIn(sim.log());
        return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), kStatus));
    }
    static std::vector<json> Payloads(const std::vector<Received>& received) {
        std::vector<json> parsed;
        for (const Received& message : received) parsed.push_back(json::parse(message.payload));
        return parsed;
    }

    test_support::TempDir dir{"run-publish"};
    sim_test::SimProcess sim;
};

std::function<bool(const std::vector<Received>&)> Has(const std::string& topic,
                                                      const std::string& part) {
    return [=](const std::vector<Received>& all) {
        return std::any_of(all.begin(), all.end(), [&](const Received& message) {
            return message.topic == topic && message.payload.find(part) != std::string::npos;
        });
    };
}

// The three topics as a dashboard reads them: the status through the run to "offline", one
// readings message per poll with the log row's time, and each events row.
TEST_F(RunPublishing, ARunPublishesItsStatusReadingsAndEventsThenGoesOffline) {
    Broker broker(dir);
    broker.Start();
    Subscriber subscriber(broker.Port(), "lab/#");
    Subscriber discovery(broker.Port(), "homeassistant/#");
    const std::string recipe = Recipe(
        "method = \"APC\"\nbias = 350\nchannels = [1, 3]\nduration = \"2s\"\n"
        "log = \"run.csv\"\nevents = \"events.csv\"\n"
        "publish = \"" +
        broker.Url("lab") + "\"\n");
    test_support::Process run(Launch({"--rig", "rig-7", "--publish-discovery", recipe}));
    EXPECT_EQ(run.wait(), 0) << Slurp(dir / "stderr.txt");
    ASSERT_TRUE(subscriber.WaitFor(Has("lab/rig-7/status", "offline"), 10s));

    const std::vector<json> status = Payloads(subscriber.On("lab/rig-7/status"));
    EXPECT_EQ(status.back(), json::parse(R"({"state": "offline"})"));
    const auto running = std::find_if(status.begin(), status.end(), [](const json& s) {
        return s.value("run", "") == "running";
    });
    ASSERT_NE(running, status.end());
    EXPECT_EQ((*running)["state"], "online");
    EXPECT_EQ((*running)["method"], "APC");
    EXPECT_EQ((*running)["bias"], 350);
    EXPECT_EQ((*running)["channels"], json::parse("[1, 3]"));
    EXPECT_EQ((*running)["port"], sim.path());
    EXPECT_EQ(status[status.size() - 2]["run"], "stopped");

    // Every reading published carries the time of a row of the log, and its values as numbers.
    const std::vector<json> readings = Payloads(subscriber.On("lab/rig-7/readings"));
    ASSERT_GE(readings.size(), 2u);
    const std::string log = Slurp(dir / "run.csv");
    for (const json& reading : readings) {
        const std::string time = reading["time"];
        EXPECT_NE(log.find('\n' + time + ','), std::string::npos) << time << " not in\n" << log;
        for (const char* quantity : {"current_mA", "voltage_V", "power_mW"}) {
            EXPECT_TRUE(reading["channels"]["1"][quantity].is_number()) << reading;
        }
    }

    // The events as the events file has them, in its order.
    std::vector<std::string> file_states;
    std::istringstream rows(Slurp(dir / "events.csv"));
    std::string row;
    std::getline(rows, row);  // the header
    while (std::getline(rows, row)) {
        const std::size_t state = row.find(',', row.find(',', row.find(',') + 1) + 1) + 1;
        file_states.push_back(row.substr(state, row.find(',', state) - state));
    }
    std::vector<std::string> published_states;
    for (const json& event : Payloads(subscriber.On("lab/rig-7/events"))) {
        published_states.push_back(event["state"]);
    }
    EXPECT_EQ(published_states, file_states);
    EXPECT_NE(std::find(file_states.begin(), file_states.end(), "stop"), file_states.end());

    // Home Assistant's 36 sensors, retained for whoever joins later.
    EXPECT_TRUE(discovery.WaitFor([](const auto& all) { return all.size() >= 36; }, 5s));
    const std::vector<Received> sensors =
        discovery.On("homeassistant/sensor/lab_rig-7/ch12_power/config");
    ASSERT_EQ(sensors.size(), 1u);
    EXPECT_EQ(json::parse(sensors[0].payload)["state_topic"], "lab/rig-7/readings");
}

// A broker that is not there at the start holds nothing up: the run polls, and publishes once
// the broker comes. A rig killed outright is declared offline by the broker's last will.
TEST_F(RunPublishing, ABrokerComingLateIsPublishedToAndAKilledRigGoesOffline) {
    Broker broker(dir);  // not started yet
    const std::string recipe = Recipe("bias = 350\nchannels = [2]\nduration = \"1h\"\n");
    test_support::Process run(Launch({"--publish", broker.Url(), "--rig", "late", recipe}));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (Polls() < 8 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(Polls(), 8u) << "the run waited for the broker";  // and 4 s went by

    broker.Start();
    Subscriber subscriber(broker.Port(), "ledpanel/#");
    ASSERT_TRUE(subscriber.WaitFor(Has("ledpanel/late/status", "\"running\""), 20s));
    ASSERT_TRUE(subscriber.WaitFor(Has("ledpanel/late/readings", "current_mA"), 5s));

    ::kill(run.pid(), SIGKILL);
    // The broker notices within one and a half keep-alive periods.
    EXPECT_TRUE(subscriber.WaitFor(Has("ledpanel/late/status", "offline"), 30s));
    const std::string said = Slurp(dir / "stderr.txt");
    EXPECT_NE(said.find("readings were dropped"), std::string::npos) << said;
}

// A broker that refuses the user is said once, naming the broker and the user, never the
// password; the run itself goes on and passes.
TEST_F(RunPublishing, ARefusedUserIsSaidOnceWithoutThePassword) {
    const std::string users = (dir / "users").string();
    publish_test::AddUser(users, "rig", "right-secret");
    Broker broker(dir, users);
    broker.Start();
    const std::string recipe = Recipe("bias = 350\nchannels = [2]\nduration = \"4s\"\n");
    test_support::Process run(
        Launch({"--publish", broker.Url(), recipe},
               {{"LEDPANEL_MQTT_USERNAME", "rig"}, {"LEDPANEL_MQTT_PASSWORD", "wrong-secret"}}));
    EXPECT_EQ(run.wait(), 0);
    const std::string said = Slurp(dir / "stderr.txt");
    const std::string refusal = "refused the connection as user 'rig'";
    ASSERT_NE(said.find(refusal), std::string::npos) << said;
    EXPECT_EQ(said.find(refusal), said.rfind(refusal)) << said;
    EXPECT_NE(said.find(broker.Url().substr(0, broker.Url().size())), std::string::npos) << said;
    EXPECT_EQ(said.find("wrong-secret"), std::string::npos) << said;
}

// What cannot work is refused before anything is sent, with status 2: a URL that is not one,
// and a credentials file others may read.
TEST_F(RunPublishing, ABadUrlOrAnOpenCredentialsFileIsRefusedBeforeAnythingIsSent) {
    const std::string credentials = (dir / "credentials").string();
    std::ofstream(credentials) << "rig\nsecret\n";
    ::chmod(credentials.c_str(), 0644);
    const std::string recipe = Recipe("bias = 350\nchannels = [2]\nduration = \"2s\"\n");
    const struct {
        std::vector<std::string> args;
        std::string said;
    } kCases[] = {
        {{"--publish", "ftp://broker", recipe}, "'ftp://broker' is not a broker's URL"},
        {{"--publish", "mqtt://127.0.0.1:1", "--publish-credentials", credentials, recipe},
         "may be read or written by others"},
        {{"--publish-ca", credentials, recipe}, "'--publish-ca' needs '--publish'"},
    };
    for (const auto& c : kCases) {
        std::filesystem::remove(dir / "stderr.txt");
        test_support::Process run(Launch(c.args));
        EXPECT_EQ(run.wait(), 2) << c.said;
        const std::string said = Slurp(dir / "stderr.txt");
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("secret"), std::string::npos) << said;
    }
    EXPECT_TRUE(sim_test::FramesIn(sim.log()).empty());
}

}  // namespace
