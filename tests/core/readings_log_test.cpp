// SPDX-License-Identifier: MIT
// The readings log on its own: the header, the rows, and files it cannot open, that will not
// take rows, that fill up, or that are moved away under it.
#include "core/readings_log.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Polls `done` until it holds, 10 s at most: the writer thread is quick, a loaded machine not.
template <class Done>
bool Eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::optional<std::string> NextReport(ReadingsLog& log) {
    std::optional<std::string> report;
    Eventually([&] { return (report = log.TakeReport()).has_value(); });
    return report;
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

// The n of "... did not take rows fast enough: <n> rows lost"; a failure for any other text.
std::size_t RowsLost(const std::optional<std::string>& report, const std::string& path) {
    const std::string before = "the readings log '" + path + "' did not take rows fast enough: ";
    if (!report || !report->starts_with(before) || !report->ends_with(" rows lost")) {
        ADD_FAILURE() << "told: " << report.value_or("nothing");
        return 0;
    }
    return std::stoul(report->substr(before.size()));
}

// A FIFO whose reader reads only when the test says so. Its pipe holds one page: a few rows
// fill it.
class Fifo {
public:
    explicit Fifo(fs::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) == 0) reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader_ >= 0 && ::fcntl(reader_, F_SETPIPE_SZ, 4096) < 0) {
            ::close(reader_);
            reader_ = -1;
        }
    }
    ~Fifo() {
        if (reader_ >= 0) ::close(reader_);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool ok() const { return reader_ >= 0; }
    std::string path() const { return path_.string(); }
    std::size_t lines() const { return lines_; }

    // Reads what has come; true at the end of the file, once no writer has the FIFO open.
    bool Read() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(reader_, buffer, sizeof buffer);
            if (n <= 0) return n == 0;
            lines_ += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
        }
    }

private:
    fs::path path_;
    int reader_ = -1;
    std::size_t lines_ = 0;
};

// Writes rows until the file refuses one: the failure is told with its cause, logging stops,
// and the file is left holding whole rows only.
void ExpectToStopOnAWholeRow(const fs::path& path, const std::string& cause) {
    std::string error;
    auto log = ReadingsLog::Open(path.string(), &error);
    ASSERT_NE(log, nullptr) << error;
    const auto when = ReadingsLog::Clock::now();
    for (int i = 0; i < 200 && log->Write(when, Sample()); ++i) {
    }
    EXPECT_EQ(NextReport(*log), "writing the readings log '" + path.string() + "' failed: " + cause);
    EXPECT_FALSE(log->Write(when, Sample()));
    log.reset();

    const std::string text = Slurp(path);
    const std::string row = ReadingsLog::Row(when, Sample());
    std::string whole = ReadingsLog::Header();
    while (whole.size() + row.size() <= text.size()) whole += row;
    EXPECT_TRUE(text == whole) << "after whole rows: '" << text.substr(whole.size()) << "'";
    EXPECT_GT(text.size(), ReadingsLog::Header().size()) << "no row was written at all";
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
    log->Write(ReadingsLog::Clock::now(), Sample());  // queued: the device never waits to hear
    const std::string said = "writing the readings log '" + fifo.string() + "' failed: Broken pipe";
    EXPECT_EQ(NextReport(*log), said);
    EXPECT_FALSE(log->Write(ReadingsLog::Clock::now(), Sample()));
    EXPECT_EQ(log->TakeReport(), std::nullopt) << "told twice";
    EXPECT_EQ(log->Error(), said);
    std::signal(SIGPIPE, previous);
}

TEST_F(LogFile, RowsTheFileDoesNotTakeAreDroppedCountedAndTold) {
    Fifo fifo(dir_ / "slow-reader");
    ASSERT_TRUE(fifo.ok());
    std::string error;
    auto log = ReadingsLog::Open(fifo.path(), &error);
    ASSERT_NE(log, nullptr) << error;

    // The reader has stopped reading: the pipe fills, then the queue, then rows are dropped.
    const std::size_t rows = ReadingsLog::kQueueRows + 500;
    std::size_t refused = 0;
    std::vector<std::string> told;
    EXPECT_TRUE(ReturnsWithin(10s, [&] {
        for (std::size_t i = 0; i < rows; ++i) {
            refused += !log->Write(ReadingsLog::Clock::now(), Sample());
            if (auto report = log->TakeReport()) told.push_back(*report);
        }
    }, [&] { fifo.Read(); })) << "a write waited for the file";
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(told, std::vector<std::string>{"the readings log '" + fifo.path() +
                                             "' is not taking rows fast enough: rows are being dropped"});

    // The reader is back: the queue drains, then the rows lost are told, once.
    std::optional<std::string> report;
    EXPECT_TRUE(Eventually([&] {
        fifo.Read();
        return (report = log->TakeReport()).has_value();
    }));
    fifo.Read();
    const std::size_t lost = RowsLost(report, fifo.path());
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(fifo.lines(), 1 + rows - lost) << "rows that neither reached the file nor were counted";
    EXPECT_EQ(log->TakeReport(), std::nullopt);
}

