// SPDX-License-Identifier: MIT
// The built simulator's command line: its options, its --link rules and the signals that
// end it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using sim_test::SimProcess;
using Args = std::vector<std::string>;

// Entries carry their argument placeholders, so help text that renames "N" or "CH" fails here just
// as text that drops an option does. The upper rows are start options, the lower ones commands
// typed while the simulator runs.
TEST(SimCommandLine, HelpNamesEveryOptionAndLiveCommand) {
    const auto run = SimProcess::run({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* name : {"--nak",
                             "--silent",
                             "--silent-status",
                             "--short-status N",
                             "--flood N",
                             "--long-ack N",
                             "--garbage N",
                             "--drop-every K",
                             "--open-led CH",
                             "--short-led CH",
                             "--set CH=MA,MV,MW",
                             "--seed N",
                             "--latency MS",
                             "--no-pacing",
                             "--link PATH",
                             "nak on|off",
                             "silent on|off",
                             "silent-status on|off",
                             "short-status N|off",
                             "flood N|off",
                             "long-ack N|off",
                             "garbage N|off",
                             "drop-every K|off",
                             "open CH",
                             "short CH",
                             "heal CH",
                             "set CH MA MV MW",
                             "unset CH",
                             "normal",
                             "state"}) {
        // EXPECT rather than ASSERT lets the loop go on, so one run reports each missing entry by
        // name.
        EXPECT_NE(run.out.find(name), std::string::npos) << name;
    }
}

TEST(SimCommandLine, BadValuesExitWithTwo) {
    // The option stands first in each row because args[0] is searched for in the error text below.
    // Channel 13 is one past the twelve, "x" is no number, -2 is negative, "1=2" gives one reading
    // where three are needed, and --bogus is unknown.
    for (const Args& args : {Args{"--open-led", "13"}, Args{"--flood", "x"},
                             Args{"--drop-every", "-2"}, Args{"--set", "1=2"}, Args{"--bogus"}}) {
        const auto run = SimProcess::run(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_TRUE(run.err.starts_with("ledpanel-sim: ")) << run.err;
        EXPECT_NE(run.err.find(args[0]), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << "no terminal path for a bad command line";
    }
}

// The link goes in a private folder, removed with everything in it.
class Link_folder : public testing::Test {
protected:
    // Gives an empty string when the name is missing or is no symlink, so comparing the result
    // with a terminal path then fails instead of passing by chance.
    static std::string target(const std::string& link) {
        char buf[PATH_MAX];
        const auto n = ::readlink(link.c_str(), buf, sizeof buf - 1);
        // readlink writes no terminating zero, so the string is built from the returned length.
        return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
    }
    // lstat looks at the name itself. With stat, a link left behind after its terminal had gone
    // would dangle and be taken for absent.
    static bool exists(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }

    // Must stay declared before link_, whose initialiser reads it; members are initialised in
    // declaration order.
    test_support::TempDir dir_{"sim-link"};
    std::string link_ = (dir_ / "ttyLED").string();
};

struct LinkCase {
    std::string name;
    std::function<void(const std::string& path)> put;  // what stands at the name before the start
    bool taken;  // serves with the link, or refuses and exits 1
};

class SimLink : public Link_folder, public testing::WithParamInterface<LinkCase> {};

TEST_P(SimLink, TakesOnlyAFreeNameOrASymlink) {
    const LinkCase& c = GetParam();
    // An ASSERT that fails inside put returns from the lambda alone and the test carries on, which
    // is why was_there is asserted again further down.
    c.put(link_);
    struct stat before {};
    const bool was_there = ::lstat(link_.c_str(), &before) == 0;
    if (c.taken) {
        SimProcess sim({"--link", link_});
        EXPECT_EQ(target(link_), sim.path());
        // The link can be checked for removal once the simulator has ended, so the stop comes
        // before the exists call.
        EXPECT_EQ(sim.stop(SIGTERM), 0);
        EXPECT_FALSE(exists(link_)) << "its own link goes with it";
        return;
    }
    const auto run = SimProcess::run({"--link", link_});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty()) << "no terminal path when it does not serve";
    EXPECT_NE(run.err.find("cannot link " + link_), std::string::npos) << run.err;
    struct stat after {};
    // Without this a failed put would leave before all zero, and the comparisons below would have
    // no baseline.
    ASSERT_TRUE(was_there);
    ASSERT_EQ(::lstat(link_.c_str(), &after), 0);
    // An equal inode shows the entry was not swapped for another. For the directory, the
    // modification time would also move if something were created or deleted inside it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    // Restricted to regular files because opening a fifo for reading blocks until a writer
    // appears.
    if (S_ISREG(after.st_mode)) {
        std::ifstream in(link_);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "precious\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimLink,
    testing::Values(
        LinkCase{"nothing_there", [](const std::string&) {}, true},
        LinkCase{"stale_symlink",
                 [](const std::string& path) {
                     // The target does not exist, so the link dangles, as one does after its
                     // terminal has gone. Such a name may be taken over.
                     ASSERT_EQ(::symlink("/dev/pts/no-such-terminal", path.c_str()), 0);
                 },
                 true},
        LinkCase{"regular_file",
                 [](const std::string& path) { std::ofstream(path) << "precious\n"; }, false},
        LinkCase{"directory",
                 [](const std::string& path) {
                     ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                     // Written inside put, so it is already counted in the directory's
                     // modification time when before is filled.
                     std::ofstream(path + "/inside") << "kept\n";
                 },
                 false},
        LinkCase{"fifo",
                 [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                 false}),
    [](const auto& info) { return info.param.name; });

class SimStop : public Link_folder {};

TEST_F(SimStop, EveryStopSignalTakesTheLinkAlong) {
    // Under nohup the test would inherit an ignored SIGHUP and hand it on.
    const auto hangup = ::signal(SIGHUP, SIG_DFL);
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        // Adds the signal's name to a failure in this round, since the three rounds share the same
        // checks.
        SCOPED_TRACE(::strsignal(signal));
        SimProcess sim({"--link", link_});
        EXPECT_EQ(target(link_), sim.path());
        // Status 0 means an orderly exit: the signal is caught and the link removed on the way
        // out, not left by a process killed outright.
        EXPECT_EQ(sim.stop(signal), 0);
        EXPECT_FALSE(exists(link_));
    }
    ::signal(SIGHUP, hangup);
}

}  // namespace
