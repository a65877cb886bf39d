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

#include "core/events_log.h"
#include "core/readings_log.h"
#include "core/standard_lines.h"
#include "device/frame.h"
#include "run/rolling_log.h"
#include "run/run_files.h"
#include "run/runner.h"
#include "tests/run/run_frames.h"
#include "tests/support/process.h"
#include "tests/support/sim_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/stalled_pipe.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using run_test::Folded;
using run_test::Frame;
using run_test::kStatus;
using run_test::kStop;
using run_test::Slurp;

// Runs the built program, or a Runner inside the test, against a simulator and judges it by the
// simulator's log. No simulator exists until StartSim is called, and Launch without a port, Frames
// and the waits all reach through `sim`, so a test calls StartSim first.
class RunOnSim : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> args = {}) {
        args.push_back("--no-pacing");
        // The new simulator is started before the old object is destroyed, so a test that needs a
        // second one stops the first itself. From then on Frames() reads the new one's log alone.
        sim = std::make_unique<sim_test::SimProcess>(args);
    }
    std::string Recipe(const std::string& text) {
        const std::filesystem::path path = dir / "recipe.toml";
        // The temporary stream is closed at the end of this statement, so the program finds the
        // whole text. A second call in one test replaces the first recipe.
        std::ofstream(path) << text;
        return path.string();
    }
    // On the simulator's terminal, or on `port` (its link) when given.
    test_support::Launch Launch(const std::string& recipe, const std::string& port = "") {
        // The report is always asked for, at a fixed path, which is why a test with its own
        // --report builds its command line by hand.
        test_support::Launch launch({LEDPANEL_RUN, "--port", port.empty() ? sim->path() : port,
                                     "--report", (dir / "report.json").string(), recipe});
        launch.stderr_file = (dir / "stderr.txt").string();
        return launch;
    }
    // To be called once the run has ended: parsing throws while the report is absent or
    // incomplete.
    json Report() { return json::parse(Slurp(dir / "report.json")); }
    std::vector<std::string> Frames() { return sim_test::FramesIn(sim->log()); }
    std::size_t Polls() {
        const std::vector<std::string> frames = Frames();
        return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), kStatus));
    }
    // Waits until the simulator has seen `count` polls; false after a generous while.
    bool Polled(std::size_t count) {
        // A steady clock, so that setting the machine's time neither cuts the wait short nor
        // stretches it.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Polls() >= count) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    void AwaitPolls(std::size_t count) {
        // FAIL() returns from this helper only and the test goes on. Where a test has to end at
        // once, it asserts Polled() itself.
        if (!Polled(count)) FAIL() << "the run never polled " << count << " times";
    }
    // Waits until the simulator has seen `frames` in this order, after the `nth` init command
    // (0: from the start).
    void AwaitInOrder(const std::vector<std::string>& frames, std::size_t nth = 0) {
        // The log is read afresh in each round and searched from the start. Other frames may lie
        // between those awaited, so polls need not be listed.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> seen = Frames();
            auto at = seen.begin();
            for (std::size_t n = 0; n < nth && at != seen.end(); ++n) {
                // From the second init on, the search begins one past the last one found, or it
                // would find the same frame again. With nth = 2 the first search starts at the
                // beginning and the second just after the first init.
                at = std::find(n == 0 ? at : at + 1, seen.end(), Frame(frame::kInit, 1));
            }
            for (const std::string& frame : frames) {
                // The search starts at the last match, not after it, so two equal frames side by
                // side in `frames` would be met by a single one in the log.
                if (at != seen.end()) at = std::find(at, seen.end(), frame);
            }
            // Short of the end only if each frame was found; once a search fails, `at` stays at
            // the end.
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

// Follows one run through what it leaves: its standard output, the frames at the device, the
// report, the log and the events file, and checks that their counts agree.
TEST_F(RunOnSim, ACleanRunPassesWithEveryFrameInOrderAndAReport) {
    StartSim();
    const std::string recipe = Recipe(
        "method = \"ACC\"\nbias = 350\nchannels = [1, 3]\nduration = \"3s\"\n"
        "log = \"run-{date}.csv\"\nevents = \"events.csv\"\n" +
        std::string(kLimits));
    test_support::Process run(Launch(recipe));
    // Standard output is read line by line until no more comes, and the verdict has to be its last
    // line.
    std::vector<std::string> out;
    while (auto line = run.line(30s)) out.push_back(*line);
    EXPECT_EQ(run.wait(), 0) << Slurp(dir / "stderr.txt");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "ledpanel-run: pass: 2 channels passed");

    // The channels go out as a bit mask, channel 1 in the lowest bit: channels 1 and 3 give 1 + 4
    // = 5. ACC is method 0, and the stop is the same channels command with an empty mask.
    const std::vector<std::string> expected = {Frame(frame::kInit, 1),
                                               Frame(frame::kMethod, 0),
                                               Frame(frame::kAccBias, 350),
                                               Frame(frame::kChannels, 5),
                                               "polls",
                                               kStop};
    // Folded, since the number of polls in 3 s depends on the machine while their place in the
    // order does not.
    EXPECT_EQ(Folded(Frames()), expected);

    const json report = Report();
    EXPECT_EQ(report["ended"], "completed");
    EXPECT_EQ(report["exit_status"], 0);
    EXPECT_EQ(report["recipe"]["channels"], json::array({1, 3}));
    const auto polls = report["counts"]["polls"].get<int>();
    // Six polls would fit in 3 s; four leaves room for a slow start.
    EXPECT_GE(polls, 4);  // 3 s at one poll every 500 ms, on a busy machine
    // A poll gives either a reading or a failure, so the two counts add up to the polls.
    EXPECT_EQ(report["counts"]["readings"].get<int>() + report["counts"]["failed_polls"].get<int>(),
              polls);
    ASSERT_EQ(report["channels"].size(), 2u);
    for (const json& channel : report["channels"]) {
        EXPECT_EQ(channel["verdict"], "pass");
        EXPECT_TRUE(channel["first_fail"].is_null());
        const json& current = channel["current_mA"];
        EXPECT_LE(current["min"].get<double>(), current["mean"].get<double>());
        EXPECT_LE(current["mean"].get<double>(), current["max"].get<double>());
        // Strictly above the low limit, which fits the verdict "pass".
        EXPECT_GT(current["min"].get<double>(), 300.0);
    }
    // The log named by the day it began, with a row per reading; the events tell the run.
    std::string log_name;
    // The date in the name is the program's, so the file is looked for by its prefix. If there is
    // none, log_name stays empty and the size check below fails.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("run-")) {
            log_name = entry.path().filename().string();
        }
    }
    ASSERT_EQ(log_name.size(), std::string("run-2026-12-17.csv").size()) << log_name;
    EXPECT_EQ(report["log"], (dir / log_name).string());
    const std::string log = Slurp(dir / log_name);
    // One line for the header and one for each reading.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
              1 + report["counts"]["readings"].get<int>());
    const std::string events = Slurp(dir / "events.csv");
    // The commas on both sides make each word match a whole field and not part of a longer one.
    for (const char* said : {",setup,", ",start,", ",stop,"}) {
        EXPECT_NE(events.find(said), std::string::npos) << said << " in\n" << events;
    }
}