TEST_F(LogFile, CloseLetsGoOfAFileThatTakesNothing) {
    Fifo fifo(dir_ / "stuck-reader");
    ASSERT_TRUE(fifo.ok());
    std::string error;
    auto log = ReadingsLog::Open(fifo.path(), &error);
    ASSERT_NE(log, nullptr) << error;

    const std::size_t rows = 100;  // many more than the pipe holds
    EXPECT_TRUE(ReturnsWithin(5s, [&] {
        for (std::size_t i = 0; i < rows; ++i) log->Write(ReadingsLog::Clock::now(), Sample());
        log->Close();
    }, [&] { fifo.Read(); })) << "waited for the file";
    EXPECT_FALSE(log->Write(ReadingsLog::Clock::now(), Sample())) << "a closed log took a row";
    const std::size_t lost = RowsLost(log->TakeReport(), fifo.path());
    log.reset();  // the writer let go of must not need it

    // It is still in the row it was writing; once that is read, it ends and closes the FIFO.
    EXPECT_TRUE(Eventually([&] { return fifo.Read(); }));
    EXPECT_EQ(fifo.lines(), 1 + rows - lost) << "rows that neither reached the file nor were counted";
}

TEST_F(LogFile, AFileSizeLimitStopsTheLogOnAWholeRow) {
    const std::size_t row = ReadingsLog::Row(ReadingsLog::Clock::now(), Sample()).size();
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // as the program runs
    struct Limit {
        rlimit saved{};
        explicit Limit(rlim_t bytes) {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
    };
    {
        const Limit limit(ReadingsLog::Header().size() + 2 * row + row / 2);  // the third row fits in part
        ExpectToStopOnAWholeRow(dir_ / "limited.csv", "File too large");
    }
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(fs::file_size(dir_ / "limited.csv"), ReadingsLog::Header().size() + 2 * row);
}

TEST_F(LogFile, AFullDiskStopsTheLogOnAWholeRow) {
    const fs::path small = dir_ / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k,mode=0700") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs to fill (root can): " << std::strerror(errno);
    }
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    ExpectToStopOnAWholeRow(small / "run.csv", "No space left on device");
}

TEST_F(LogFile, AFileThatEndsInsideARowGetsTheNextRowOnALineOfItsOwn) {
    const fs::path path = dir_ / "cut.csv";
    const std::string cut = ReadingsLog::Header() + "2026-12-16T09:15:30.123+00:00,250,3.3";
    std::ofstream(path) << cut;
    const auto when = ReadingsLog::Clock::now();
    {
        std::string error;
        auto log = ReadingsLog::Open(path.string(), &error);
        ASSERT_NE(log, nullptr) << error;
        EXPECT_TRUE(log->Write(when, Sample()));
    }
    EXPECT_EQ(Slurp(path), cut + "\n" + ReadingsLog::Row(when, Sample()));
}

TEST_F(LogFile, AFileMovedOrRemovedIsMadeAgainAtTheNextRow) {
    const fs::path path = dir_ / "run.csv";
    const fs::path moved = dir_ / "run.csv.1";
    const auto first = ReadingsLog::Clock::from_time_t(1797412530);
    const auto second = first + 1s;
    const std::string first_file = ReadingsLog::Header() + ReadingsLog::Row(first, Sample());
    const std::string second_file = ReadingsLog::Header() + ReadingsLog::Row(second, Sample());
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"moved", [&] { fs::rename(path, moved); }},
        {"removed", [&] { fs::remove(path); }},
        {"replaced by an empty file", [&] {
             std::ofstream(dir_ / "new.csv").close();
             fs::rename(dir_ / "new.csv", path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        std::string error;
        auto log = ReadingsLog::Open(path.string(), &error);
        ASSERT_NE(log, nullptr) << error;
        EXPECT_TRUE(log->Write(first, Sample()));
        ASSERT_TRUE(Eventually([&] { return Slurp(path) == first_file; }));

        c.act();
        EXPECT_TRUE(log->Write(second, Sample()));
        EXPECT_TRUE(Eventually([&] { return Slurp(path) == second_file; })) << Slurp(path);
        EXPECT_EQ(log->TakeReport(), std::nullopt);
    }
    EXPECT_EQ(Slurp(moved), first_file) << "written on after the move";
}

TEST_F(LogFile, AFolderRemovedStopsTheLogWithTheReason) {
    const fs::path path = dir_ / "logs" / "run.csv";
    fs::create_directory(dir_ / "logs");
    std::string error;
    auto log = ReadingsLog::Open(path.string(), &error);
    ASSERT_NE(log, nullptr) << error;
    fs::remove_all(dir_ / "logs");

    EXPECT_TRUE(log->Write(ReadingsLog::Clock::now(), Sample()));
    EXPECT_EQ(NextReport(*log), "writing the readings log '" + path.string() + "' failed: cannot open it again after "
                                "it was moved or removed: No such file or directory");
    EXPECT_FALSE(log->Write(ReadingsLog::Clock::now(), Sample()));
}

}  // namespace
