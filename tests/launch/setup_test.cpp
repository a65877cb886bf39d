// SPDX-License-Identifier: MIT
// The set-up both programs share: a readings log that is serial port 2 under another name is
// refused before the port is touched, in the words and with the status the operator sees; any
// other log is opened. Run on Linux and under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/events_log.h"
#include "core/limits_file.h"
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

// The folder the user's own limits file is looked for in, for the life of the object.
class ConfigFolder {
public:
    explicit ConfigFolder(const std::filesystem::path& folder) {
        if (const char* was = std::getenv(kName)) kept_ = was;
        Set(folder.string());
    }
    ~ConfigFolder() {
        if (kept_) {
            Set(*kept_);
        } else {
#ifdef _WIN32
            _wputenv_s(L"APPDATA", L"");
#else
            ::unsetenv(kName);
#endif
        }
    }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

private:
#ifdef _WIN32
    static constexpr const char* kName = "APPDATA";
    static void Set(const std::string& value) {
        _wputenv_s(L"APPDATA", std::filesystem::path(value).wstring().c_str());
    }
#else
    static constexpr const char* kName = "XDG_CONFIG_HOME";
    static void Set(const std::string& value) { ::setenv(kName, value.c_str(), 1); }
#endif
    std::optional<std::string> kept_;
};

// A limits file with a mistake, or one that is not there, ends the program as a log that cannot
// be opened does, before the log is begun.
TEST(SetUp, ALimitsFileThatCannotBeUsedIsSaidInALineAndABoxAndNothingIsOpened) {
    const test_support::TempDir dir("setup");
    std::ofstream(dir / "bad.toml") << "[all]\ncurrent_mA = { low = 300, hihg = 400 }\n";
    const struct {
        std::string limits;
        std::string said;  // the start of what is said
    } cases[] = {
        {(dir / "bad.toml").string(), "the limits file '" + (dir / "bad.toml").string() +
                                          "', line 2, column 27: unknown key 'hihg'"},
        {(dir / "none.toml").string(),
         "the limits file '" + (dir / "none.toml").string() + "' cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limits);
        launch::CommandLine line;
        line.limits = c.limits;
        line.log = (dir / "run.csv").string();
        Told told;
        EXPECT_FALSE(launch::SetUp(line, told.Telling()).has_value());
        ASSERT_EQ(told.lines.size(), 1u);
        EXPECT_EQ(told.lines[0].rfind("ledpanel: " + c.said, 0), 0u) << told.lines[0];
        EXPECT_EQ(told.lines[0].back(), '\n');
        ASSERT_EQ(told.boxes.size(), 1u);
        EXPECT_EQ(told.boxes[0].second.rfind("T" + c.said.substr(1), 0), 0u)
            << told.boxes[0].second;
        EXPECT_FALSE(std::filesystem::exists(dir / "run.csv"));
    }
    EXPECT_EQ(launch::kSetUpRefused, 2);
}

TEST(SetUp, TheUsersOwnLimitsFileIsReadWhenThereIsOneAndTheOptionWins) {
    const test_support::TempDir dir("setup");
    const ConfigFolder config(dir.path());
    launch::CommandLine line;
    line.port = (dir / "port").string();
    std::ofstream(line.port) << "";
    Told told;
    // None there: no limits, and nothing said.
    std::optional<launch::Pieces> pieces = launch::SetUp(line, told.Telling());
    ASSERT_TRUE(pieces.has_value());
    EXPECT_FALSE(pieces->watch.limits.Any());
    EXPECT_TRUE(pieces->watch.limits.path.empty());

    std::filesystem::create_directories(dir / "ledpanel");
    const std::filesystem::path own = dir / "ledpanel" / "limits.toml";
    std::ofstream(own) << "beep = true\n[all]\nvoltage_V = { high = 3.6 }\n";
    pieces = launch::SetUp(line, told.Telling());
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->watch.limits.path, own.string());
    EXPECT_TRUE(pieces->watch.limits.beep);
    EXPECT_EQ(pieces->watch.limits.config.Of(12, core::Quantity::kVoltage).fail.high, 3.6);

    std::ofstream(dir / "given.toml") << "[channel.2]\npower_mW = { low = 1 }\n";
    line.limits = (dir / "given.toml").string();
    pieces = launch::SetUp(line, told.Telling());
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->watch.limits.path, line.limits);
    EXPECT_FALSE(pieces->watch.limits.beep);
    EXPECT_EQ(pieces->watch.limits.config.Of(2, core::Quantity::kPower).fail.low, 1);
    EXPECT_TRUE(told.lines.empty());
    EXPECT_TRUE(told.boxes.empty());
}

