// SPDX-License-Identifier: MIT
// ledpanel-run as a user runs it, against ledpanel-sim over a real pseudo-terminal: short runs
// of seconds, checked by what reached the device (the simulator's log), the exit status and the
// report.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/frame.h"
#include "run/runner.h"
#include "tests/run/run_frames.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using run_test::Folded;
using run_test::Frame;
using run_test::kStatus;
using run_test::kStop;
using run_test::Slurp;

class RunOnSim : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> args = {}) {
        args.push_back("--no-pacing");
        sim = std::make_unique<sim_test::SimProcess>(args);
    }
    std::string Recipe(const std::string& text) {
        const std::filesystem::path path = dir / "recipe.toml";
        std::ofstream(path) << text;
        return path.string();
    }
    // On the simulator's terminal, or on `port` (its link) when given.
    test_support::Launch Launch(const std::string& recipe, const std::string& port = "") {
        test_support::Launch launch({LEDPANEL_RUN, "--port", port.empty() ? sim->path() : port,
                                     "--report", (dir / "report.json").string(), recipe});
        launch.stderr_file = (dir / "stderr.txt").string();
        return launch;
    }
    json Report() { return json::parse(Slurp(dir / "report.json")); }
    std::vector<std::string> Frames() { return sim_test::FramesIn(sim->log()); }
    // Waits until the simulator has seen `count` polls.
    void AwaitPolls(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> frames = Frames();
            if (static_cast<std::size_t>(std::count(frames.begin(), frames.end(), kStatus)) >=
                count) {
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "the run never polled " << count << " times";
    }
    // Waits until the simulator has seen `frames` in this order, after the `nth` init command
    // (0: from the start).
    void AwaitInOrder(const std::vector<std::string>& frames, std::size_t nth = 0) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> seen = Frames();
            auto at = seen.begin();
            for (std::size_t n = 0; n < nth && at != seen.end(); ++n) {
                at = std::find(n == 0 ? at : at + 1, seen.end(), Frame(frame::kInit, 1));
            }
            for (const std::string& frame : frames) {
                if (at != seen.end()) at = std::find(at, seen.end(), frame);
            }
            if (at != seen.end()) return;
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "the simulator never saw the frames awaited";
    }

    test_support::TempDir dir{"run"};
    std::unique_ptr<sim_test::SimProcess> sim;
};

constexpr const char* kLimits =
    "[all]\n"
    "current_mA = { low = 300, high = 400 }\n";

TEST_F(RunOnSim, ACleanRunPassesWithEveryFrameInOrderAndAReport) {
    StartSim();
    const std::string recipe = Recipe(
        "method = \"ACC\"\nbias = 350\nchannels = [1, 3]\nduration = \"3s\"\n"
        "log = \"run-{date}.csv\"\nevents = \"events.csv\"\n" +
        std::string(kLimits));
    test_support::Process run(Launch(recipe));
    std::vector<std::string> out;
    while (auto line = run.line(30s)) out.push_back(*line);
    EXPECT_EQ(run.wait(), 0) << Slurp(dir / "stderr.txt");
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
    EXPECT_EQ(report["recipe"]["channels"], json::array({1, 3}));
    const auto polls = report["counts"]["polls"].get<int>();
    EXPECT_GE(polls, 4);  // 3 s at one poll every 500 ms, on a busy machine
    EXPECT_EQ(report["counts"]["readings"].get<int>() + report["counts"]["failed_polls"].get<int>(),
              polls);
    ASSERT_EQ(report["channels"].size(), 2u);
    for (const json& channel : report["channels"]) {
        EXPECT_EQ(channel["verdict"], "pass");
        EXPECT_TRUE(channel["first_fail"].is_null());
        const json& current = channel["current_mA"];
        EXPECT_LE(current["min"].get<double>(), current["mean"].get<double>());
        EXPECT_LE(current["mean"].get<double>(), current["max"].get<double>());
        EXPECT_GT(current["min"].get<double>(), 300.0);
    }
    // The log named by the day it began, with a row per reading; the events tell the run.
    std::string log_name;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("run-")) {
            log_name = entry.path().filename().string();
        }
    }
    ASSERT_EQ(log_name.size(), std::string("run-2026-12-17.csv").size()) << log_name;
    EXPECT_EQ(report["log"], (dir / log_name).string());
    const std::string log = Slurp(dir / log_name);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
              1 + report["counts"]["readings"].get<int>());
    const std::string events = Slurp(dir / "events.csv");
    for (const char* said : {",setup,", ",start,", ",stop,"}) {
        EXPECT_NE(events.find(said), std::string::npos) << said << " in\n" << events;
    }
}

