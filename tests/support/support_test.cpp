// SPDX-License-Identifier: MIT
// The helpers the other tests and the benchmarks stand on: starting programs, the CPU clock,
// the memory figures. A fault here would show up elsewhere as a wrong figure, not a failure.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clock.h"
#include "tests/support/memory.h"
#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;
using test_support::Launch;
using test_support::Process;

// Checks the process, clock and memory helpers against small real programs and against work of
// known size. The table cases run a shell script to its end and compare status and both streams.
// The Process cases keep a child alive and talk to it, signal it or reap it. The clock and memory
// cases take a reading, burn CPU time or touch pages, and hold the growth against a lower bound.
struct RunCase {
    const char* what;
    const char* script;
    std::map<std::string, std::string> env;
    // The exit code, or 128 plus the signal number when a signal ended the child: 128 + 15 = 143
    // for SIGTERM.
    int status;
    const char* out;
    const char* err;
};

TEST(Run, GivesTheChildItsEnvironmentAndBringsBackStatusAndOutput) {
    const RunCase cases[] = {
        {"status and both streams", "echo out; echo err >&2; exit 3", {}, 3, "out\n", "err\n"},
        {"a variable set for the child",
         "printf %s \"$LEDPANEL_COM2\"",
         {{"LEDPANEL_COM2", "/tmp/ttyLED"}},
         0,
         "/tmp/ttyLED",
         ""},
        {"a variable of ours replaced, not doubled",
         "env | grep -c '^HOME='; printf %s \"$HOME\"",
         {{"HOME", "/nowhere"}},
         0,
         "1\n/nowhere",
         ""},
        {"ended by a signal", "kill -TERM $$", {}, 128 + SIGTERM, "", ""},
        {"stdin at its end", "cat; echo end", {}, 0, "end\n", ""},
    };
    for (const RunCase& c : cases) {
        const test_support::Finished f =
            test_support::run(Launch({"/bin/sh", "-c", c.script}, c.env));
        EXPECT_EQ(f.status, c.status) << c.what;
        EXPECT_EQ(f.out, c.out) << c.what;
        EXPECT_EQ(f.err, c.err) << c.what;
    }
}

TEST(Run, MissingProgramIsAnError) {
    EXPECT_THROW(test_support::run(Launch({"/nonexistent/program"})), std::runtime_error);
}

TEST(ProcessTest, TalksALineAtATimeUntilTheChildEnds) {
    Launch launch({"/bin/cat"});
    launch.stdin_pipe = true;
    Process cat(launch);
    ASSERT_TRUE(cat.write("one\ntwo\n"));
    EXPECT_EQ(cat.line(5s), "one");
    EXPECT_EQ(cat.line(5s), "two");
    // cat still has its output open here, so nullopt means that the 100 ms ran out; after
    // close_stdin() the same nullopt means the end of its output.
    EXPECT_EQ(cat.line(100ms), std::nullopt) << "nothing more was written";
    cat.close_stdin();
    EXPECT_EQ(cat.line(5s), std::nullopt) << "end of its output";
    EXPECT_EQ(cat.wait(), 0);
    EXPECT_FALSE(cat.write("three\n")) << "it is gone";
}

TEST(ProcessTest, StopSignalsAndReapsOnce) {
    Process sleeper(Launch({"/bin/sleep", "30"}));
    const pid_t pid = sleeper.pid();
    ASSERT_TRUE(sleeper.running());
    EXPECT_EQ(sleeper.stop(SIGTERM), 128 + SIGTERM);
    EXPECT_FALSE(sleeper.running());
    EXPECT_EQ(sleeper.stop(SIGKILL), -1);
    // Signal 0 only asks whether the pid exists; a zombie would still be found and give 0.
    EXPECT_NE(::kill(pid, 0), 0) << "reaped, not left a zombie";
}

TEST(ProcessTest, StderrIsAppendedToItsFile) {
    char name[] = "/tmp/ledpanel-support-test-XXXXXX";
    ::close(::mkstemp(name));
    // Two children in turn write to the same file; if it were truncated on opening, only "second"
    // would remain.
    for (const char* word : {"first", "second"}) {
        Launch launch({"/bin/sh", "-c", std::string("echo ") + word + " >&2"});
        launch.stderr_file = name;
        EXPECT_EQ(Process(launch).wait(), 0);
    }
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "first\nsecond\n");
    ::unlink(name);
}

// CPU time of the calling thread alone, so work in another thread cannot cut a spin_cpu() short.
long long thread_cpu_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Burns CPU time, not wall time: the thread's clock stands still while it is not scheduled, so the
// lower bounds below also hold on a busy machine.
void spin_cpu(long long ns) {
    const long long until = thread_cpu_ns() + ns;
    while (thread_cpu_ns() < until) {
    }
}

// A panel that talks to the line from a thread of its own is measured with cpu_ns().
TEST(Clock, CpuTimeCountsEveryThreadUpToNow) {
    const long long start = test_support::cpu_ns();
    spin_cpu(30'000'000);
    EXPECT_GE(test_support::cpu_ns() - start, 30'000'000) << "this thread, still running";
    const long long mid = test_support::cpu_ns();
    std::thread([] { spin_cpu(30'000'000); }).join();
    EXPECT_GE(test_support::cpu_ns() - mid, 30'000'000) << "another thread, ended";
    EXPECT_NEAR(test_support::cpu_seconds(), test_support::cpu_ns() / 1e9, 0.01);
}

TEST(Memory, TouchedPagesAreResidentAndPrivate) {
    const test_support::Memory before = test_support::memory();
    ASSERT_GT(before.rss_kib, 0);
    // A shared page counts whole in RSS, by its share in PSS and not at all in USS, hence USS <=
    // PSS <= RSS.
    EXPECT_LE(before.pss_kib, before.rss_kib);
    EXPECT_LE(before.uss_kib, before.pss_kib);
    constexpr long kBlockKib = 32 * 1024;
    std::vector<char> block(kBlockKib * 1024);
    std::memset(block.data(), 1, block.size());
    const test_support::Memory after = test_support::memory();
    // The block is 32768 KiB and the check asks for 32704, which leaves 64 KiB for other changes
    // in the process.
    EXPECT_GE(after.rss_kib - before.rss_kib, kBlockKib - 64);
    EXPECT_GE(after.uss_kib - before.uss_kib, kBlockKib - 64);
}

TEST(Memory, AnotherProcessIsReadByItsId) {
    Process sleeper(Launch({"/bin/sleep", "30"}));
    const pid_t pid = sleeper.pid();
    EXPECT_GT(test_support::memory(pid).rss_kib, 0);
    sleeper.stop(SIGKILL);
    EXPECT_EQ(test_support::memory(pid).rss_kib, -1) << "no such process";
}

}  // namespace
