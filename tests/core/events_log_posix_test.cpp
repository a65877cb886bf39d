// SPDX-License-Identifier: MIT
// The events file on files only POSIX systems make: a device that takes nothing, and a file size
// limit that stops it in the middle of a run.
#include "core/events_log.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/core/log_test_support.h"

namespace {

using namespace log_test;
using core::EventsLog;

using EventsFile = LogFile;

TEST_F(EventsFile, AFileThatCannotBeOpenedSaysWhichAndWhy) {
    std::string error;
    // It opens, but the header cannot be written.
    EXPECT_EQ(EventsLog::Open("/dev/full", &error), nullptr);
    EXPECT_EQ(error, "cannot open the events file '/dev/full': No space left on device");
}

// A file that cannot grow (a full disk, a size limit) stops the events file on a whole row, told
// once; later rows are refused.
TEST_F(EventsFile, AWriteThatFailsIsToldOnceAndLeavesWholeRows) {
    const fs::path path = dir_ / "events.csv";
    const auto when = std::chrono::system_clock::now();
    const core::EventRow event = core::RunEventRow(when, "port", "port COM2: open, \"ready\"");
    const std::string row = EventsLog::Row(event);
    // The file size limit, for this test alone; a file too large is an error, not a signal, as
    // the program runs.
    struct Limit {
        rlimit saved{};
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        explicit Limit(rlim_t bytes) {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    } limit(EventsLog::Header().size() + 2 * row.size() + row.size() / 2);  // a third row in part

    std::string error;
    auto log = EventsLog::Open(path.string(), &error);
    ASSERT_NE(log, nullptr) << error;
    for (int i = 0; i < 100 && log->Write(event); ++i) {
    }
    EXPECT_EQ(NextReport(*log),
              (core::Report{
                  "writing the events file '" + path.string() + "' failed: File too large", true}));
    EXPECT_FALSE(log->Write(event));
    EXPECT_EQ(log->TakeReport(), std::nullopt) << "told twice";
    EXPECT_EQ(log->Finish(), std::vector<core::Report>{}) << "told twice";
    log.reset();

    EXPECT_EQ(Slurp(path), EventsLog::Header() + row + row);
}

}  // namespace