// The same fault is put in under both settings of on_fail. The exit status is 1 either way; what
// differs is how the run ended and when the stop went out.
TEST_F(RunOnSim, AChannelThatFailsFailsTheRunAndStopsItWhenTheRecipeSaysSo) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "on_fail = stop" : "on_fail = continue");
        StartSim();
        // With "stop" the 60 s are far more than needed, so the end has to come from the failure.
        // With "continue" the 4 s have to run out, leaving time for the fault to be seen.
        const std::string recipe = Recipe("bias = 350\nchannels = [1, 2, 3]\nduration = \"" +
                                          std::string(stop ? "60s" : "4s") + "\"\non_fail = \"" +
                                          (stop ? "stop" : "continue") + "\"\n" + kLimits);
        test_support::Process run(Launch(recipe));
        // The channels are polled while still whole before one is opened, so the failure happens
        // during the run and not at its start.
        AwaitPolls(2);
        // An open channel carries no current, and 0 mA lies below the low limit of 300.
        sim->live("open 3");
        EXPECT_EQ(run.wait(), 1) << Slurp(dir / "stderr.txt");
        const json report = Report();
        EXPECT_EQ(report["exit_status"], 1);
        EXPECT_EQ(report["ended"], stop ? "failed" : "completed");
        // The report lists channels in the recipe's order from index 0, so [0] is channel 1 and
        // [2] is channel 3.
        EXPECT_EQ(report["channels"][0]["verdict"], "pass");
        EXPECT_EQ(report["channels"][2]["verdict"], "fail");
        EXPECT_TRUE(report["channels"][2]["first_fail"].is_string());
        EXPECT_NE(Slurp(dir / "stderr.txt").find("channel 3 current 0 mA below 300 mA: fail"),
                  std::string::npos);
        const std::vector<std::string> frames = Frames();
        // The checks below look at the last frame and the one before it.
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames.back(), kStop);
        if (stop) {
            // Stop went out right after the poll whose reply failed the channel.
            EXPECT_EQ(frames[frames.size() - 2], kStatus);
        }
        // Stopped here because the next round starts its own simulator.
        sim->stop(SIGTERM);
    }
}

