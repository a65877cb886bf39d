// SPDX-License-Identifier: MIT
// The readings log on its own: the header, the rows, and files that end inside a row or are
// moved away under it. Those that need POSIX files (FIFOs, size limits, mounts) are in
// readings_log_posix_test.cpp.
#include "core/readings_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/core/log_test_support.h"

namespace {

using namespace log_test;

// Sets the TZ variable the C library reads its zone from ("" unsets it).
void SetZone(const std::string& tz) {
#ifdef _WIN32
    // An empty value makes _putenv_s remove the variable, so "" unsets TZ here just as unsetenv
    // does in the other branch.
    _putenv_s("TZ", tz.c_str());
    _tzset();
#else
    // The last argument lets setenv replace a value that is already there; without it, going from
    // one zone to the next would leave the first in force.
    tz.empty() ? ::unsetenv("TZ") : ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
#endif
}

TEST(ReadingsLogText, HeaderNamesEveryColumnOnce) {
    const std::string header = ReadingsLog::Header();
    EXPECT_EQ(header.rfind("time,current1_mA,voltage1_V,power1_mW,current2_mA,", 0), 0u) << header;
    EXPECT_TRUE(header.ends_with(",current12_mA,voltage12_V,power12_mW\n")) << header;
    // The time and three columns for each of 12 channels make 37 columns, hence 36 commas.
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 36);
}

TEST(ReadingsLogText, RowIsLocalTimeWithOffsetThenTheCaptionsWithADecimalPoint) {
    // 2026-12-16 09:15:30.123 UTC
    const auto when = ReadingsLog::Clock::from_time_t(1797412530) + 123ms;
    // POSIX zone strings count hours west of Greenwich, so their signs are the reverse of the
    // stamp's: IST-5:30 is ahead of UTC (09:15 becomes 14:45) and EST5 is behind it (04:15).
    const struct {
        const char* tz;
        const char* stamp;
    } zones[] = {
        {"UTC0", "2026-12-16T09:15:30.123+00:00"},
        {"IST-5:30", "2026-12-16T14:45:30.123+05:30"},
        {"EST5", "2026-12-16T04:15:30.123-05:00"},
    };
    const char* previous = std::getenv("TZ");
    // Copied, because the pointer from getenv may not survive the next change to the environment.
    // A TZ that was not set is kept as "", which SetZone turns back into unset.
    const std::string saved = previous ? previous : "";
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        SetZone(z.tz);
        const std::string row = ReadingsLog::Row(core::ReadingOf(Sample(), when));
        EXPECT_EQ(row.substr(0, row.find(',')), z.stamp);
    }
    // The checks below look at the row from its first comma on, so they hold in whatever zone the
    // machine had.
    SetZone(saved);

    const std::string row = ReadingsLog::Row(core::ReadingOf(Sample(), when));
    const std::string values = row.substr(row.find(','));
    // Three cells per channel. Volts lose their trailing zeros (3.3, 12), -0.005 keeps its sign
    // although its whole part is zero, and 32767 and -32768 are the ends of a signed 16-bit
    // reading.
    EXPECT_TRUE(
        values.starts_with(",250,3.312,827,-5,12,0,0,-0.005,-1,32767,3.3,30000,-32768,0,5,"))
        << values;
    EXPECT_TRUE(values.ends_with(",7,32.767,12\n")) << values;
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 36);
}

TEST(ReadingsLogText, APowerThatDidNotArriveWholeIsLeftEmpty) {
    Readings r = Sample();
    r.last_power_missing = true;
    const std::string row = ReadingsLog::Row(core::ReadingOf(r, ReadingsLog::Clock::now()));
    // Only the last cell is empty. The comma before it stays, so the row still has 37 columns and
    // lines up with the header.
    EXPECT_TRUE(row.ends_with(",7,32.767,\n")) << row;
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 36);
}

