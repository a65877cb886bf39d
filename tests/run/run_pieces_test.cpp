// SPDX-License-Identifier: MIT
// The pieces of ledpanel-run around the run itself: its command line, the readings log that
// starts a new file each day, and what it says on a terminal and to a pipe.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/standard_lines.h"
#include "run/console.h"
#include "run/report.h"
#include "run/rolling_log.h"
#include "run/run_files.h"
#include "run/run_options.h"
#include "tests/run/run_frames.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <pty.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;
using run::RunLine;

// Each case's words follow a fixed program path through ParseRunLine. An accepted line is compared
// field by field, a refused one only by its action, program name and message.
TEST(RunLine, ReadsOptionsInThePanelsConventions) {
    struct Case {
        std::vector<std::string> words;
        RunLine::Action action;
        std::string recipe, port, log, report;
        bool quiet;
        // The exact text for a refused line, and empty for one that runs.
        std::string message;
    };
    const Case cases[] = {
        {{"r.toml"}, RunLine::Action::kRun, "r.toml", "", "", "", false, ""},
        {{"-p", "/dev/ttyUSB0", "--log=a.csv", "--report", "r.json", "-q", "r.toml"},
         RunLine::Action::kRun,
         "r.toml",
         "/dev/ttyUSB0",
         "a.csv",
         "r.json",
         true,
         ""},
        {{"--", "-r.toml"}, RunLine::Action::kRun, "-r.toml", "", "", "", false, ""},
        {{}, RunLine::Action::kUsageError, "", "", "", "", false, "No recipe named."},
        {{"a.toml", "b.toml"},
         RunLine::Action::kUsageError,
         "",
         "",
         "",
         "",
         false,
         "Unexpected argument 'b.toml': one recipe at a time."},
        {{"--port", "a", "--port", "b", "r.toml"},
         RunLine::Action::kUsageError,
         "",
         "a",
         "",
         "",
         false,
         "Option '--port' given twice."},
        {{"r.toml", "--report"},
         RunLine::Action::kUsageError,
         "",
         "",
         "",
         "",
         false,
         "Missing value after '--report'."},
        {{"--log=", "r.toml"},
         RunLine::Action::kUsageError,
         "",
         "",
         "",
         "",
         false,
         "An empty value for '--log'."},
        {{"--quiet=yes", "r.toml"},
         RunLine::Action::kUsageError,
         "",
         "",
         "",
         "",
         false,
         "Unexpected value after '--quiet'."},
        {{"--limits", "l.toml", "r.toml"},
         RunLine::Action::kUsageError,
         "",
         "",
         "",
         "",
         false,
         "Unknown option 'limits'."},
        {{"-x"}, RunLine::Action::kUsageError, "", "", "", "", false, "Unknown option '-x'."},
    };
    for (const Case& c : cases) {
        // The folder has to be gone from line.program, which is expected to be the bare name.
        std::vector<std::string> arguments = {"/usr/bin/ledpanel-run"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const RunLine line = run::ParseRunLine(arguments, "1.2.3");
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.program, "ledpanel-run");
        EXPECT_EQ(line.message, c.message);
        // What a refused line leaves in its other fields is not compared, so the values such a
        // case lists for them do not matter.
        if (c.action != RunLine::Action::kRun) continue;
        EXPECT_EQ(line.recipe, c.recipe);
        EXPECT_EQ(line.port, c.port);
        EXPECT_EQ(line.log, c.log);
        EXPECT_EQ(line.report, c.report);
        EXPECT_EQ(line.quiet, c.quiet);
    }
    EXPECT_EQ(run::ParseRunLine({"ledpanel-run", "--version"}, "1.2.3").message,
              "ledpanel-run 1.2.3\n");
    // Help is chosen even though a recipe follows it.
    EXPECT_EQ(run::ParseRunLine({"ledpanel-run", "-h", "r.toml"}, "1").action,
              RunLine::Action::kHelp);
}

using run_test::Slurp;

// A reading at `wall` with every value marked as arrived; the values keep their defaults until a
// test sets them.
core::Reading ReadingAt(std::chrono::system_clock::time_point wall) {
    core::Reading reading;
    reading.wall = wall;
    reading.arrived.set();
    return reading;
}

