// SPDX-License-Identifier: MIT
// A readings log on the port itself on Windows, where a port has many spellings and some file
// names are ports wherever they stand.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

#include "device/same_device.h"
#include "launch/setup.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks on Windows that a readings log which is really the serial port is recognised, first by
// comparing two names, then through the refusal text built for the operator. Real files in a
// temporary folder stand for ordinary logs.
TEST(SameDevice, IsOneComPortUnderAnySpellingOrOneFileInAnyCase) {
    const test_support::TempDir dir("same-device");
    std::ofstream(dir / "run.csv") << "a";
    std::ofstream(dir / "other.csv") << "b";
    const std::string run = (dir / "run.csv").string();
    std::string shouted = run;
    // toupper is undefined for a negative char, which a non-ASCII folder name can hold, hence the
    // inner cast.
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A folder or an extension leaves COM2 the port, while COM12 is a different one. A missing
    // file does not match even itself.
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"COM2", "\\\\.\\COM2", true},
        {"com2.csv", "\\\\.\\COM2", true},
        {(dir / "COM2.log").string(), "COM2", true},
        {"COM1", "\\\\.\\COM2", false},
        {"COM12", "COM2", false},
        {run, run, true},
        {run, shouted, true},
        {run, (dir / "other.csv").string(), false},
        {run, "COM2", false},
        {(dir / "missing.csv").string(), (dir / "missing.csv").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " " + c.b);
        EXPECT_EQ(serial::SameDevice(c.a, c.b), c.same);
    }
}

TEST(SetUp, ALogThatIsThePortIsRefusedInTheSystemsWords) {
    EXPECT_EQ(launch::LogOnPortError("COM2.csv", "\\\\.\\COM2"),
              "cannot open the readings log 'COM2.csv': it is serial port 2 on this system");
    EXPECT_EQ(launch::LogOnPortError("com3", "COM3"),
              "cannot open the readings log 'com3': it is serial port 3 on this system");
    // An empty string means log and port differ, so there is nothing to refuse.
    EXPECT_EQ(launch::LogOnPortError("COM1.csv", "COM2"), "");
}

}  // namespace