TEST_F(RunOnSim, SigtermSendsStopAndEndsWith130AndAReport) {
    StartSim();
    const std::string recipe = Recipe("bias = 350\nchannels = [2]\nduration = \"1h\"\n");
    test_support::Process run(Launch(recipe));
    // The signal is held back until the run is polling, so what is tested is the end of a run
    // under way.
    AwaitPolls(2);
    // The duration of an hour cannot run out here, so the signal is what ends the run.
    EXPECT_EQ(run.stop(SIGTERM), 130);
    EXPECT_EQ(Frames().back(), kStop);
    const json report = Report();
    EXPECT_EQ(report["ended"], "interrupted");
    EXPECT_EQ(report["why"], "SIGTERM");
    EXPECT_EQ(report["exit_status"], 130);
    EXPECT_TRUE(report["end"].is_string());
}

// Silence is tried at two points: before the bias is acknowledged, where the channels must stay
// off, and during polling, where the run gives up after the recipe's limit. Both end with status 3
// and a stop frame.
TEST_F(RunOnSim, ADeviceThatDoesNotAnswerEndsTheRunWith3) {
    {
        SCOPED_TRACE("silent from the start: the bias is not acknowledged, nothing is started");
        // A silent simulator still logs the frames it receives, which lets the test see what was
        // sent without an answer.
        StartSim({"--silent"});
        test_support::Process run(
            Launch(Recipe("bias = 350\nchannels = [1]\nduration = \"1h\"\n")));
        EXPECT_EQ(run.line(30s), "ledpanel-run: device did not acknowledge the bias");
        EXPECT_EQ(run.wait(), 3);
        const std::vector<std::string> frames = Frames();
        // Mask 1 is what would switch on channel 1. It must not go out when the bias was never
        // confirmed.
        EXPECT_EQ(std::count(frames.begin(), frames.end(), Frame(frame::kChannels, 1)), 0);
        // The stop is sent even though no channel was started and the device does not answer.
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
        // Replies cease while polls go on; after 2 s without one, the recipe's device_lost_after
        // ends the run, long before its hour.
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
    // Channels 1 and 2 give the mask 1 + 2 = 3. The second step sends its method and its bias and
    // nothing else: no init and no channels command, so the channels stay on between the steps.
    // The first step names no method and gets 0.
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
    // Status 2 marks a run refused before it began, unlike 1 for a failed channel and 3 for a lost
    // device.
    EXPECT_EQ(run.wait(), 2);
    // The misspelt key is the first thing on the recipe's fourth line, which is the place the
    // message has to give.
    EXPECT_NE(Slurp(dir / "stderr.txt").find("line 4, column 1: unknown key 'biass'"),
              std::string::npos)
        << Slurp(dir / "stderr.txt");
    EXPECT_TRUE(Frames().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "report.json"));
}