TEST_F(RunOnSim, AChannelThatFailsFailsTheRunAndStopsItWhenTheRecipeSaysSo) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "on_fail = stop" : "on_fail = continue");
        StartSim();
        const std::string recipe = Recipe("bias = 350\nchannels = [1, 2, 3]\nduration = \"" +
                                          std::string(stop ? "60s" : "4s") + "\"\non_fail = \"" +
                                          (stop ? "stop" : "continue") + "\"\n" + kLimits);
        test_support::Process run(Launch(recipe));
        AwaitPolls(2);
        sim->live("open 3");
        EXPECT_EQ(run.wait(), 1) << Slurp(dir / "stderr.txt");
        const json report = Report();
        EXPECT_EQ(report["exit_status"], 1);
        EXPECT_EQ(report["ended"], stop ? "failed" : "completed");
        EXPECT_EQ(report["channels"][0]["verdict"], "pass");
        EXPECT_EQ(report["channels"][2]["verdict"], "fail");
        EXPECT_TRUE(report["channels"][2]["first_fail"].is_string());
        EXPECT_NE(Slurp(dir / "stderr.txt").find("channel 3 current 0 mA below 300 mA: fail"),
                  std::string::npos);
        const std::vector<std::string> frames = Frames();
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames.back(), kStop);
        if (stop) {
            // Stop went out right after the poll whose reply failed the channel.
            EXPECT_EQ(frames[frames.size() - 2], kStatus);
        }
        sim->stop(SIGTERM);
    }
}

TEST_F(RunOnSim, SigtermSendsStopAndEndsWith130AndAReport) {
    StartSim();
    const std::string recipe = Recipe("bias = 350\nchannels = [2]\nduration = \"1h\"\n");
    test_support::Process run(Launch(recipe));
    AwaitPolls(2);
    EXPECT_EQ(run.stop(SIGTERM), 130);
    EXPECT_EQ(Frames().back(), kStop);
    const json report = Report();
    EXPECT_EQ(report["ended"], "interrupted");
    EXPECT_EQ(report["why"], "SIGTERM");
    EXPECT_EQ(report["exit_status"], 130);
    EXPECT_TRUE(report["end"].is_string());
}

TEST_F(RunOnSim, ADeviceThatDoesNotAnswerEndsTheRunWith3) {
    {
        SCOPED_TRACE("silent from the start: the bias is not acknowledged, nothing is started");
        StartSim({"--silent"});
        test_support::Process run(
            Launch(Recipe("bias = 350\nchannels = [1]\nduration = \"1h\"\n")));
        EXPECT_EQ(run.line(30s), "ledpanel-run: device did not acknowledge the bias");
        EXPECT_EQ(run.wait(), 3);
        const std::vector<std::string> frames = Frames();
        EXPECT_EQ(std::count(frames.begin(), frames.end(), Frame(frame::kChannels, 1)), 0);
        EXPECT_EQ(frames.back(), kStop);
        EXPECT_EQ(Report()["ended"], "bias not acknowledged");
        sim->stop(SIGTERM);
    }
    {
        SCOPED_TRACE("silent mid-run for longer than device_lost_after");
        StartSim();
        test_support::Process run(Launch(
            Recipe("bias = 350\nchannels = [1]\nduration = \"1h\"\ndevice_lost_after = \"2s\"\n")));
        AwaitPolls(2);
        sim->live("silent on");
        EXPECT_EQ(run.wait(), 3);
        EXPECT_EQ(Report()["ended"], "device lost");
        EXPECT_EQ(Frames().back(), kStop);
    }
}

TEST_F(RunOnSim, EachStepsSetupGoesOutInOrder) {
    StartSim();
    const std::string recipe = Recipe(
        "channels = [1, 2]\n"
        "[[step]]\nbias = 300\nduration = \"2s\"\n"
        "[[step]]\nmethod = \"APC\"\nbias = 20\nduration = \"2s\"\n");
    test_support::Process run(Launch(recipe));
    EXPECT_EQ(run.wait(), 0) << Slurp(dir / "stderr.txt");
    const std::vector<std::string> expected = {Frame(frame::kInit, 1),
                                               Frame(frame::kMethod, 0),
                                               Frame(frame::kAccBias, 300),
                                               Frame(frame::kChannels, 3),
                                               "polls",
                                               Frame(frame::kMethod, 1),
                                               Frame(frame::kApcBias, 20),
                                               "polls",
                                               kStop};
    EXPECT_EQ(Folded(Frames()), expected);
}