// The expected names come from FileNameFor with the same pattern and times, so no date is fixed
// here. Two readings go in on the first day and one a day later, and the rows are found again by
// counting lines.
TEST(RollingLog, FillsInTheDateAndTimeAndBeginsANewFileEachDay) {
    test_support::TempDir dir("rolling");
    const std::string pattern = (dir / "run-{date}-{time}.csv").string();
    const auto start = std::chrono::system_clock::now();
    const auto next_day = start + 24h;
    std::string error;
    auto log = run::RollingLog::Open(pattern, start, &error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->Path(), run::FileNameFor(pattern, start));
    log->Take(ReadingAt(start));
    // A second later {time} would read differently, but it is the date that begins a file: this
    // row is expected in the first one.
    log->Take(ReadingAt(start + 1s));
    log->Take(ReadingAt(next_day));
    EXPECT_EQ(log->Path(), run::FileNameFor(pattern, next_day));
    // Finished before the files are read, so that the counts below are taken from complete logs.
    EXPECT_TRUE(log->Finish().empty());

    const std::string first = Slurp(run::FileNameFor(pattern, start));
    const std::string second = Slurp(run::FileNameFor(pattern, next_day));
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 3);  // the header, two rows
    // The new file's own header and its one row.
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 2);
    // The + 1 keeps the '\n' in the piece compared, since Header() ends with one.
    EXPECT_EQ(second.substr(0, second.find('\n') + 1), ReadingsLog::Header());

    // "2026-12-17" and "034842": the names differ in both.
    const std::string name = std::filesystem::path(log->Path()).filename().string();
    // Asserted rather than expected, since the indexes below need the length. "run-" takes 0 to 3
    // and the year 4 to 7, which puts the date's dashes at 8 and 11.
    ASSERT_EQ(name.size(), std::string("run-2026-12-17-034842.csv").size()) << name;
    EXPECT_EQ(name[8], '-');
    EXPECT_EQ(name[11], '-');
}