// The report, the log, the events file, the limits file and the recipe are five files: two of
// them that are one (one name, a link, a hard link, two spellings of a name not made yet) would
// have one written over the other, and are refused before anything is sent or written.
TEST_F(RunOnSim, TwoOfTheRunsFilesThatAreOneAreRefusedBeforeAnythingIsSent) {
    StartSim();
    // The folder has to exist for "sub/../x.json" to lead back to x.json, a file that is never
    // made.
    std::filesystem::create_directories(dir / "sub");
    const std::string limits = (dir / "limits.toml").string();
    std::ofstream(limits) << kLimits;
    const std::string recipe =
        Recipe("bias = 350\nchannels = [1]\nduration = \"3s\"\nlimits = \"limits.toml\"\n");
    // Kept so that the recipe can be compared after each refusal.
    const std::string recipe_text = Slurp(recipe);
    const std::string events = (dir / "events.csv").string();
    // Made beforehand with a known content, so that any writing to it, through this name or
    // through the hard link, would show.
    std::ofstream(events) << core::EventsLog::Header();
    // Neither of a hard link's names points to the other, so comparing paths cannot tell that they
    // are one file.
    std::filesystem::create_hard_link(events, dir / "hard-link.csv");
    std::filesystem::create_symlink(limits, dir / "link.toml");
    const std::string x = (dir / "x.json").string();
    const std::string also_x = (dir / "sub" / ".." / "x.json").string();
    const std::string dated = (dir / "run-{date}.csv").string();
    // The pattern and today's name differ as text; they clash only once {date} is filled in.
    const std::string today = run::FileNameFor(dated, std::chrono::system_clock::now());
    const std::string hard = (dir / "hard-link.csv").string();
    const std::string link = (dir / "link.toml").string();
    // The options that make the clash, and the pair as the message names it: each file in the
    // spelling it was given, with a date filled in.
    const struct {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"--report", x, "--log", x}, "the report '" + x + "' and the readings log '" + x + "'"},
        {{"--report", x, "--log", also_x},
         "the report '" + x + "' and the readings log '" + also_x + "'"},
        {{"--report", hard, "--events", events},
         "the report '" + hard + "' and the events file '" + events + "'"},
        {{"--log", dated, "--events", today},
         "the readings log '" + today + "' and the events file '" + today + "'"},
        {{"--report", link}, "the report '" + link + "' and the limits file '" + limits + "'"},
        {{"--events", limits},
         "the events file '" + limits + "' and the limits file '" + limits + "'"},
        {{"--log", recipe}, "the readings log '" + recipe + "' and the recipe '" + recipe + "'"},
        {{"--report", recipe}, "the report '" + recipe + "' and the recipe '" + recipe + "'"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // Not built by Launch(), which would add a --report of its own to each case.
        std::vector<std::string> argv = {LEDPANEL_RUN, "--port", sim->path()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(recipe);
        test_support::Launch launch(argv);
        // A file for each case, so the message can be compared whole and not just searched for.
        launch.stderr_file = (dir / ("stderr-" + std::to_string(++n) + ".txt")).string();
        test_support::Process run(launch);
        EXPECT_EQ(run.wait(), 2);
        EXPECT_EQ(Slurp(launch.stderr_file), "ledpanel-run: " + c.said + " are the same file\n");
        // One simulator serves the whole loop, so its log has to be still empty after each case.
        EXPECT_TRUE(Frames().empty());
        // A refusal must not leave a new file behind or change an old one. The file names that did
        // not exist are checked first, then the contents of those that did.
        EXPECT_FALSE(std::filesystem::exists(x));
        EXPECT_FALSE(std::filesystem::exists(today));
        EXPECT_EQ(Slurp(events), core::EventsLog::Header());
        EXPECT_EQ(Slurp(limits), kLimits);
        EXPECT_EQ(Slurp(recipe), recipe_text);
    }
}

