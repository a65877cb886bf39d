// SPDX-License-Identifier: MIT
// The events file: its rows, the rows of the judge's events with their bands, the file's header,
// and two threads writing at once. Its failures on POSIX files are in events_log_posix_test.cpp;
// the queue, the writer thread and the file are the readings log's, tested there.
#include "core/events_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/limits.h"
#include "tests/core/log_test_support.h"

namespace {

using namespace log_test;
using core::AlarmEvent;
using core::EventRow;
using core::EventsLog;
using core::Quantity;
using Entered = AlarmEvent::Entered;
using Side = AlarmEvent::Side;

// 2026-12-16 09:15:30.123 UTC
const auto kWall = std::chrono::system_clock::from_time_t(1797412530) + 123ms;

// The row without its time column, which the readings log makes.
std::string AfterTime(const std::string& row) { return row.substr(row.find(',') + 1); }

TEST(EventsLogText, RowsAreTheReadingsLogsTimeThenQuotedFieldsWhereNeeded) {
    const std::string time = ReadingsLog::Row(core::ReadingOf(Sample(), kWall));
    const std::string row = EventsLog::Row(core::RunEventRow(kWall, "start", "Start"));
    EXPECT_EQ(row.substr(0, row.find(',')), time.substr(0, time.find(',')));

    const struct {
        EventRow row;
        const char* fields;
    } cases[] = {
        {{kWall, 3, "current", "fail", 0.0, 300.0, 400.0, "channel 3 current 0 mA below 300 mA"},
         "3,current,fail,0,300,400,channel 3 current 0 mA below 300 mA\n"},
        {{kWall, 12, "voltage", "warning", 3.312, -0.005, 32.767, "v"},
         "12,voltage,warning,3.312,-0.005,32.767,v\n"},
        {{kWall, 1, "power", "clear", 12345.5, std::nullopt, 30000.0, ""},
         "1,power,clear,12345.5,,30000,\n"},
        {{kWall, 0, "", "device silent", 6.25, std::nullopt, 5.0, "silent"},
         ",,device silent,6.25,,5,silent\n"},
        {core::RunEventRow(kWall, "port", "port COM2, 9600 baud: open"),
         ",,port,,,,\"port COM2, 9600 baud: open\"\n"},
        {core::RunEventRow(kWall, "setup", "bias \"120\" sent"),
         ",,setup,,,,\"bias \"\"120\"\" sent\"\n"},
        {core::RunEventRow(kWall, "stop", "one\ntwo\r"), ",,stop,,,,\"one\ntwo\r\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(AfterTime(EventsLog::Row(c.row)), c.fields);
    }
}

core::LimitsConfig Config() {
    core::LimitsConfig config;
    core::Limit& current = config.Of(3, Quantity::kCurrent);
    current.fail = {300.0, 400.0};
    current.warning = {330.0, 370.0};
    config.Of(5, Quantity::kVoltage).fail = {2.5, 3.6};  // no warning band
    config.silence = 5000ms;
    return config;
}

AlarmEvent Event(int channel, Quantity q, Entered entered, double value, Side side, double limit,
                 bool switch_off = false) {
    return {kWall, channel, q, entered, value, side, limit, switch_off};
}

TEST(EventsLogText, AJudgesEventIsItsStateItsValueAndTheBandItWasJudgedAgainst) {
    const auto ch3 = Quantity::kCurrent;
    const auto ch5 = Quantity::kVoltage;
    const struct {
        AlarmEvent event;
        const char* quantity;
        const char* state;
        std::optional<double> value, low, high;
    } cases[] = {
        {Event(3, ch3, Entered::kWarning, 325, Side::kLow, 330), "current", "warning", 325, 330,
         370},
        {Event(3, ch3, Entered::kFail, 0, Side::kLow, 300), "current", "fail", 0, 300, 400},
        // The panel writes the switch-off's own row.
        {Event(3, ch3, Entered::kFail, 401, Side::kHigh, 400, true), "current", "fail", 401, 300,
         400},
        // A clear or an acknowledgement: the band of the alarm it ends.
        {Event(3, ch3, Entered::kClear, 350, Side::kLow, 330), "current", "clear", 350, 330, 370},
        {Event(3, ch3, Entered::kClear, 350, Side::kHigh, 400), "current", "clear", 350, 300, 400},
        {Event(3, ch3, Entered::kAcknowledged, 380, Side::kHigh, 370), "current", "acknowledged",
         380, 330, 370},
        {Event(3, ch3, Entered::kAcknowledged, 0, Side::kNone, 0), "current", "acknowledged", 0,
         300, 400},
        // Without a warning band, a warning is the fail band's.
        {Event(5, ch5, Entered::kWarning, 2.4, Side::kLow, 2.5), "voltage", "warning", 2.4, 2.5,
         3.6},
        // The device: the seconds without a reply, against the time it may be silent.
        {Event(0, ch3, Entered::kDeviceSilent, 5.5, Side::kNone, 5), "", "device silent", 5.5,
         std::nullopt, 5},
        {Event(0, ch3, Entered::kDeviceBack, 7.25, Side::kNone, 0), "", "device back", 7.25,
         std::nullopt, 5},
        {Event(0, ch3, Entered::kAcknowledged, 0, Side::kNone, 5), "", "acknowledged", std::nullopt,
         std::nullopt, 5},
    };
    const core::LimitsConfig config = Config();
    for (const auto& c : cases) {
        SCOPED_TRACE(core::AlarmText(c.event));
        const EventRow row = core::EventRowOf(c.event, config);
        EXPECT_EQ(row.wall, kWall);
        EXPECT_EQ(row.channel, c.event.channel);
        EXPECT_EQ(row.quantity, c.quantity);
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.value, c.value);
        EXPECT_EQ(row.low, c.low);
        EXPECT_EQ(row.high, c.high);
        EXPECT_EQ(row.text, core::AlarmText(c.event));
    }
    EXPECT_EQ(core::EventRowOf(Event(3, ch3, Entered::kFail, 0, Side::kLow, 300), config).text,
              "channel 3 current 0 mA below 300 mA: fail");
}

// The judge's own events: a clear carries the band of the alarm it ends, as the table has it.
TEST(EventsLogText, TheJudgesClearsCarryTheBandOfTheAlarmTheyEnd) {
    core::LimitsConfig config = Config();
    config.Of(3, Quantity::kCurrent).latch_fail = false;
    core::LimitsJudge judge(config);
    const int series = core::SeriesOf(Quantity::kCurrent, 2);
    std::vector<EventRow> rows;
    double t = 0;
    for (const double value : {350.0, 320.0, 350.0, 250.0, 350.0}) {
        core::Reading reading;
        reading.when = std::chrono::steady_clock::time_point(std::chrono::hours(1)) +
                       std::chrono::seconds(static_cast<int>(t++));
        reading.wall = kWall;
        reading.values[static_cast<std::size_t>(series)] = value;
        reading.arrived.set(static_cast<std::size_t>(series));
        core::AlarmEvents events;
        judge.Take(reading, events);
        for (const AlarmEvent& event : events) rows.push_back(core::EventRowOf(event, config));
    }
    std::vector<std::string> told;
    for (const EventRow& row : rows) told.push_back(AfterTime(EventsLog::Row(row)));
    EXPECT_EQ(told, (std::vector<std::string>{
                        "3,current,warning,320,330,370,channel 3 current 320 mA below 330 mA: "
                        "warning\n",
                        "3,current,clear,350,330,370,channel 3 current 350 mA: clear\n",
                        "3,current,fail,250,300,400,channel 3 current 250 mA below 300 mA: fail\n",
                        "3,current,clear,350,300,400,channel 3 current 350 mA: clear\n",
                    }));
}

using EventsFile = LogFile;

TEST_F(EventsFile, ANewFileGetsTheHeaderAnExistingOneItsRowsAfterWhatItHolds) {
    const fs::path path = dir_ / "events.csv";
    std::string expected = "time,channel,quantity,state,value,low,high,text\n";
    for (const EventRow& row : {core::RunEventRow(kWall, "start", "Start"),
                                core::RunEventRow(kWall + 1s, "stop", "Stop")}) {
        std::string error;
        auto log = EventsLog::Open(path.string(), &error);
        ASSERT_NE(log, nullptr) << error;
        EXPECT_TRUE(log->Write(row));
        expected += EventsLog::Row(row);
        // In the file before it closes: Finish waits for its writer only so long.
        EXPECT_TRUE(Eventually([&] { return Slurp(path) == expected; })) << Slurp(path);
        EXPECT_EQ(log->Finish(), std::vector<core::Report>{});
        EXPECT_FALSE(log->Write(row)) << "after Finish";
    }
    EXPECT_EQ(Slurp(path), expected);
}

// The window thread and the device thread write at once: each row reaches the file whole, and
// each thread's rows in the order it wrote them.
TEST_F(EventsFile, TwoThreadsWritingAtOnceNeverMixTheirRows) {
    const fs::path path = dir_ / "events.csv";
    std::string error;
    auto log = EventsLog::Open(path.string(), &error);
    ASSERT_NE(log, nullptr) << error;
    constexpr int kRows = 200;  // both threads' together fit the queue: none is dropped
    static_assert(2 * kRows <= EventsLog::kQueueRows);
    const auto row_of = [](int thread, int n) {
        return core::RunEventRow(kWall, "port",
                                 "thread " + std::to_string(thread) + ", \"row\"\n" +
                                     std::string(static_cast<std::size_t>(n % 97), 'x') +
                                     std::to_string(n));
    };
    std::vector<std::string> expected[2];
    std::size_t size = EventsLog::Header().size();
    for (int thread = 0; thread < 2; ++thread) {
        for (int n = 0; n < kRows; ++n) {
            expected[thread].push_back(EventsLog::Row(row_of(thread, n)));
            size += expected[thread].back().size();
        }
    }
    {
        std::jthread writers[] = {
            std::jthread([&] {
                for (int n = 0; n < kRows; ++n) log->Write(row_of(0, n));
            }),
            std::jthread([&] {
                for (int n = 0; n < kRows; ++n) log->Write(row_of(1, n));
            }),
        };
    }
    EXPECT_TRUE(Eventually([&] { return Slurp(path).size() >= size; }));
    EXPECT_EQ(log->Finish(), std::vector<core::Report>{});

    // The file is the header, then the two threads' rows merged: at each point the next row of
    // one or the other.
    const std::string text = Slurp(path);
    ASSERT_EQ(text.rfind(EventsLog::Header(), 0), 0u);
    std::size_t at = EventsLog::Header().size();
    std::size_t next[2] = {0, 0};
    while (at < text.size()) {
        int from = -1;
        for (int thread = 0; thread < 2 && from < 0; ++thread) {
            const auto& rows = expected[thread];
            if (next[thread] < rows.size() &&
                text.compare(at, rows[next[thread]].size(), rows[next[thread]]) == 0) {
                from = thread;
            }
        }
        ASSERT_GE(from, 0) << "not a whole row of either thread, at " << at << ": "
                           << text.substr(at, 120);
        at += expected[from][next[from]++].size();
    }
    EXPECT_EQ(next[0], static_cast<std::size_t>(kRows));
    EXPECT_EQ(next[1], static_cast<std::size_t>(kRows));
}

}  // namespace
