// SPDX-License-Identifier: MIT
// The options as the Windows program reads them: ours alone, for no toolkit takes options of its
// own there. Run on Linux and under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/options.h"

namespace {

// Feeds argument lists to launch::ParseOptions and checks the action, the values and the message
// text it hands back. Each test walks a table of cases: the arguments are put after a program
// name, parsed with a fixed version string, and the result is compared field by field. The first
// test parses for the Win32 toolkit alone, while the other two repeat their tables for both
// toolkits and then check the help text. Expected messages are matched as substrings, so wording
// around them may change freely. Nothing is opened or connected here: file names, ports and URLs
// are only strings to the tests.
TEST(Options, TheWin32ProgramTakesOurOptionsAloneAndNamesAComPort) {
    using Action = launch::CommandLine::Action;
    const struct {
        std::vector<std::string> args;  // after the program's name
        Action action;
        std::string port;
        std::string message;  // a part of the message that must be there
    } cases[] = {
        {{"--port", "COM7"}, Action::Run, "COM7", ""},
        {{"-p", "\\\\.\\COM7"}, Action::Run, "\\\\.\\COM7", ""},
        {{"-platform", "offscreen"}, Action::UsageError, "", "Unknown option '-platform'"},
        {{"--style=fusion"}, Action::UsageError, "", "Unknown option 'style'."},
        {{"--help"}, Action::Help, "", "e.g. COM5"},
        {{"--version"}, Action::Version, "", "ledpanel 9.8.7\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"ledpanel"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[1]);
        const launch::CommandLine line =
            launch::ParseOptions(args, "9.8.7", launch::Toolkit::kWin32);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.port, c.port);
        EXPECT_NE(line.message.find(c.message), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("Qt"), std::string::npos) << line.message;
    }
}

// The limits and events files, in both programs: each once, its value in the next argument or
// after '='; no short form.
TEST(Options, TakeTheLimitsAndEventsFilesOnceEachWithTheirValue) {
    using Action = launch::CommandLine::Action;
    // Values are taken literally: '--limits -reverse' yields a file named '-reverse', not a second
    // option. A value that is absent and one that is empty are told apart, each with its own
    // message. A usage error must also leave both fields empty, so '--limits a --limits=b' expects
    // no limits, not 'a'.
    const struct {
        std::vector<std::string> args;  // after the program's name
        Action action;
        std::string limits;
        std::string events;
        std::string message;  // a part of the message that must be there
    } cases[] = {
        {{"--limits", "my limits.toml"}, Action::Run, "my limits.toml", "", ""},
        {{"--limits=l.toml", "--events", "e.csv", "--log", "r.csv"},
         Action::Run,
         "l.toml",
         "e.csv",
         ""},
        {{"--events=e.csv"}, Action::Run, "", "e.csv", ""},
        {{"--limits", "-reverse"}, Action::Run, "-reverse", "", ""},
        {{"--limits"}, Action::UsageError, "", "", "Missing value after '--limits'."},
        {{"--events", ""}, Action::UsageError, "", "", "An empty value for '--events'."},
        {{"--limits="}, Action::UsageError, "", "", "An empty value for '--limits'."},
        {{"--limits", "a", "--limits=b"}, Action::UsageError, "", "", "'--limits' given twice"},
        {{"--events", "a", "--events", "b"}, Action::UsageError, "", "", "'--events' given twice"},
        {{"--lim", "a"}, Action::UsageError, "", "", "did you mean '--limits'?"},
        {{"-events"}, Action::UsageError, "", "", "did you mean '--events'?"},
        {{"-L"}, Action::UsageError, "", "", "Unknown option '-L'."},
    };
    // One table serves both toolkits, so a message worded differently for one of them fails here.
    for (const launch::Toolkit toolkit : {launch::Toolkit::kQt, launch::Toolkit::kWin32}) {
        for (const auto& c : cases) {
            std::vector<std::string> args{"ledpanel"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            // Every row needs at least one argument, since args[1] is read without a check.
            SCOPED_TRACE(args[1]);
            const launch::CommandLine line = launch::ParseOptions(args, "9.8.7", toolkit);
            EXPECT_EQ(line.action, c.action);
            EXPECT_EQ(line.limits, c.limits);
            EXPECT_EQ(line.events, c.events);
            // An empty expected text is found at position 0 of any message, so rows that give none
            // leave the message unchecked.
            EXPECT_NE(line.message.find(c.message), std::string::npos) << line.message;
        }
        const std::string help =
            launch::ParseOptions({"ledpanel", "--help"}, "9.8.7", toolkit).message;
        // The spaces are part of the check: six before the option, where no short form stands, and
        // at least two between the placeholder and its description.
        EXPECT_NE(help.find("      --limits <file>  "), std::string::npos) << help;
        EXPECT_NE(help.find("      --events <file>  "), std::string::npos) << help;
        const bool win32 = toolkit == launch::Toolkit::kWin32;
        // Comparing with the flag checks both directions: the Windows path must be in the Win32
        // help and must be missing from the Qt help. The next check mirrors it for the Linux path.
        EXPECT_EQ(help.find("%APPDATA%\\ledpanel\\limits.toml") != std::string::npos, win32)
            << help;
        EXPECT_EQ(help.find("~/.config/ledpanel/limits.toml") != std::string::npos, !win32) << help;
    }
}

// The publishing options, in both programs: the URL checked before anything starts, the other
// options meaningless without it, and the secrets never taken from the command line.
TEST(Options, TakeThePublishingOptionsAndRefuseWhatCannotWork) {
    using Action = launch::CommandLine::Action;
    // Rows compare only the action and the message; parsed values are read back after the loop.
    const struct {
        std::vector<std::string> args;
        Action action;
        std::string message;  // a part of the message that must be there
    } cases[] = {
        {{"--publish", "mqtts://broker.lab:8884/lab", "--publish-ca", "ca.pem", "--rig", "rig-7",
          "--publish-credentials", "cred", "--publish-discovery"},
         Action::Run,
         ""},
        {{"--publish", "ftp://broker"}, Action::UsageError, "'ftp://broker' is not a broker's URL"},
        {{"--publish", "mqtt://:1883"}, Action::UsageError, "the host is empty"},
        {{"--publish", "mqtt://b", "--rig", "a+b"}, Action::UsageError, "cannot hold"},
        {{"--publish", "mqtt://b", "--rig", "a\nb"},
         Action::UsageError,
         "A rig's name must be printable UTF-8."},
        {{"--publish", "mqtt://b/lab\x01", "--rig", "r"},
         Action::UsageError,
         "The broker's URL must be printable UTF-8."},
        {{"--publish", "mqtt://b", "--publish-ca", "ca.pem"}, Action::UsageError, "(mqtts://)"},
        {{"--rig", "rig-7"}, Action::UsageError, "'--rig' needs '--publish'"},
        {{"--publish-discovery"}, Action::UsageError, "'--publish-discovery' needs '--publish'"},
        {{"--publish", ""}, Action::UsageError, "An empty value for '--publish'."},
        {{"--password", "x"}, Action::UsageError, "Unknown option"},
        {{"--publish", "mqtt://rig:hunter2@b"}, Action::UsageError, "never the URL"},
    };
    for (const launch::Toolkit toolkit : {launch::Toolkit::kQt, launch::Toolkit::kWin32}) {
        for (const auto& c : cases) {
            std::vector<std::string> args{"ledpanel"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            // Most rows begin with '--publish', so the second argument is added to tell them
            // apart. A row such as '--publish-discovery' has none, hence the size check.
            SCOPED_TRACE(args[1] + " " + (args.size() > 2 ? args[2] : ""));
            const launch::CommandLine line = launch::ParseOptions(args, "9.8.7", toolkit);
            EXPECT_EQ(line.action, c.action) << line.message;
            EXPECT_NE(line.message.find(c.message), std::string::npos) << line.message;
            EXPECT_EQ(line.message.find("hunter2"), std::string::npos) << line.message;
        }
        // The URL is given after '=' here and as the next argument in the table, so both forms are
        // covered.
        const launch::CommandLine line = launch::ParseOptions(
            {"ledpanel", "--publish=mqtt://b/lab", "--rig", "r1", "--publish-discovery"}, "1",
            toolkit);
        EXPECT_EQ(line.publish.url, "mqtt://b/lab");
        EXPECT_EQ(line.publish.rig, "r1");
        EXPECT_TRUE(line.publish.discovery);
        const std::string help =
            launch::ParseOptions({"ledpanel", "--help"}, "9.8.7", toolkit).message;
        EXPECT_NE(help.find("      --publish <url>  "), std::string::npos) << help;
        // The help has to name this environment variable, because '--password' is an unknown
        // option and a password in the URL is refused.
        EXPECT_NE(help.find("LEDPANEL_MQTT_PASSWORD"), std::string::npos) << help;
    }
}

}  // namespace
