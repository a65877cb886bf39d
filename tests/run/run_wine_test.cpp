// SPDX-License-Identifier: MIT
// ledpanel-run.exe under Wine, against the simulator on COM2 of a private prefix (the port the
// program takes when none is named): short runs, checked by the exit status, the verdict, the
// report, and what reached the device (the simulator's log).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/frame.h"
#include "tests/publish/broker.h"
#include "tests/run/run_frames.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_prefix.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

using run_test::Folded;
using run_test::Frame;
using run_test::kStatus;
using run_test::kStop;
using run_test::Slurp;

// Channels 1 and 3 at 350 mA, judged between 300 and 400 mA, the report beside the recipe; the
// duration is each test's.
constexpr const char* kRecipe =
    "method = \"ACC\"\n"
    "bias = 350\n"
    "channels = [1, 3]\n"
    "limits = \"limits.toml\"\n"
    "report = \"report.json\"\n";

class RunUnderWine : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> args = {}) {
        sim = std::make_unique<sim_test::SimProcess>(args);
        wine.link_com(2, sim->path());
        std::ofstream(dir / "limits.toml") << "[all]\ncurrent_mA = { low = 300, high = 400 }\n";
    }
    // ledpanel-run.exe on the recipe held for `duration`, its standard error to a file; the
    // recipe named as typed on Windows; `options` before it.
    test_support::Launch Launch(const std::string& duration = "3s",
                                std::vector<std::string> options = {}) {
        std::ofstream(dir / "recipe.toml") << kRecipe << "duration = \"" << duration << "\"\n";
        options.insert(options.begin(), windows_test::required_env("LEDPANEL_RUN_EXE"));
        options.push_back("Z:" + (dir / "recipe.toml").string());
        test_support::Launch launch = wine.launch(options);
        launch.stderr_file = (dir / "stderr.txt").string();
        return launch;
    }
    // Its standard output to the end, its lines as Windows ends them (CR LF) without the CR;
    // the exit status.
    int Finish(test_support::Process& run, std::vector<std::string>* out) {
        while (auto line = run.line(120s)) {
            EXPECT_TRUE(line->ends_with("\r")) << *line;
            if (line->ends_with("\r")) line->pop_back();
            out->push_back(*line);
        }
        return run.wait();
    }
    json Report() { return json::parse(Slurp(dir / "report.json")); }
    std::vector<std::string> Frames() { return sim_test::FramesIn(sim->log()); }

    test_support::TempDir dir{"run-wine"};
    windows_test::WinePrefix wine;
    std::unique_ptr<sim_test::SimProcess> sim;
};

TEST_F(RunUnderWine, ACleanRunOnCom2PassesWithEveryFrameInOrderAndAReport) {
    StartSim();
    test_support::Process run(Launch());
    std::vector<std::string> out;
    EXPECT_EQ(Finish(run, &out), 0) << Slurp(dir / "stderr.txt");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "ledpanel-run: pass: 2 channels passed");
    const std::vector<std::string> expected = {Frame(frame::kInit, 1),
                                               Frame(frame::kMethod, 0),
                                               Frame(frame::kAccBias, 350),
                                               Frame(frame::kChannels, 5),
                                               "polls",
                                               kStop};
    EXPECT_EQ(Folded(Frames()), expected);
    const json report = Report();
    EXPECT_EQ(report["ended"], "completed");
    EXPECT_EQ(report["exit_status"], 0);
    EXPECT_TRUE(report["port"].get<std::string>().ends_with("COM2")) << report["port"];
    EXPECT_GE(report["counts"]["readings"].get<int>(), 2);
    ASSERT_EQ(report["channels"].size(), 2u);
    for (const json& channel : report["channels"]) {
        EXPECT_EQ(channel["verdict"], "pass");
    }
}

// An open LED on channel 3: its current is 0 mA, below the limit, so the run fails with 1.
TEST_F(RunUnderWine, AnOpenLedFailsItsChannelWithStatus1) {
    StartSim({"--open-led", "3"});
    test_support::Process run(Launch());
    std::vector<std::string> out;
    EXPECT_EQ(Finish(run, &out), 1) << Slurp(dir / "stderr.txt");
    const json report = Report();
    EXPECT_EQ(report["exit_status"], 1);
    ASSERT_EQ(report["channels"].size(), 2u);
    EXPECT_EQ(report["channels"][0]["verdict"], "pass");
    EXPECT_EQ(report["channels"][1]["channel"], 3);
    EXPECT_EQ(report["channels"][1]["verdict"], "fail");
    EXPECT_EQ(Frames().back(), kStop);
}

