// SPDX-License-Identifier: MIT
// The standard streams' writer against real pipes whose reader stalls or has gone: the caller
// never waits, what finds no room is dropped and counted, and the count is told once the reader
// reads again.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/standard_lines.h"
#include "tests/support/stalled_pipe.h"

namespace {

using namespace std::chrono_literals;

std::string Line(int n) { return "line " + std::to_string(n) + "\n"; }

TEST(LineWriter, AReaderThatStallsCostsLinesCountedAndToldWhenItReadsAgain) {
    test_support::StalledPipe pipe;
    core::LineWriter writer(core::DescriptorSink(pipe.write_end()), "standard error", 4);
    writer.Name("ledpanel-run");
    for (int n = 1; n <= 7; ++n) writer.Write(Line(n));  // no room: each returns at once
    EXPECT_EQ(writer.Dropped(), 3u);
    EXPECT_FALSE(writer.Flush(300ms)) << "written to a full pipe";

    const std::string told = "ledpanel-run: 3 lines were dropped: standard error was not read\n";
    EXPECT_EQ(pipe.read_until(told), Line(1) + Line(2) + Line(3) + Line(4) + told);
    writer.Write(Line(8));
    EXPECT_TRUE(writer.Flush(30s));
    EXPECT_EQ(pipe.read_until(Line(8)), Line(8)) << "the count was told twice";
    EXPECT_EQ(writer.Dropped(), 3u);
}

TEST(LineWriter, TheCountIsToldOnALineOfItsOwn) {
    test_support::StalledPipe pipe;
    core::LineWriter writer(core::DescriptorSink(pipe.write_end()), "standard output", 1);
    writer.Name("ledpanel-run");
    writer.Write("\r00:00:01 elapsed");  // a status line, redrawn in place
    writer.Write("ledpanel-run: channel 3 switched off\n");
    const std::string told = "ledpanel-run: 1 line was dropped: standard output was not read\n";
    EXPECT_EQ(pipe.read_until(told), "\r00:00:01 elapsed\n" + told);
}

TEST(LineWriter, NeitherAReaderGoneNorOneStalledHoldsTheEnd) {
    {
        SCOPED_TRACE("the reader has gone: written nowhere, counted, no SIGPIPE");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        core::LineWriter writer(core::DescriptorSink(ends[1]), "standard error");
        writer.Write(Line(1));
        writer.Write(Line(2));
        EXPECT_TRUE(writer.Flush(30s)) << "nothing is left to write";
        EXPECT_EQ(writer.Dropped(), 2u);
        ::close(ends[1]);
    }
    {
        SCOPED_TRACE("the reader stalls: the end waits a while, then leaves the lines");
        test_support::StalledPipe pipe;
        core::LineWriter writer(core::DescriptorSink(pipe.write_end()), "standard error");
        writer.Write(Line(1));
        EXPECT_FALSE(writer.Flush(300ms));
    }  // and the writer's end returns all the same
}

}  // namespace
