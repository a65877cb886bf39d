// SPDX-License-Identifier: MIT
// The set-up both programs share: a readings log that is serial port 2 under another name is
// refused before the port is touched, in the words and with the status the operator sees; any
// other log is opened. Run on Linux and under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/readings_log.h"
#include "launch/setup.h"
#include "tests/support/temp_dir.h"

namespace {

// What the set-up told the operator.
struct Told {
    std::vector<std::string> lines;                          // on standard error
    std::vector<std::pair<std::string, std::string>> boxes;  // title, text
    launch::Telling Telling() {
        return {"ledpanel", [this](const std::string& line) { lines.push_back(line); },
                [this](const std::string& title, const std::string& text) {
                    boxes.emplace_back(title, text);
                }};
    }
};

TEST(SetUp, OpensTheLogAndSaysNothingWhenTheLogIsAnotherFile) {
    const test_support::TempDir dir("setup");
    launch::CommandLine line;
    line.log = (dir / "run.csv").string();
    line.port = (dir / "port").string();
    std::ofstream(line.port) << "";
    Told told;
    std::optional<launch::Pieces> pieces = launch::SetUp(line, told.Telling());
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->consumers.size(), 1u);
    EXPECT_NE(pieces->library, nullptr);
    EXPECT_EQ(told.lines, std::vector<std::string>{});
    EXPECT_TRUE(told.boxes.empty());
    pieces.reset();
    std::ifstream written(dir / "run.csv");
    std::string header;
    std::getline(written, header);
    EXPECT_EQ(header + "\n", ReadingsLog::Header());
}

// The system's own refusal goes the same way as the port's.
TEST(SetUp, ALogTheSystemRefusesIsSaidOnceInALineAndABox) {
    const test_support::TempDir dir("setup");
    launch::CommandLine line;
    line.log = (dir / "no such folder" / "run.csv").string();
    Told told;
    EXPECT_FALSE(launch::SetUp(line, told.Telling()).has_value());
    ASSERT_EQ(told.lines.size(), 1u);
    const std::string said = "cannot open the readings log '" + line.log + "': ";
    EXPECT_EQ(told.lines[0].rfind("ledpanel: " + said, 0), 0u) << told.lines[0];
    ASSERT_EQ(told.boxes.size(), 1u);
    EXPECT_EQ(told.boxes[0].first, "ledpanel");
    EXPECT_EQ(told.boxes[0].second.rfind("C" + said.substr(1), 0), 0u) << told.boxes[0].second;
    EXPECT_EQ(told.boxes[0].second.back(), '.');
    EXPECT_EQ(launch::kLogRefused, 2);
}

}  // namespace