TEST(RollingLog, ANameWithoutADateKeepsOneFile) {
    test_support::TempDir dir("rolling");
    const std::string pattern = (dir / "run.csv").string();
    const auto start = std::chrono::system_clock::now();
    std::string error;
    auto log = run::RollingLog::Open(pattern, start, &error);
    ASSERT_TRUE(log) << error;
    log->Take(ReadingAt(start));
    // Two days on, yet the row joins the first under a single header, which makes three lines.
    log->Take(ReadingAt(start + 48h));
    log->Finish();
    const std::string all = Slurp(pattern);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3);
    // Opening does not make a missing folder: it gives nothing back, and the error names the path.
    EXPECT_FALSE(run::RollingLog::Open((dir / "no-such-folder" / "x.csv").string(), start, &error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
}

// A run over midnight: the report names each day's log, in order; its figures are written with
// the log's digits, not with the last places of a sum's rounding.
TEST(Report, NamesEveryDaysLogAndWritesItsFiguresWithTheLogsDigits) {
    test_support::TempDir dir("report");
    // The text is parsed directly and r.toml is never written; its path is there to place the
    // recipe's relative file names.
    const auto read = run::ParseRecipe(
        "bias = 350\nchannels = [1]\nduration = \"1h\"\nlog = \"run-{date}.csv\"\n",
        (dir / "r.toml").string());
    // std::get below would throw if the parse had given an error instead.
    ASSERT_TRUE(std::holds_alternative<run::Recipe>(read));
    const run::Recipe& recipe = std::get<run::Recipe>(read);
    const auto now = std::chrono::system_clock::now();
    std::string error;
    // Opened as if the run had begun a day ago, so the first reading, taken now, already belongs
    // to a new day and the log changes files.
    std::optional<run::RunFiles> files =
        run::OpenRunFiles(run::RunLine{}, recipe, (dir / "port").string(), now - 24h, &error);
    ASSERT_TRUE(files) << error;
    // The recipe asks for a log and no events file, and the test feeds consumers[0] as that log.
    ASSERT_EQ(files->consumers.size(), 1u);
    run::RunRecord record(recipe.ChannelMask());
    // Channels count from 0 here and from 1 in record.Channel(): both this index and Channel(1)
    // mean the first channel.
    const int voltage = core::SeriesOf(core::Quantity::kVoltage, 0);
    for (const double volts : {3.038, 3.04}) {
        core::Reading reading = ReadingAt(now);
        reading.values[static_cast<std::size_t>(voltage)] = volts;
        // The log and the record get the same reading, so the report's figures and the log's rows
        // have one source.
        files->consumers[0]->Take(reading);
        record.Take(reading, recipe.ChannelMask());
    }
    files->consumers[0]->Finish();
    // Checks that the chosen voltages do show the rounding: (3.038 + 3.04) / 2 is 3.039 on paper
    // but not in doubles. With a pair that came out even, the last check of this test would prove
    // nothing.
    ASSERT_EQ(record.Channel(1).quantities[1].Mean(), 3.0389999999999997);  // the sum's rounding

    const run::Outcome outcome;
    const run::ReportFacts facts{recipe, "ledpanel-run 1", "port", files->logs->All(), "", outcome,
                                 0,      record,           false};
    const auto report = nlohmann::json::parse(run::ReportText(facts));
    // "log" names the first file even though the run ended in another; "logs" has both, oldest
    // first.
    EXPECT_EQ(report["log"], run::FileNameFor(recipe.log, now - 24h));
    EXPECT_EQ(report["logs"], nlohmann::json::array({run::FileNameFor(recipe.log, now - 24h),
                                                     run::FileNameFor(recipe.log, now)}));
    const nlohmann::json& volts = report["channels"][0]["voltage_V"];
    // Compared as text, because the number of digits written is the point: a mean of
    // 3.0389999999999997 would show here.
    EXPECT_EQ(volts["min"].dump() + " " + volts["max"].dump() + " " + volts["mean"].dump(),
              "3.038 3.04 3.039");
}

int Descriptor(std::FILE* file) {
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

// What a Console wrote to files standing for pipes.
class ConsoleTest : public ::testing::Test {
protected:
    // Each call flushes and reads its file from the beginning, so it gives what was written so
    // far, not just what is new.
    std::string Out() { return Written(out_file, out); }
    std::string Err() { return Written(err_file, err); }
    std::FILE* out_file = std::tmpfile();
    std::FILE* err_file = std::tmpfile();
    // Members are built in the order they are declared, so the files have to stand above the
    // writers that take their descriptors.
    core::LineWriter out{core::DescriptorSink(Descriptor(out_file)), "standard output"};
    core::LineWriter err{core::DescriptorSink(Descriptor(err_file)), "standard error"};
    void TearDown() override {
        std::fclose(out_file);
        std::fclose(err_file);
    }

private:
    static std::string Written(std::FILE* file, core::LineWriter& writer) {
        // The writer may still hold lines, so they are pushed out before the file is read.
        writer.Flush(30s);
        // The writer moved the file's position to the end; without this the loop would read
        // nothing.
        std::rewind(file);
        std::string text;
        // `c` is an int because EOF has to stay distinct from every byte value.
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        return text;
    }
};

// Of the seven statuses only those at 60 s and 125 s are printed: 1, 30 and 59 come before the
// first full minute, 61 and 119 before the second.
TEST_F(ConsoleTest, ToAPipeOneLineAMinuteAndTheVerdict) {
    run::Console console("ledpanel-run", false, out, err);
    run::Status status;
    status.remaining = 180s;
    for (const auto elapsed : {1s, 30s, 59s, 60s, 61s, 119s, 125s}) {
        status.elapsed = elapsed;
        // Two polls a second, so a line's count tells which status it was made from: 120 for 60 s,
        // 250 for 125 s.
        status.polls = static_cast<std::uint64_t>(elapsed.count() * 2);
        console.Show(status);
    }
    console.Verdict("pass: 1 channels passed");
    EXPECT_EQ(Out(),
              "ledpanel-run: 00:01:00 elapsed, 00:03:00 left, 120 polls (0 failed), channels: 0 "
              "ok, 0 warning, 0 fail\n"
              "ledpanel-run: 00:02:05 elapsed, 00:03:00 left, 250 polls (0 failed), channels: 0 "
              "ok, 0 warning, 0 fail\n"
              "ledpanel-run: pass: 1 channels passed\n");
}

TEST_F(ConsoleTest, QuietSaysTheVerdictAlone) {
    run::Console console("ledpanel-run", true, out, err);
    run::Status status;
    // Ten minutes in, a status line would be due if the console were not quiet.
    status.elapsed = 600s;
    console.Show(status);
    console.Event("channel 3 current 0 mA below 300 mA: fail");
    console.Verdict("fail: channel 3 failed");
    EXPECT_EQ(Out(), "ledpanel-run: fail: channel 3 failed\n");
    EXPECT_EQ(Err(), "");
}

#ifndef _WIN32
// Both of the console's writers are the same terminal here, as when a user redirects nothing, so
// the bytes come back in the order they were said.
TEST(ConsoleOnATerminal, RewritesOneStatusLineAndKeepsEventsOffIt) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        core::LineWriter terminal(core::DescriptorSink(slave), "standard output");
        run::Console console("ledpanel-run", false, terminal, terminal);
        run::Status status;
        status.elapsed = 1s;
        console.Show(status);
        status.elapsed = 2s;
        console.Show(status);
        console.Event("channel 3 switched off");
        console.Verdict("pass: 1 channels passed");
    }  // the writer is flushed
    // With the last slave descriptor closed, read() on the master stops giving data once the
    // output is drained, which ends the loop below.
    close(slave);
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
    close(master);
    const std::string line1 =
        "00:00:01 elapsed, 00:00:00 left, 0 polls (0 failed), channels: 0 ok, 0 warning, 0 fail";
    const std::string line2 =
        "00:00:02 elapsed, 00:00:00 left, 0 polls (0 failed), channels: 0 ok, 0 warning, 0 fail";
    // Blanks as wide as the status line, then back to the first column, so a shorter text leaves
    // no tail of the old line behind it.
    const std::string wipe = "\r" + std::string(line2.size(), ' ') + "\r";
    // The terminal turns each '\n' into "\r\n".
    EXPECT_EQ(seen, "\r" + line1 + "\r" + line2 + wipe +
                        "ledpanel-run: channel 3 switched off\r\n" + "\r" + line2 + wipe +
                        "ledpanel-run: pass: 1 channels passed\r\n");
}
#endif

}  // namespace