TEST_F(RunOnSim, ABadRecipeIsRefusedBeforeAnythingIsSent) {
    StartSim();
    test_support::Process run(
        Launch(Recipe("bias = 350\nchannels = [1]\nduration = \"3s\"\nbiass = 2\n")));
    EXPECT_EQ(run.wait(), 2);
    EXPECT_NE(Slurp(dir / "stderr.txt").find("line 4, column 1: unknown key 'biass'"),
              std::string::npos)
        << Slurp(dir / "stderr.txt");
    EXPECT_TRUE(Frames().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "report.json"));
}

// A consumer that fails at its third reading, as a fault inside the program would.
class FailsAtTheThirdReading final : public core::ReadingConsumer {
public:
    Lane TakesOn() const override { return Lane::kWindowThread; }
    void Take(const core::Reading&) override {
        if (++seen_ == 3) throw std::runtime_error("the record is broken");
    }

private:
    int seen_ = 0;
};

TEST_F(RunOnSim, AnErrorInsideTheProgramStillSendsStop) {
    StartSim();
    const auto read = run::ParseRecipe("bias = 350\nchannels = [4]\nduration = \"1h\"\n",
                                       (dir / "r.toml").string());
    ASSERT_TRUE(std::holds_alternative<run::Recipe>(read));
    const run::Recipe& recipe = std::get<run::Recipe>(read);
    std::FILE* out = std::tmpfile();
    run::Console console("ledpanel-run", true, out, out);
    run::RunRecord record(recipe.ChannelMask());
    run::Runner runner(recipe, console, record, [] { return std::string(); });
    auto library = serial::make_system_library({{core::Panel::kPort, sim->path()}});
    core::Panel::Consumers consumers;
    consumers.push_back(std::make_unique<FailsAtTheThirdReading>());
    const run::Outcome outcome = runner.Run(*library, std::move(consumers), {});
    std::fclose(out);
    EXPECT_EQ(outcome.ending, run::Ending::kError);
    EXPECT_EQ(outcome.why, "the record is broken");
    EXPECT_EQ(run::ExitStatusOf(outcome.ending, false), 4);
    const std::vector<std::string> frames = Frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), kStatus), 3);
    EXPECT_EQ(frames.back(), kStop);
}

// A device that comes back mid-run (restarted: its port hangs up and is reopened; or replying
// again after a silence) may have every channel off: it is set up again before the run polls on
// (the init command, the step's Setup, the Start without the channel the limits switched off),
// an events row says so and the report counts it.
TEST_F(RunOnSim, ADeviceThatComesBackIsSetUpAgainWithoutTheChannelSwitchedOff) {
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restarted" : "silent for a while");
        const std::string link = (dir / "ttyLED").string();
        StartSim({"--link", link});
        const std::string recipe = Recipe(
            "bias = 350\nchannels = [1, 3]\nduration = \"1h\"\nevents = \"events.csv\"\n"
            "[all]\ncurrent_mA = { low = 300, high = 400 }\nswitch_off = true\n"
            "[device]\nsilent_s = 1\n");
        test_support::Process run(Launch(recipe, link));
        AwaitPolls(2);
        sim->live("open 3");  // channel 3 fails and is switched off; its fail is latched
        AwaitInOrder({Frame(frame::kChannels, 5), Frame(frame::kChannels, 1)});
        if (restart) {
            sim->stop(SIGKILL);
            StartSim({"--link", link});
        } else {
            sim->live("silent on");
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (Slurp(dir / "stderr.txt").find(": device silent") == std::string::npos) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never silent";
                std::this_thread::sleep_for(50ms);
            }
            sim->live("silent off");
        }
        // Set up again, and polling on.
        AwaitInOrder({Frame(frame::kChannels, 1), kStatus}, restart ? 1 : 2);
        EXPECT_EQ(run.stop(SIGTERM), 130) << Slurp(dir / "stderr.txt");

        std::vector<std::string> frames = Folded(Frames());
        const auto init = std::find(frames.rbegin(), frames.rend(), Frame(frame::kInit, 1));
        ASSERT_NE(init, frames.rend());
        frames.erase(frames.begin(), init.base() - 1);
        const std::vector<std::string> expected = {Frame(frame::kInit, 1),
                                                   Frame(frame::kMethod, 0),
                                                   Frame(frame::kAccBias, 350),
                                                   Frame(frame::kChannels, 1),
                                                   "polls",
                                                   kStop};
        EXPECT_EQ(frames, expected);
        EXPECT_EQ(Report()["counts"]["set_ups_again"], 1);
        EXPECT_NE(Slurp(dir / "events.csv").find(",set up again,,,,device back: set up again ("),
                  std::string::npos)
            << Slurp(dir / "events.csv");
        sim->stop(SIGTERM);
        std::filesystem::remove(dir / "events.csv");
    }
}

}  // namespace
