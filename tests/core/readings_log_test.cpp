// SPDX-License-Identifier: MIT
// The readings log on its own: the header, the rows, and files it cannot open or write.
#include "core/readings_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Readings Sample() {
    Readings r;
    r.currents = {250, -5, 0, 32767, -32768, 1, 2, 3, 4, 5, 6, 7};
    r.volts = {3312, 12000, -5, 3300, 0, 1, 2, 3, 4, 5, 6, 32767};
    r.powers = {827, 0, -1, 30000, 5, 6, 7, 8, 9, 10, 11, 12};
    return r;
}

// Runs `body` on a thread of its own; false when it did not come back within `limit`, and then
// only after `release`, called until it has, unblocked it: a log that blocks fails the test
// rather than hanging it.
bool ReturnsWithin(std::chrono::seconds limit, const std::function<void()>& body,
                   const std::function<void()>& release) {
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(limit) == std::future_status::ready) return true;
    while (done.wait_for(10ms) != std::future_status::ready) release();
    return false;
}

class LogFile : public ::testing::Test {
protected:
    test_support::TempDir dir_{"log"};
};

TEST(ReadingsLogText, HeaderNamesEveryColumnOnce) {
    const std::string header = ReadingsLog::Header();
    EXPECT_EQ(header.rfind("time,current1_mA,voltage1_V,power1_mW,current2_mA,", 0), 0u) << header;
    EXPECT_TRUE(header.ends_with(",current12_mA,voltage12_V,power12_mW\n")) << header;
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 36);
}

TEST(ReadingsLogText, RowIsLocalTimeWithOffsetThenTheCaptionsWithADecimalPoint) {
    // 2026-12-16 09:15:30.123 UTC
    const auto when = ReadingsLog::Clock::from_time_t(1797412530) + 123ms;
    const struct {
        const char* tz;
        const char* stamp;
    } zones[] = {
        {"UTC0", "2026-12-16T09:15:30.123+00:00"},
        {"IST-5:30", "2026-12-16T14:45:30.123+05:30"},
        {"EST5", "2026-12-16T04:15:30.123-05:00"},
    };
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        ::setenv("TZ", z.tz, 1);
        ::tzset();
        const std::string row = ReadingsLog::Row(when, Sample());
        EXPECT_EQ(row.substr(0, row.find(',')), z.stamp);
    }
    previous ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();

    const std::string row = ReadingsLog::Row(when, Sample());
    const std::string values = row.substr(row.find(','));
    EXPECT_TRUE(values.starts_with(",250,3.312,827,-5,12,0,0,-0.005,-1,32767,3.3,30000,-32768,0,5,")) << values;
    EXPECT_TRUE(values.ends_with(",7,32.767,12\n")) << values;
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 36);
}

TEST(ReadingsLogText, APowerThatDidNotArriveWholeIsLeftEmpty) {
    Readings r = Sample();
    r.last_power_missing = true;
    const std::string row = ReadingsLog::Row(ReadingsLog::Clock::now(), r);
    EXPECT_TRUE(row.ends_with(",7,32.767,\n")) << row;
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 36);
}

TEST_F(LogFile, HeaderOnlyWhenTheFileIsNewOrEmpty) {
    const fs::path path = dir_ / "run.csv";
    std::string error;
    for (int run = 0; run < 2; ++run) {
        auto log = ReadingsLog::Open(path.string(), &error);
        ASSERT_NE(log, nullptr) << error;
        EXPECT_TRUE(log->Write(ReadingsLog::Clock::now(), Sample()));
    }
    const std::string text = Slurp(path);
    EXPECT_EQ(text.rfind(ReadingsLog::Header(), 0), 0u);
    EXPECT_EQ(text.find("time,", 1), std::string::npos) << "a second header";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

    std::ofstream(dir_ / "empty.csv").close();  // there, but empty: a header all the same
    ASSERT_NE(ReadingsLog::Open((dir_ / "empty.csv").string(), &error), nullptr) << error;
    EXPECT_EQ(Slurp(dir_ / "empty.csv"), ReadingsLog::Header());
}

TEST_F(LogFile, FilesThatCannotBeOpenedSayWhichAndWhy) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir_.string(), "Is a directory"},
        {(dir_ / "missing" / "run.csv").string(), "No such file or directory"},
        {"/dev/full", "No space left on device"},  // opens, but the header cannot be written
        {fifo.string(), "no reader on the FIFO"},   // and no waiting for one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        std::unique_ptr<ReadingsLog> log;
        int reader = -1;
        EXPECT_TRUE(ReturnsWithin(5s, [&] { log = ReadingsLog::Open(c.path, &error); }, [&] {
            if (reader < 0) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        })) << "waited for a reader";
        EXPECT_EQ(log, nullptr);
        EXPECT_EQ(error, "cannot open the readings log '" + c.path + "': " + c.reason);
        log.reset();
        if (reader >= 0) ::close(reader);
    }
}

TEST_F(LogFile, AWriteThatFailsSaysWhichAndWhy) {
    // A pipe whose reader goes away: the next row cannot be written.
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    auto log = ReadingsLog::Open(fifo.string(), &error);
    ASSERT_NE(log, nullptr) << error;
    EXPECT_TRUE(log->Write(ReadingsLog::Clock::now(), Sample()));
    ::close(reader);

    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the program runs
    EXPECT_FALSE(log->Write(ReadingsLog::Clock::now(), Sample()));
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(log->Error(), "writing the readings log '" + fifo.string() + "' failed: Broken pipe");
}

}  // namespace