// A run that began yesterday: its first reading is a new day's, whose log is the port under
// another name. That file is refused as the first would have been: said once, a row of the events
// file, and nothing but the run's frames on the line; the run goes on.
TEST_F(RunOnSim, ANewDaysLogThatIsThePortIsRefusedOnceAndTheRunGoesOn) {
    StartSim();
    const auto start = std::chrono::system_clock::now() - 24h;
    // The run is made inside the test because its beginning has to be set to yesterday, and
    // OpenRunFiles takes that time as an argument.
    const auto read = run::ParseRecipe(
        "bias = 350\nchannels = [1]\nduration = \"3s\"\nlog = \"run-{date}.csv\"\n"
        "events = \"events.csv\"\n",
        (dir / "r.toml").string());
    ASSERT_TRUE(std::holds_alternative<run::Recipe>(read));
    // Refers into `read`, which therefore has to stay alive as long as the recipe is used.
    const run::Recipe& recipe = std::get<run::Recipe>(read);
    const std::string yesterday = run::FileNameFor(recipe.log, start);
    const std::string today = run::FileNameFor(recipe.log, std::chrono::system_clock::now());
    // Today's log name now leads to the simulator's terminal. Were it opened as a log, its header
    // and rows would go to the device.
    std::filesystem::create_symlink(sim->path(), today);
    std::string error;
    std::optional<run::RunFiles> files =
        run::OpenRunFiles(run::RunLine{}, recipe, sim->path(), start, &error);
    ASSERT_TRUE(files) << error;

    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    core::LineWriter out_lines(core::DescriptorSink(fileno(out)), "standard output");
    core::LineWriter err_lines(core::DescriptorSink(fileno(err)), "standard error");
    run::Console console("ledpanel-run", false, out_lines, err_lines);
    run::RunRecord record(recipe.ChannelMask());
    run::Runner runner(recipe, console, record, [] { return std::string(); });
    auto library = serial::make_system_library({{core::Panel::kPort, sim->path()}});
    core::Watch watch;
    // The run's own events go to the file that was opened with the logs, which is where the
    // refusal has to appear as a row.
    watch.events = files->events;
    watch.keep_history = false;
    // The consumers alone are handed over; files->logs stays behind and is asked at the end which
    // logs there were.
    const run::Outcome outcome = runner.Run(*library, std::move(files->consumers), watch);
    // The lines have to be in the file before it is read back below.
    ASSERT_TRUE(err_lines.Flush(5s));
    std::fclose(out);
    EXPECT_EQ(outcome.ending, run::Ending::kCompleted);
    // More than one reading came after the refusal, so a second attempt or a second message would
    // have had its chance.
    EXPECT_GE(record.Readings(), 2u);

    const std::vector<std::string> expected = {Frame(frame::kInit, 1),
                                               Frame(frame::kMethod, 0),
                                               Frame(frame::kAccBias, 350),
                                               Frame(frame::kChannels, 1),
                                               "polls",
                                               kStop};
    EXPECT_EQ(Folded(Frames()), expected);
    const std::string refused =
        "cannot open the readings log '" + today + "': it is serial port 2 ('" + sim->path() + "')";
    std::string said;
    // Reading starts from the beginning, since writing left the position at the end.
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) said += static_cast<char>(c);
    std::fclose(err);
    // Compared whole, so a message said twice or anything else on standard error would fail here.
    EXPECT_EQ(said, "ledpanel-run: " + refused + "; logging has stopped\n");
    const std::string rows = Slurp(dir / "events.csv");
    EXPECT_NE(rows.find(",,,log,,,," + refused + "\n"), std::string::npos) << rows;
    // The first reading already belongs to today, so yesterday's file holds its header and no row.
    EXPECT_EQ(Slurp(yesterday), ReadingsLog::Header());
    // The refused name is not listed among the logs.
    EXPECT_EQ(files->logs->All(), std::vector<std::string>{yesterday});
}

