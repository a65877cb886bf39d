// SPDX-License-Identifier: MIT
// The readings log on files only POSIX systems make: FIFOs that take rows slowly or not at all,
// a file size limit, a full disk, devices, a folder removed under an open file.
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
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/log_test_support.h"

namespace {

using namespace log_test;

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
// Logging goes on after it.
std::size_t RowsLost(const std::optional<core::Report>& report, const std::string& path) {
    const std::string before = "the readings log '" + path + "' did not take rows fast enough: ";
    const std::string text = report ? report->text : "nothing";
    if (!text.starts_with(before) || !text.ends_with(" rows lost") || report->stopped) {
        ADD_FAILURE() << "told: " << text << (report && report->stopped ? " (stopped)" : "");
        return 0;
    }
    return std::stoul(text.substr(before.size()));
}

// A FIFO whose reader reads only when the test says so. Its pipe holds one page: a few rows
// fill it.
class Fifo {
public:
    explicit Fifo(fs::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) == 0)
            reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    for (int i = 0; i < 200 && log->Write(core::ReadingOf(Sample(), when)); ++i) {
    }
    EXPECT_EQ(
        NextReport(*log),
        (core::Report{"writing the readings log '" + path.string() + "' failed: " + cause, true}));
    EXPECT_FALSE(log->Write(core::ReadingOf(Sample(), when)));
    log.reset();

    const std::string text = Slurp(path);
    const std::string row = ReadingsLog::Row(core::ReadingOf(Sample(), when));
    std::string whole = ReadingsLog::Header();
    while (whole.size() + row.size() <= text.size()) whole += row;
    EXPECT_TRUE(text == whole) << "after whole rows: '" << text.substr(whole.size()) << "'";
    EXPECT_GT(text.size(), ReadingsLog::Header().size()) << "no row was written at all";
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
        {fifo.string(), "no reader on the FIFO"},  // and no waiting for one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        std::unique_ptr<ReadingsLog> log;
        int reader = -1;
        EXPECT_TRUE(ReturnsWithin(
            30s, [&] { log = ReadingsLog::Open(c.path, &error); },
            [&] {
                if (reader < 0) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            }))
            << "waited for a reader";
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
    EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), ReadingsLog::Clock::now())));
    ::close(reader);

    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the program runs
    log->Write(core::ReadingOf(
        Sample(), ReadingsLog::Clock::now()));  // queued: the device never waits to hear
    const std::string said = "writing the readings log '" + fifo.string() + "' failed: Broken pipe";
    EXPECT_EQ(NextReport(*log), (core::Report{said, true}));
    EXPECT_FALSE(log->Write(core::ReadingOf(Sample(), ReadingsLog::Clock::now())));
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
    EXPECT_TRUE(ReturnsWithin(
        30s,
        [&] {
            for (std::size_t i = 0; i < rows; ++i) {
                refused += !log->Write(core::ReadingOf(Sample(), ReadingsLog::Clock::now()));
                if (auto report = log->TakeReport()) told.push_back(report->text);
            }
        },
        [&] { fifo.Read(); }))
        << "a write waited for the file";
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(told,
              std::vector<std::string>{"the readings log '" + fifo.path() +
                                       "' is not taking rows fast enough: rows are being dropped"});

    // The reader is back: the queue drains, then the rows lost are told, once.
    std::optional<core::Report> report;
    EXPECT_TRUE(Eventually([&] {
        fifo.Read();
        return (report = log->TakeReport()).has_value();
    }));
    fifo.Read();
    const std::size_t lost = RowsLost(report, fifo.path());
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(fifo.lines(), 1 + rows - lost)
        << "rows that neither reached the file nor were counted";
    EXPECT_EQ(log->TakeReport(), std::nullopt);
}

TEST_F(LogFile, CloseLetsGoOfAFileThatTakesNothing) {
    Fifo fifo(dir_ / "stuck-reader");
    ASSERT_TRUE(fifo.ok());
    std::string error;
    auto log = ReadingsLog::Open(fifo.path(), &error);
    ASSERT_NE(log, nullptr) << error;

    const std::size_t rows = 100;  // many more than the pipe holds
    EXPECT_TRUE(ReturnsWithin(
        30s,
        [&] {
            for (std::size_t i = 0; i < rows; ++i)
                log->Write(core::ReadingOf(Sample(), ReadingsLog::Clock::now()));
            log->Close();
        },
        [&] { fifo.Read(); }))
        << "waited for the file";
    EXPECT_FALSE(log->Write(core::ReadingOf(Sample(), ReadingsLog::Clock::now())))
        << "a closed log took a row";
    const std::size_t lost = RowsLost(log->TakeReport(), fifo.path());
    log.reset();  // the writer let go of must not need it

    // It is still in the row it was writing; once that is read, it ends and closes the FIFO.
    EXPECT_TRUE(Eventually([&] { return fifo.Read(); }));
    EXPECT_EQ(fifo.lines(), 1 + rows - lost)
        << "rows that neither reached the file nor were counted";
}

TEST_F(LogFile, AFileSizeLimitStopsTheLogOnAWholeRow) {
    const std::size_t row =
        ReadingsLog::Row(core::ReadingOf(Sample(), ReadingsLog::Clock::now())).size();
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
        const Limit limit(ReadingsLog::Header().size() + 2 * row +
                          row / 2);  // the third row fits in part
        ExpectToStopOnAWholeRow(dir_ / "limited.csv", "File too large");
    }
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(fs::file_size(dir_ / "limited.csv"), ReadingsLog::Header().size() + 2 * row);
}

TEST_F(LogFile, AFullDiskStopsTheLogOnAWholeRow) {
    const fs::path small = dir_ / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=16k,mode=0700") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs to fill (root can): " << std::strerror(errno);
    }
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    ExpectToStopOnAWholeRow(small / "run.csv", "No space left on device");
}

TEST_F(LogFile, AFolderRemovedStopsTheLogWithTheReason) {
    const fs::path path = dir_ / "logs" / "run.csv";
    fs::create_directory(dir_ / "logs");
    std::string error;
    auto log = ReadingsLog::Open(path.string(), &error);
    ASSERT_NE(log, nullptr) << error;
    fs::remove_all(dir_ / "logs");

    EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), ReadingsLog::Clock::now())));
    EXPECT_EQ(NextReport(*log),
              (core::Report{"writing the readings log '" + path.string() +
                                "' failed: cannot open it again after "
                                "it was moved or removed: No such file or directory",
                            true}));
    EXPECT_FALSE(log->Write(core::ReadingOf(Sample(), ReadingsLog::Clock::now())));
}

}  // namespace