TEST_F(LogFile, HeaderOnlyWhenTheFileIsNewOrEmpty) {
    const fs::path path = dir_ / "run.csv";
    std::string error;
    for (int run = 0; run < 2; ++run) {
        auto log = ReadingsLog::Open(path.string(), &error);
        ASSERT_NE(log, nullptr) << error;
        EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), ReadingsLog::Clock::now())));
        // In the file before the log closes: Close waits for its writer only so long.
        const std::string row_end = ",7,32.767,12\n";
        ASSERT_TRUE(Eventually([&] {
            const std::string text = Slurp(path);
            // The header and one row per run so far: two line ends after the first run, three
            // after the second.
            return std::count(text.begin(), text.end(), '\n') == run + 2 && text.ends_with(row_end);
        }));
    }
    const std::string text = Slurp(path);
    EXPECT_EQ(text.rfind(ReadingsLog::Header(), 0), 0u);
    // Searching from position 1 steps over the header at the start, so a match could only be a
    // later one.
    EXPECT_EQ(text.find("time,", 1), std::string::npos) << "a second header";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

    std::ofstream(dir_ / "empty.csv").close();  // there, but empty: a header all the same
    // Nothing holds on to the log returned here, so it is gone at the end of the statement: the
    // header must reach the file without any Write.
    ASSERT_NE(ReadingsLog::Open((dir_ / "empty.csv").string(), &error), nullptr) << error;
    EXPECT_EQ(Slurp(dir_ / "empty.csv"), ReadingsLog::Header());
}

TEST_F(LogFile, AFileThatEndsInsideARowGetsTheNextRowOnALineOfItsOwn) {
    const fs::path path = dir_ / "cut.csv";
    // No line end after the third cell: this is the state a writer stopped in mid-row leaves
    // behind.
    const std::string cut = ReadingsLog::Header() + "2026-12-16T09:15:30.123+00:00,250,3.3";
    std::ofstream(path) << cut;
    const auto when = ReadingsLog::Clock::now();
    {
        std::string error;
        auto log = ReadingsLog::Open(path.string(), &error);
        ASSERT_NE(log, nullptr) << error;
        EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), when)));
        // In the file before the log closes: Close waits for its writer only so long.
        EXPECT_TRUE(Eventually([&] { return Slurp(path).size() > cut.size() + 1; }));
    }
    // The broken row is kept as it was and only ended; the file already had content, so no second
    // header comes between.
    EXPECT_EQ(Slurp(path), cut + "\n" + ReadingsLog::Row(core::ReadingOf(Sample(), when)));
}

TEST_F(LogFile, AFileMovedOrRemovedIsMadeAgainAtTheNextRow) {
    const fs::path path = dir_ / "run.csv";
    const fs::path moved = dir_ / "run.csv.1";
    const auto first = ReadingsLog::Clock::from_time_t(1797412530);
    // A second apart, so the two rows differ and the text of a file tells which of them it
    // received.
    const auto second = first + 1s;
    const std::string first_file =
        ReadingsLog::Header() + ReadingsLog::Row(core::ReadingOf(Sample(), first));
    const std::string second_file =
        ReadingsLog::Header() + ReadingsLog::Row(core::ReadingOf(Sample(), second));
    const struct {
        const char* what;
        // Run between the two writes, while the log is open. Afterwards `path` is either missing
        // or an empty file, and in both cases the next row must come after a fresh header.
        std::function<void()> act;
    } cases[] = {
        {"moved", [&] { fs::rename(path, moved); }},
        {"moved, and an empty file made in its place",
         [&] {
             fs::rename(path, moved);
             std::ofstream(path).close();
         }},
#ifndef _WIN32  // Windows refuses to rename onto an open file; Wine keeps a removed one's name
                // while open
        {"removed", [&] { fs::remove(path); }},
        {"replaced by an empty file",
         [&] {
             std::ofstream(dir_ / "new.csv").close();
             // The rename takes the name away from the file the log has open, so the name now
             // leads to a different, empty file.
             fs::rename(dir_ / "new.csv", path);
         }},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left its second file here, and its log closed at the end of that pass.
        // Removing a file that is not there is no error, so the first pass needs no special case.
        fs::remove(path);
        std::string error;
        auto log = ReadingsLog::Open(path.string(), &error);
        ASSERT_NE(log, nullptr) << error;
        EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), first)));
        // The first row must be on disk before the file is moved or removed; a row still waiting
        // to be written could otherwise land in the new file.
        ASSERT_TRUE(Eventually([&] { return Slurp(path) == first_file; }));

        c.act();
        EXPECT_TRUE(log->Write(core::ReadingOf(Sample(), second)));
        EXPECT_TRUE(Eventually([&] { return Slurp(path) == second_file; })) << Slurp(path);
        // Making the file again counts as normal work, so the log has nothing to report.
        EXPECT_EQ(log->TakeReport(), std::nullopt);
    }
    // The second case's rename replaced the first case's moved file, and the later cases leave
    // this name alone.
    EXPECT_EQ(Slurp(moved), first_file) << "written on after the move";
}

}  // namespace