// Limits every quantity of an open LED leaves (no current, the outputs' 5 V, no power),
// unlatched: opening a channel says three lines, and healing it clears them for the next time.
constexpr const char* kEveryQuantity =
    "[all]\n"
    "current_mA = { low = 300, high = 400, latch = false }\n"
    "voltage_V = { low = 2.5, high = 4.5, latch = false }\n"
    "power_mW = { low = 800, high = 1600, latch = false }\n";

// Standard error is a pipe that nobody empties. Faults are put in until lines must be dropped, and
// the polls have to go on throughout. The count of dropped lines is then checked against the
// report, with a reader that resumes and with one that does not.
TEST_F(RunOnSim, AStandardErrorNobodyReadsCostsLinesNeverThePollsOrTheWayOut) {
    const std::string notice = " were dropped: standard error was not read\n";
    for (const bool reads_again : {true, false}) {
        SCOPED_TRACE(reads_again ? "the reader reads again" : "the reader never reads again");
        StartSim();
        test_support::StalledPipe pipe;
        test_support::Launch launch =
            Launch(Recipe("bias = 350\nchannels = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]\n"
                          "duration = \"1h\"\n" +
                          std::string(kEveryQuantity)));
        launch.stderr_fd = pipe.write_end();
        test_support::Process run(launch);
        // The child has its own copy of the write end. The test lets go of this one, since a pipe
        // comes to its end only when every write end is closed.
        pipe.close_write_end();
        AwaitPolls(2);
        // Two rounds of 36 alarm lines each: more than a run holds for a reader that stalls.
        for (int round = 0; round < 2; ++round) {
            // The limits are not latched, so healing clears the alarms and the second round raises
            // them again.
            for (const char* fault : {"open", "heal"}) {
                for (int channel = 1; channel <= 12; ++channel) {
                    sim->command(std::string(fault) + " " + std::to_string(channel));
                }
                sim->state();
                // Two more polls after the commands give the run time to see each state before the
                // next one replaces it. Asserted here in the test itself, so a run that hangs ends
                // the test at once.
                ASSERT_TRUE(Polled(Polls() + 2)) << "the polls stopped after " << fault;
            }
        }
        std::uint64_t said = 0;
        if (reads_again) {
            const std::string read = pipe.read_until(notice);
            const std::size_t end = read.find(notice);
            ASSERT_NE(end, std::string::npos) << "no count of the dropped lines in\n" << read;
            // Searched backwards from the notice, so this is the prefix of the notice's own line
            // and not of an alarm before it.
            const std::size_t begin = read.rfind("ledpanel-run: ", end);
            ASSERT_NE(begin, std::string::npos) << read;
            // The prefix is 14 characters long, so the number begins right after it. std::stoull
            // reads the digits and stops at the first character that is not one: from "40 lines"
            // it would take 40.
            said = std::stoull(read.substr(begin + 14, end - begin - 14));
            EXPECT_GT(said, 0u) << read;
        }
        ::kill(run.pid(), SIGTERM);
        // Bounded, because a run stuck on writing to the full pipe would otherwise hold up the
        // test for ever.
        EXPECT_EQ(run.wait_for(60s), 130) << "the run did not end as asked";
        EXPECT_EQ(Frames().back(), kStop);
        const json report = Report();
        EXPECT_EQ(report["ended"], "interrupted");
        const auto dropped = report["counts"]["lines_dropped"]["stderr"].get<std::uint64_t>();
        if (reads_again) {
            // The count said aloud and the one in the report agree, so no line was dropped
            // uncounted.
            EXPECT_EQ(dropped, said);
        } else {
            // With no reader the notice cannot be seen, and the report is the one place left that
            // tells of the loss.
            EXPECT_GT(dropped, 0u);
        }
        sim->stop(SIGTERM);
    }
}