// Publishing from Windows: a run reaches a broker on the loopback (Debian's mosquitto, started on
// a free port) through the cross-built libmosquitto, and a subscriber on Linux receives the
// rig's status, its readings, its events, and the offline status it leaves retained at the end.
TEST_F(RunUnderWine, ARunPublishesItsStatusReadingsAndEventsToABroker) {
    const test_support::TempDir broker_dir("broker");
    publish_test::Broker broker(broker_dir);
    broker.Start();
    publish_test::Subscriber subscriber(broker.Port(), "lab/#");
    StartSim();
    test_support::Process run(Launch("2s", {"--publish", broker.Url("lab"), "--rig", "wine-rig"}));
    std::vector<std::string> out;
    EXPECT_EQ(Finish(run, &out), 0) << Slurp(dir / "stderr.txt");

    const auto payloads = [&](const std::string& leaf) {
        std::vector<json> on;
        for (const auto& message : subscriber.On("lab/wine-rig/" + leaf)) {
            on.push_back(json::parse(message.payload));
        }
        return on;
    };
    // The offline status is the last thing the run publishes: all else came before it.
    ASSERT_TRUE(subscriber.WaitFor(
        [](const std::vector<publish_test::Received>& all) {
            return !all.empty() && all.back().payload == R"({"state":"offline"})";
        },
        10s))
        << Slurp(dir / "stderr.txt");
    const std::vector<json> status = payloads("status");
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status.front()["state"], "online");
    // A connection made before the run's first status is told the bare {"state":"online"}: the
    // port comes with the first status the run gives.
    const auto told = std::find_if(status.begin(), status.end(),
                                   [](const json& s) { return s.contains("port"); });
    ASSERT_NE(told, status.end()) << status.back();
    EXPECT_TRUE(told->at("port").get<std::string>().ends_with("COM2")) << *told;
    EXPECT_TRUE(std::any_of(status.begin(), status.end(), [](const json& s) {
        return s["state"] == "online" && s["run"] == "running" && s["channels"] == json{1, 3};
    }));

    const std::vector<json> readings = payloads("readings");
    ASSERT_FALSE(readings.empty());
    EXPECT_TRUE(readings.front().contains("time"));
    EXPECT_NEAR(readings.front()["channels"]["1"]["current_mA"].get<double>(), 350, 5)
        << readings.front();

    std::vector<std::string> events;
    for (const json& event : payloads("events")) events.push_back(event["state"]);
    EXPECT_EQ(events, (std::vector<std::string>{"setup", "start", "stop"}));

    // Left retained for whoever looks later.
    publish_test::Subscriber later(broker.Port(), "lab/wine-rig/status");
    ASSERT_TRUE(later.WaitFor([](const auto& all) { return !all.empty(); }, 5s));
    EXPECT_EQ(later.All().front().payload, R"({"state":"offline"})");
    EXPECT_TRUE(later.All().front().retained);
}

// mqtts:// on Windows: without --publish-ca the broker's certificate is checked against the
// system's root certificates, which hold no test CA, so it is refused, and said once however often
// the run tries again; with --publish-ca naming the CA that signed it, the run reaches the broker
// and leaves its status there.
TEST_F(RunUnderWine, OverTlsABrokerTheSystemDoesNotVouchForIsSaidOnceAndTheCaGivenIsTrusted) {
    if (windows_test::required_env("LEDPANEL_MOSQUITTO_TLS") != "1") {
        GTEST_SKIP() << "built without TLS";
    }
    const test_support::TempDir certs("certs");
    publish_test::MakeCertificates(certs, "lab");
    publish_test::Broker broker(
        certs, "",
        publish_test::Broker::Tls{(certs / "lab.crt").string(), (certs / "lab.key").string()});
    broker.Start();
    StartSim();
    const auto times = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };

    // Refused at once, then again after 1 s and 2 s.
    test_support::Process doubting(
        Launch("4s", {"--publish", broker.Url("lab"), "--rig", "tls-rig"}));
    std::vector<std::string> out;
    EXPECT_EQ(Finish(doubting, &out), 0);
    const std::string said = Slurp(dir / "stderr.txt");
    EXPECT_EQ(times(said, "certificate does not verify"), 1u) << said;
    EXPECT_NE(said.find("cannot publish to " + broker.Url() + ": "), std::string::npos) << said;
    fs::remove(dir / "stderr.txt");

    test_support::Process trusting(
        Launch("1s", {"--publish", broker.Url("lab"), "--rig", "tls-rig", "--publish-ca",
                      "Z:" + (certs / "lab-ca.crt").string()}));
    out.clear();
    EXPECT_EQ(Finish(trusting, &out), 0);
    EXPECT_EQ(Slurp(dir / "stderr.txt").find("cannot publish"), std::string::npos)
        << Slurp(dir / "stderr.txt");
    const test_support::Finished left = test_support::run(test_support::Launch(
        {"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()),
         "--cafile", (certs / "lab-ca.crt").string(), "-t", "lab/tls-rig/status", "-C", "1", "-W",
         "10"}));
    EXPECT_EQ(left.out, "{\"state\":\"offline\"}\n") << left.err;
}

// A device that never answers: nothing acknowledged, status 3.
TEST_F(RunUnderWine, ASilentDeviceEndsTheRunWithStatus3) {
    StartSim({"--silent"});
    test_support::Process run(Launch());
    std::vector<std::string> out;
    EXPECT_EQ(Finish(run, &out), 3) << Slurp(dir / "stderr.txt");
    EXPECT_EQ(Report()["exit_status"], 3);
}

// Ctrl-C at the console (Wine passes a SIGINT on as one) mid-run: Stop sent, status 130, and the
// report says it was interrupted.
TEST_F(RunUnderWine, CtrlCMidRunSendsStopAndEndsWith130) {
    StartSim();
    test_support::Process run(Launch("1m"));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const std::vector<std::string> frames = Frames();
        if (std::count(frames.begin(), frames.end(), kStatus) >= 2) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run never polled";
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(kill(run.pid(), SIGINT), 0);
    std::vector<std::string> out;
    EXPECT_EQ(Finish(run, &out), 130) << Slurp(dir / "stderr.txt");
    EXPECT_EQ(Frames().back(), kStop);
    const json report = Report();
    EXPECT_EQ(report["ended"], "interrupted");
    EXPECT_EQ(report["exit_status"], 130);
}

}  // namespace