// The log, the events file and the limits file are three files: two of them that are one, under
// one name or two spellings of a name not made yet, are refused before either is opened.
TEST(SetUp, TwoOfItsFilesThatAreOneAreRefusedBeforeAnyIsOpened) {
    const test_support::TempDir dir("setup");
    std::filesystem::create_directories(dir / "sub");
    const std::string limits = (dir / "limits.toml").string();
    const std::string limits_text = "[all]\ncurrent_mA = { low = 300 }\n";
    std::ofstream(limits) << limits_text;
    const std::string x = (dir / "x.csv").string();
    const std::string also_x = (dir / "sub" / ".." / "x.csv").string();
    const struct {
        std::string log, events, limits;
        std::string said;
    } cases[] = {
        {x, x, "", "the readings log '" + x + "' and the events file '" + x + "'"},
        {also_x, x, "", "the readings log '" + also_x + "' and the events file '" + x + "'"},
        {limits, "", limits,
         "the readings log '" + limits + "' and the limits file '" + limits + "'"},
        {"", limits, limits,
         "the events file '" + limits + "' and the limits file '" + limits + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        launch::CommandLine line;
        line.log = c.log;
        line.events = c.events;
        line.limits = c.limits;
        line.port = (dir / "port").string();
        Told told;
        EXPECT_FALSE(launch::SetUp(line, told.Telling()).has_value());
        EXPECT_EQ(told.lines,
                  std::vector<std::string>{"ledpanel: " + c.said + " are the same file\n"});
        ASSERT_EQ(told.boxes.size(), 1u);
        EXPECT_EQ(told.boxes[0].second, "T" + c.said.substr(1) + " are the same file.");
        EXPECT_FALSE(std::filesystem::exists(x));
        std::ifstream kept(limits);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), limits_text);
    }
}

}  // namespace

// The events file opens beside the log, and every change of the port's state is a row of it;
// one that cannot be opened is refused as a log is.
TEST(SetUp, TheEventsFileTellsThePortsStateAndOneThatCannotBeOpenedIsRefused) {
    const test_support::TempDir dir("setup");
    launch::CommandLine line;
    line.events = (dir / "events.csv").string();
    line.port = (dir / "no such port").string();
    Told told;
    std::optional<launch::Pieces> pieces = launch::SetUp(line, told.Telling());
    ASSERT_TRUE(pieces.has_value());
    ASSERT_NE(pieces->watch.events, nullptr);
    int opened = serial::kOk;
    pieces->library->open(core::Panel::kPort, &opened);  // told once on standard error
    EXPECT_NE(opened, serial::kOk);
    ASSERT_EQ(told.lines.size(), 1u);
    pieces->watch.events->Finish();
    pieces.reset();
    std::ifstream written(dir / "events.csv");
    std::string header, row;
    std::getline(written, header);
    std::getline(written, row);
    EXPECT_EQ(header + "\n", core::EventsLog::Header());
    EXPECT_NE(row.find(",port,"), std::string::npos) << row;
    // The line's words, without the program's name in front.
    EXPECT_NE(told.lines[0].find(row.substr(row.rfind(',') + 1, 20)), std::string::npos)
        << row << " / " << told.lines[0];

    line.events = (dir / "no such folder" / "events.csv").string();
    Told refused;
    EXPECT_FALSE(launch::SetUp(line, refused.Telling()).has_value());
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_NE(refused.lines[0].find("cannot open the events file '" + line.events + "'"),
              std::string::npos)
        << refused.lines[0];
    EXPECT_EQ(refused.boxes.size(), 1u);
}

// --publish: the publisher takes the readings, the events and the status; a credentials file
// others may read is refused as a log is, in a line and a box, before the port is touched.
TEST(SetUp, PublishingTakesReadingsEventsAndStatusAndAnOpenCredentialsFileIsRefused) {
    const test_support::TempDir dir("setup");
    launch::CommandLine line;
    line.port = (dir / "no such port").string();
    line.publish.url = "mqtt://127.0.0.1:1/lab";  // nobody there: publishing waits for it
    line.publish.rig = "rig-1";
    Told told;
    std::optional<launch::Pieces> pieces = launch::SetUp(line, told.Telling());
    ASSERT_TRUE(pieces.has_value());
    ASSERT_NE(pieces->publisher, nullptr);
    EXPECT_EQ(pieces->publisher->Topic("status"), "lab/rig-1/status");
    EXPECT_EQ(pieces->watch.also_events, pieces->publisher);
    EXPECT_EQ(pieces->watch.status, pieces->publisher);
    ASSERT_EQ(pieces->consumers.size(), 1u);
    EXPECT_EQ(pieces->consumers[0]->Name(), "the publisher");
    EXPECT_TRUE(told.lines.empty());
    pieces.reset();

#ifndef _WIN32
    const std::string credentials = (dir / "credentials").string();
    std::ofstream(credentials) << "rig\nsecret\n";
    std::filesystem::permissions(credentials, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    line.publish.credentials = credentials;
    Told refused;
    EXPECT_FALSE(launch::SetUp(line, refused.Telling()).has_value());
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_NE(refused.lines[0].find("may be read or written by others"), std::string::npos)
        << refused.lines[0];
    EXPECT_EQ(refused.lines[0].find("secret"), std::string::npos) << refused.lines[0];
    EXPECT_EQ(refused.boxes.size(), 1u);
#endif
}