// A newly opened file gets the lowest free descriptor. With the standard ones closed, the serial
// port could become 1 or 2, and a line meant for the user would go to the device.
TEST_F(RunOnSim, StartedWithoutStandardStreamsOnlyFramesReachTheDevice) {
    const struct {
        const char* name;
        // The first case leaves 0 as the lowest free descriptor, the second 1, so the files opened
        // first land on different numbers.
        std::vector<int> closed;
    } cases[] = {{"<&- >&- 2>&-", {0, 1, 2}}, {">&- 2>&-", {1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim();
        test_support::Launch launch = Launch(
            Recipe("bias = 350\nchannels = [1, 3]\nduration = \"4s\"\n" + std::string(kLimits)));
        // With a file set here, standard error would be given a target, and this test needs it
        // closed.
        launch.stderr_file.clear();
        launch.closed = c.closed;
        test_support::Process run(launch);
        AwaitPolls(2);
        sim->live("open 3");  // a line for standard error
        // The opened channel fails the run, hence 1. A status of 130 would mean the run was
        // interrupted.
        EXPECT_EQ(run.wait(), 1) << "interrupted by its own line?";
        EXPECT_EQ(Report()["ended"], "completed");
        const std::string log = sim->log();
        // Text written to the port would be bytes that are not a frame, and this word in the
        // simulator's log is taken as their sign.
        EXPECT_EQ(log.find("stray"), std::string::npos) << log;
        EXPECT_EQ(Frames().back(), kStop);
        sim->stop(SIGTERM);
    }
}

// A consumer that fails at its third reading, as a fault inside the program would.
class FailsAtTheThirdReading final : public core::ReadingConsumer {
public:
    Lane TakesOn() const override { return Lane::kWindowThread; }
    void Take(const core::Reading&) override {
        // Counts before it compares, so two readings pass and the third throws. It throws once
        // only, since later readings no longer equal 3.
        if (++seen_ == 3) throw std::runtime_error("the record is broken");
    }

private:
    int seen_ = 0;
};

// The failing consumer has to be put into the run, so the Runner is used directly. What is checked
// is that an exception from a consumer becomes an outcome and that the channels are still switched
// off.
TEST_F(RunOnSim, AnErrorInsideTheProgramStillSendsStop) {
    StartSim();
    const auto read = run::ParseRecipe("bias = 350\nchannels = [4]\nduration = \"1h\"\n",
                                       (dir / "r.toml").string());
    ASSERT_TRUE(std::holds_alternative<run::Recipe>(read));
    const run::Recipe& recipe = std::get<run::Recipe>(read);
    std::FILE* out = std::tmpfile();
    core::LineWriter lines(core::DescriptorSink(fileno(out)), "standard output");
    run::Console console("ledpanel-run", true, lines, lines);
    run::RunRecord record(recipe.ChannelMask());
    run::Runner runner(recipe, console, record, [] { return std::string(); });
    auto library = serial::make_system_library({{core::Panel::kPort, sim->path()}});
    core::Panel::Consumers consumers;
    // The only consumer of this run, so the error can come from nowhere else among them.
    consumers.push_back(std::make_unique<FailsAtTheThirdReading>());
    const run::Outcome outcome = runner.Run(*library, std::move(consumers), {});
    std::fclose(out);
    EXPECT_EQ(outcome.ending, run::Ending::kError);
    // The exception's own text is passed on as the reason.
    EXPECT_EQ(outcome.why, "the record is broken");
    EXPECT_EQ(run::ExitStatusOf(outcome.ending, false), 4);
    const std::vector<std::string> frames = Frames();
    // One reading comes from each poll. The third reading throws, and no fourth poll may follow
    // it.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), kStatus), 3);
    EXPECT_EQ(frames.back(), kStop);
}

// A device that comes back mid-run (restarted: its port hangs up and is reopened; or replying
// again after a silence, as long as the limits call one, else 5 s) may have every channel off: it
// is set up again before the run polls on (the init command, the step's Setup, the Start without
// the channel the limits switched off), an events row says so and the report counts it.
TEST_F(RunOnSim, ADeviceThatComesBackIsSetUpAgainWithoutTheChannelSwitchedOff) {
    // The ways back: a restarted simulator, a silence judged by the recipe's silent_s, and a
    // silence judged without limits. The first two also have channel 3 switched off before the
    // device goes away.
    enum class Back { kRestarted, kSilentWithLimits, kSilentWithout };
    for (const Back back : {Back::kRestarted, Back::kSilentWithLimits, Back::kSilentWithout}) {
        const bool limits = back != Back::kSilentWithout;
        SCOPED_TRACE(static_cast<int>(back));
        const std::string link = (dir / "ttyLED").string();
        // A restarted simulator may get another terminal, so the run is given this link, which
        // keeps its name across the restart.
        StartSim({"--link", link});
        const std::string recipe =
            Recipe("bias = 350\nchannels = [1, 3]\nduration = \"1h\"\nevents = \"events.csv\"\n" +
                   std::string(limits ? "[all]\ncurrent_mA = { low = 300, high = 400 }\n"
                                        "switch_off = true\n[device]\nsilent_s = 1\n"
                                      : ""));
        test_support::Process run(Launch(recipe, link));
        AwaitPolls(2);
        if (limits) {
            sim->live("open 3");  // channel 3 fails and is switched off; its fail is latched
            // The mask goes from 5 (channels 1 and 3) to 1 once channel 3 is switched off. Waiting
            // for both makes sure that happened before the device goes away.
            AwaitInOrder({Frame(frame::kChannels, 5), Frame(frame::kChannels, 1)});
        }
        if (back == Back::kRestarted) {
            // Killed outright, so the port hangs up without any farewell, and a new simulator
            // takes over the same link.
            sim->stop(SIGKILL);
            StartSim({"--link", link});
        } else if (limits) {
            sim->live("silent on");
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            // The silence has to be noticed before it is ended. If replies came back too soon,
            // there would be nothing to set up again.
            while (Slurp(dir / "stderr.txt").find(": device silent") == std::string::npos) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never silent";
                std::this_thread::sleep_for(50ms);
            }
            sim->live("silent off");
        } else {
            sim->live("silent on");
            // No message is awaited in this case, so the wait is a fixed one, a second more than
            // the 5 s that count as a silence here.
            std::this_thread::sleep_for(6s);  // longer than a silence without limits
            sim->live("silent off");
        }
        // Set up again, and polling on.
        const int mask = limits ? 1 : 5;
        // A restarted simulator has a new log whose first init is already the renewed setup. A
        // silent one keeps its log, where the first init began the run and the second is the
        // renewal.
        AwaitInOrder({Frame(frame::kChannels, mask), kStatus}, back == Back::kRestarted ? 1 : 2);
        EXPECT_EQ(run.stop(SIGTERM), 130) << Slurp(dir / "stderr.txt");

        std::vector<std::string> frames = Folded(Frames());
        // Searched from the back to find the last init, the one that begins the renewed setup.
        const auto init = std::find(frames.rbegin(), frames.rend(), Frame(frame::kInit, 1));
        ASSERT_NE(init, frames.rend());
        // base() of a reverse iterator points one past its element, so - 1 gives the init itself,
        // which is kept as the first frame.
        frames.erase(frames.begin(), init.base() - 1);
        const std::vector<std::string> expected = {Frame(frame::kInit, 1),
                                                   Frame(frame::kMethod, 0),
                                                   Frame(frame::kAccBias, 350),
                                                   Frame(frame::kChannels, mask),
                                                   "polls",
                                                   kStop};
        EXPECT_EQ(frames, expected);
        // Exactly one renewal: neither the restart nor the silence may set the device up twice.
        EXPECT_EQ(Report()["counts"]["set_ups_again"], 1);
        EXPECT_NE(Slurp(dir / "events.csv").find(",set up again,,,,device back: set up again ("),
                  std::string::npos)
            << Slurp(dir / "events.csv");
        sim->stop(SIGTERM);
        // Removed so that the next round cannot find this round's row and pass on it.
        std::filesystem::remove(dir / "events.csv");
    }
}

}  // namespace
