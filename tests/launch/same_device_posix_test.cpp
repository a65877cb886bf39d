// SPDX-License-Identifier: MIT
// A readings log on the port itself, on a pseudo-terminal: however the port is named, the
// set-up refuses the log before a byte reaches the line.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/same_device.h"
#include "launch/setup.h"
#include "tests/support/pty_peer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(SameDevice, IsTheSameFileOrDeviceUnderAnyName) {
    const test_support::TempDir dir("same-device");
    std::ofstream(dir / "a") << "a";
    std::ofstream(dir / "b") << "b";
    fs::create_symlink(dir / "a", dir / "link-to-a");
    fs::create_hard_link(dir / "a", dir / "hard-link-to-a");
    const pty_test::PtyPeer peer(dir / "ttyLED");  // a link to the terminal, as a port's name
    const std::string tty = peer.slave_path();
    fs::create_symlink(dir / "ttyLED", dir / "link-to-link");
    struct stat node {};
    ASSERT_EQ(::stat(tty.c_str(), &node), 0);
    // Another node of the terminal's numbers, where this system lets the test make one.
    const bool copied_tty = ::mknod((dir / "tty-node").c_str(), S_IFCHR | 0600, node.st_rdev) == 0;
    const bool copied_null = ::mknod((dir / "null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {dir / "a", dir / "a", true},
        {dir / "a", dir / "link-to-a", true},
        {dir / "a", dir / "hard-link-to-a", true},
        {dir / "a", dir / "b", false},
        {dir / "missing", dir / "missing", false},
        {"/dev/null", "/dev/zero", false},
        {"/dev/tty", "/dev/tty", true},
        {dir / "null", "/dev/null", copied_null},
        {tty, dir / "ttyLED", true},
        {tty, dir / "link-to-link", true},
        {tty, dir / "tty-node", copied_tty},
        {tty, dir / "a", false},
        {tty, "/dev/null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.string() + " " + c.b.string());
        EXPECT_EQ(serial::SameDevice(c.a, c.b), c.same);
    }
}

// Two files of a run: one file under any name, or one full path for a file not made yet.
TEST(SameFile, IsOneFileUnderAnyNameOrOneFullPathBeforeItIsMade) {
    const test_support::TempDir dir("same-file");
    std::ofstream(dir / "a") << "a";
    std::ofstream(dir / "b") << "b";
    fs::create_directories(dir / "sub");
    fs::create_symlink(dir / "a", dir / "link-to-a");
    fs::create_hard_link(dir / "a", dir / "hard-link-to-a");
    fs::create_symlink("new", dir / "sub" / "link-to-new");  // points nowhere yet
    fs::create_symlink(dir / "sub", dir / "link-to-sub");
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {dir / "a", dir / "link-to-a", true},
        {dir / "a", dir / "hard-link-to-a", true},
        {dir / "a", dir / "b", false},
        {dir / "new", dir / "new", true},
        {dir / "new", dir / "sub" / ".." / "new", true},
        {dir / "sub" / "new", dir / "link-to-sub" / "new", true},
        {dir / "sub" / "new", dir / "sub" / "link-to-new", true},
        {dir / "new", dir / "other", false},
        {dir / "a", dir / "new", false},
        {dir / "missing" / "new", dir / "missing" / "new", false},
        {"/dev/null", "/dev/null", false},  // a device: nothing there is written over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.string() + " " + c.b.string());
        EXPECT_EQ(serial::SameFile(c.a, c.b), c.same);
        EXPECT_EQ(serial::SameFile(c.b, c.a), c.same);
    }
}

TEST(SetUp, ALogThatIsThePortUnderAnotherNameIsRefusedBeforeTheLineIsTouched) {
    const test_support::TempDir dir("setup-port");
    pty_test::PtyPeer peer(dir / "ttyLED");
    fs::create_symlink(peer.slave_path(), dir / "also-the-port");
    launch::CommandLine line;
    line.port = (dir / "ttyLED").string();
    line.log = (dir / "also-the-port").string();
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    const launch::Telling tell{"ledpanel", [&](const std::string& l) { lines.push_back(l); },
                               [&](const std::string& title, const std::string& text) {
                                   boxes.push_back(title + "|" + text);
                               }};
    EXPECT_FALSE(launch::SetUp(line, tell).has_value());
    const std::string said =
        "annot open the readings log '" + line.log + "': it is serial port 2 ('" + line.port + "')";
    EXPECT_EQ(lines, std::vector<std::string>{"ledpanel: c" + said + "\n"});
    // No full stop after the closing parenthesis, as the error display adds none there.
    EXPECT_EQ(boxes, std::vector<std::string>{"ledpanel|C" + said});
    EXPECT_EQ(launch::LogOnPortError(line.log, line.port), "c" + said);
    EXPECT_EQ(peer.request(std::chrono::milliseconds(200)), pty_test::Bytes{})
        << "a byte reached the line";
    EXPECT_EQ(launch::LogOnPortError((dir / "run.csv").string(), line.port), "");
}

}  // namespace
